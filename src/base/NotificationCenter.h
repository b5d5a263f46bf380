// String-named notifications with a payload map, between subsystems.
//
// An observer names one notification and how it is delivered:
// - PostingThread: called on the thread that posts, before post() returns;
// - MainThread: called on the main thread; a post made on the main thread
//   calls it before post() returns, a post from another thread queues the
//   call and returns at once (calls queued by one thread keep their order).
// Observers of one post are called in the order they were added.
//
// An observer lives until its Token is destroyed or reset, or, for an
// observer tied to a QObject, until that object is destroyed. A removed
// observer is never called afterwards from a call not yet begun, also when
// the post was already in flight. Removal does not wait for a call already
// running on another thread; a posting-thread handler shared with workers
// must keep what it touches alive itself (e.g. through a shared_ptr).
//
// Thread-safe. Handlers run without any lock of the center held, so a
// handler may post, add or remove observers. An exception escaping a handler
// is logged; the other observers are still called.
#pragma once

#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>

class QObject;

namespace daderuz::base {

struct Notification {
    QString name;
    QVariantMap userInfo;
};

class NotificationCenter {
public:
    enum class Delivery { PostingThread, MainThread };
    using Handler = std::function<void(const Notification&)>;

    // Keeps an observer registered; destroying or resetting it removes the
    // observer. Safe to destroy after the center is gone.
    class Token {
    public:
        Token() = default;
        Token(Token&& other) noexcept;
        Token& operator=(Token&& other) noexcept;
        Token(const Token&) = delete;
        Token& operator=(const Token&) = delete;
        ~Token();

        void reset();
        [[nodiscard]] bool isActive() const { return m_id != 0; }

    private:
        friend class NotificationCenter;
        struct Registry;
        Token(std::weak_ptr<Registry> registry, uint64_t id);

        std::weak_ptr<Registry> m_registry;
        uint64_t m_id = 0;
    };

    // The application's center, kept for the life of the process.
    static NotificationCenter& defaultCenter();

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    [[nodiscard]] Token addObserver(const QString& name, Delivery delivery, Handler handler);

    // Observer tied to `owner`: removed automatically when `owner` is
    // destroyed; with Delivery::MainThread the handler is not called after the
    // owner died. A null owner registers nothing (logged).
    void addObserver(QObject* owner, const QString& name, Delivery delivery, Handler handler);

    void post(const QString& name, const QVariantMap& userInfo = {});

private:
    using Registry = Token::Registry;
    std::shared_ptr<Registry> m_registry;
};

} // namespace daderuz::base
