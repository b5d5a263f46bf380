/*
 * Keeps observers in a mutex-guarded registry that the center owns through a shared_ptr; tokens
 * hold it weakly, so they can outlive the center. post snapshots the matching observers under the
 * lock, then calls each one outside it, either inline or queued for the main thread. Each
 * observer's alive flag, cleared on removal, stops snapshotted or queued calls that have not yet
 * begun. Observers tied to a QObject keep their token inside a connection to that object's
 * destroyed signal.
 */
#include "base/NotificationCenter.h"

#include "base/DispatchQueue.h"
#include "base/Log.h"
#include "base/MainThread.h"

#include <QObject>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace daderuz::base {

namespace {

struct Observer {
    uint64_t id = 0;
    QString name;
    NotificationCenter::Delivery delivery = NotificationCenter::Delivery::PostingThread;
    NotificationCenter::Handler handler;
    // Cleared on removal; a call already queued for the main thread checks it.
    std::atomic<bool> alive{true};
};

using ObserverPtr = std::shared_ptr<Observer>;

void deliver(const Observer& observer, const Notification& notification)
{
    // A removal after post took its snapshot, or before a queued call runs, is caught here; a
    // handler already past this load still runs.
    if (!observer.alive.load())
        return;
    runGuarded([&] { observer.handler(notification); },
               "an observer of " + notification.name.toStdString());
}

} // namespace

struct NotificationCenter::Token::Registry {
    std::mutex mutex;
    std::vector<ObserverPtr> observers; // guarded by mutex, in order of addition
    uint64_t nextId = 1;                // guarded by mutex

    uint64_t add(ObserverPtr observer)
    {
        std::lock_guard lock(mutex);
        // Ids start at 1, so an id of 0 can mark an inactive token.
        observer->id = nextId++;
        observers.push_back(std::move(observer));
        return observers.back()->id;
    }

    void remove(uint64_t id)
    {
        std::lock_guard lock(mutex);
        // An unknown id, e.g. from a second reset or after removeAll, is ignored.
        const auto it = std::ranges::find(observers, id, &Observer::id);
        if (it == observers.end())
            return;
        (*it)->alive.store(false);
        observers.erase(it);
    }

    void removeAll()
    {
        std::lock_guard lock(mutex);
        for (const ObserverPtr& o : observers)
            o->alive.store(false);
        observers.clear();
    }

    // Copies of the shared_ptrs keep each observer alive after the lock is released, so handlers
    // can run without it and may add or remove observers.
    std::vector<ObserverPtr> matching(const QString& name)
    {
        std::lock_guard lock(mutex);
        std::vector<ObserverPtr> out;
        for (const ObserverPtr& o : observers)
            if (o->name == name)
                out.push_back(o);
        return out;
    }
};

NotificationCenter::Token::Token(std::weak_ptr<Registry> registry, uint64_t id)
    : m_registry(std::move(registry)), m_id(id)
{
}

NotificationCenter::Token::Token(Token&& other) noexcept
    : m_registry(std::move(other.m_registry)), m_id(std::exchange(other.m_id, 0))
{
}

NotificationCenter::Token& NotificationCenter::Token::operator=(Token&& other) noexcept
{
    if (this != &other) {
        // Removes the observer this token held before taking over the other one.
        reset();
        m_registry = std::move(other.m_registry);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

NotificationCenter::Token::~Token() { reset(); }

void NotificationCenter::Token::reset()
{
    // The lock fails once the center is destroyed; removeAll has already cleared every observer by
    // then.
    if (m_id != 0)
        if (const auto registry = m_registry.lock())
            registry->remove(m_id);
    m_registry.reset();
    m_id = 0;
}

NotificationCenter& NotificationCenter::defaultCenter()
{
    // Never destroyed: threads and static objects may still post or drop
    // their tokens while the process exits.
    static auto* center = new NotificationCenter;
    return *center;
}

NotificationCenter::NotificationCenter() : m_registry(std::make_shared<Registry>()) {}

// Marks every observer dead, so calls still queued for the main thread skip their handlers.
NotificationCenter::~NotificationCenter() { m_registry->removeAll(); }

NotificationCenter::Token NotificationCenter::addObserver(const QString& name, Delivery delivery,
                                                          Handler handler)
{
    auto observer = std::make_shared<Observer>();
    observer->name = name;
    observer->delivery = delivery;
    observer->handler = std::move(handler);
    return Token(m_registry, m_registry->add(std::move(observer)));
}

void NotificationCenter::addObserver(QObject* owner, const QString& name, Delivery delivery,
                                     Handler handler)
{
    if (!owner) {
        LOGE("Observer of {} without an owner ignored", name.toStdString());
        return;
    }
    Token token = addObserver(name, delivery, std::move(handler));
    // The token moves into the connection, which Qt destroys with the owner;
    // the owner's destroyed() removes the observer first.
    auto shared = std::make_shared<Token>(std::move(token));
    QObject::connect(owner, &QObject::destroyed, [shared] { shared->reset(); });
}

void NotificationCenter::post(const QString& name, const QVariantMap& userInfo)
{
    const std::vector<ObserverPtr> observers = m_registry->matching(name);
    if (observers.empty())
        return;
    const bool onMain = isMainThread();
    const Notification notification{name, userInfo};
    for (const ObserverPtr& observer : observers) {
        // On the main thread a MainThread observer runs inline. Otherwise the queued call captures
        // copies of the observer pointer and the notification, so both outlive this post.
        if (observer->delivery == Delivery::PostingThread || onMain)
            deliver(*observer, notification);
        else
            runOnMain([observer, notification] { deliver(*observer, notification); });
    }
}

} // namespace daderuz::base
