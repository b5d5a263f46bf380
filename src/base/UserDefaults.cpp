/*
 * Implements the settings store. Reads come from m_persistent, which holds the file's keys with
 * every change applied, and fall back to the registered defaults. A change updates m_persistent
 * and queues itself in m_waiting under m_mutex, then wakes the writer thread. The writer holds
 * m_fileMutex, drains that queue into a QSettings over the INI file and syncs it. sync() does the
 * same drain on the caller's thread and then re-reads the file. A process-wide map of open stores
 * lets a new store make its peers over the same file write first.
 */
#include "base/UserDefaults.h"

#include "base/Paths.h"

#include <QFileInfo>
#include <QSettings>

#include <cmath>
#include <limits>
#include <map>
#include <utility>

#include <pthread.h>

namespace daderuz::base {

UserDefaults::ObserverToken::ObserverToken(std::weak_ptr<void> owner, UserDefaults* defaults, int id)
    : m_alive(std::move(owner)), m_defaults(defaults), m_id(id)
{
}

// The moved-from token keeps a null store, so its destructor removes nothing.
UserDefaults::ObserverToken::ObserverToken(ObserverToken&& other) noexcept
    : m_alive(std::move(other.m_alive)), m_defaults(std::exchange(other.m_defaults, nullptr)),
      m_id(std::exchange(other.m_id, 0))
{
}

UserDefaults::ObserverToken& UserDefaults::ObserverToken::operator=(ObserverToken&& other) noexcept
{
    // Without this guard a self-move would remove the observer and then keep its now-dead id.
    if (this != &other) {
        reset();
        m_alive = std::move(other.m_alive);
        m_defaults = std::exchange(other.m_defaults, nullptr);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

UserDefaults::ObserverToken::~ObserverToken() { reset(); }

void UserDefaults::ObserverToken::reset()
{
    // An expired m_alive means the store has been destroyed and m_defaults points at nothing, so
    // it is not touched; a second reset() does nothing.
    if (m_defaults && !m_alive.expired())
        m_defaults->removeObserver(m_id);
    m_defaults = nullptr;
    m_alive.reset();
}

UserDefaults& UserDefaults::standard()
{
    // Built on the first call and destroyed at exit; the destructor then writes any changes still
    // queued.
    static UserDefaults instance(paths::configDir() + QStringLiteral("/Daderuz.conf"));
    return instance;
}

namespace {

// A key as QSettings keeps it: no leading, trailing or doubled slashes.
QString normalizedKey(const QString& key)
{
    // Example: "//a//b/" keeps neither leading slash, one of the two inner ones, and drops the
    // trailing one, giving "a/b".
    QString out;
    out.reserve(key.size());
    for (const QChar c : key) {
        if (c == u'/' && (out.isEmpty() || out.endsWith(u'/')))
            continue;
        out += c;
    }
    if (out.endsWith(u'/'))
        out.chop(1);
    return out;
}

void apply(QVariantMap& keys, const QString& key, const std::optional<QVariant>& value)
{
    // An empty optional means the key was removed.
    if (value)
        keys.insert(key, *value);
    else
        keys.remove(key);
}

QVariantMap keysOf(const QSettings& file)
{
    QVariantMap keys;
    for (const QString& key : file.allKeys())
        keys.insert(key, file.value(key));
    return keys;
}

// The stores open in this process, by file: a store made over a file reads
// it once the others over that file have written what they were given.
std::mutex g_openMutex;
// A multimap because several stores may share one file; keys are absolute paths, so a relative and
// an absolute name of the same file match.
std::multimap<QString, UserDefaults*> g_open;

QString fileKey(const QString& path) { return QFileInfo(path).absoluteFilePath(); }

} // namespace

UserDefaults::UserDefaults(const QString& iniPath) : m_path(iniPath)
{
    {
        std::lock_guard open(g_openMutex);
        // g_openMutex stays held, so no peer can register or leave while each one's queued changes
        // reach the file under that peer's file mutex.
        const auto [first, last] = g_open.equal_range(fileKey(m_path));
        for (auto it = first; it != last; ++it) {
            std::lock_guard file(it->second->m_fileMutex);
            it->second->writeWaiting(false);
        }
        g_open.emplace(fileKey(m_path), this);
    }
    m_persistent = keysOf(QSettings(m_path, QSettings::IniFormat));
    // Started only after m_persistent is filled; m_writer is declared last, so every other member
    // exists by then.
    m_writer = std::thread([this] { runWriter(); });
}

UserDefaults::~UserDefaults()
{
    {
        std::lock_guard open(g_openMutex);
        const auto [first, last] = g_open.equal_range(fileKey(m_path));
        for (auto it = first; it != last; ++it)
            if (it->second == this) {
                // Once erased, a store built later over this file no longer tries to flush this
                // one.
                g_open.erase(it);
                break;
            }
    }
    {
        std::lock_guard lock(m_mutex);
        m_stopWriter = true;
    }
    m_changed.notify_all();
    m_writer.join(); // after writing what is left
}

QString UserDefaults::filePath() const { return m_path; }

QVariant UserDefaults::value(const QString& key) const
{
    const QString k = normalizedKey(key);
    std::lock_guard lock(m_mutex);
    if (const auto it = m_persistent.constFind(k); it != m_persistent.cend())
        return *it;
    return m_registered.value(key);
}

bool UserDefaults::containsPersistent(const QString& key) const
{
    const QString k = normalizedKey(key);
    std::lock_guard lock(m_mutex);
    return m_persistent.contains(k);
}

double UserDefaults::doubleValue(const QString& key, double fallback) const
{
    bool ok = false;
    const double v = value(key).toDouble(&ok);
    return ok ? v : fallback;
}

int UserDefaults::intValue(const QString& key, int fallback) const
{
    const QVariant v = value(key);
    bool ok = false;
    const int i = v.toInt(&ok);
    if (ok)
        return i;
    // "2.5" written by hand still reads as a number; 1e300, inf and nan do
    // not fit an int, and converting them would be undefined.
    const double d = v.toDouble(&ok);
    // Example: "2.5" fails toInt, reads as 2.5 and truncates to 2. The bound max+1.0 lets
    // 2147483647.9 through, and it truncates to INT_MAX.
    if (!ok || !std::isfinite(d) || d < static_cast<double>(std::numeric_limits<int>::min()) ||
        d >= static_cast<double>(std::numeric_limits<int>::max()) + 1.0)
        return fallback;
    return static_cast<int>(d);
}

bool UserDefaults::boolValue(const QString& key, bool fallback) const
{
    const QVariant v = value(key);
    if (!v.isValid())
        return fallback;
    // Text, such as a hand-edited value, is parsed by word: " Yes " gives true, "maybe" gives the
    // fallback.
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed().toLower();
        if (s == u"true" || s == u"1" || s == u"yes")
            return true;
        if (s == u"false" || s == u"0" || s == u"no" || s.isEmpty())
            return false;
        return fallback;
    }
    return v.toBool();
}

QString UserDefaults::stringValue(const QString& key, const QString& fallback) const
{
    const QVariant v = value(key);
    return v.isValid() ? v.toString() : fallback;
}

QByteArray UserDefaults::dataValue(const QString& key) const { return value(key).toByteArray(); }

void UserDefaults::setValue(const QString& key, const QVariant& value)
{
    // The change comes first, so observers reading through value() already see the new value.
    change(key, value);
    notify(key);
}

void UserDefaults::remove(const QString& key)
{
    change(key, std::nullopt);
    notify(key);
}

void UserDefaults::change(const QString& key, std::optional<QVariant> value)
{
    const QString k = normalizedKey(key);
    {
        std::lock_guard lock(m_mutex);
        apply(m_persistent, k, value);
        // The map update and the queue entry are made under one lock, so the queue keeps the same
        // order as the updates to memory.
        m_waiting.push_back({k, std::move(value)});
    }
    m_changed.notify_all();
}

void UserDefaults::runWriter()
{
    pthread_setname_np(pthread_self(), "settingsWriter");
    for (;;) {
        bool stop = false;
        {
            std::unique_lock lock(m_mutex);
            // The predicate covers spurious wakeups. A wake for stop still falls through to one
            // last write of whatever is queued.
            m_changed.wait(lock, [this] { return m_stopWriter || !m_waiting.empty(); });
            stop = m_stopWriter;
        }
        {
            // Taken before the queue is drained, so drains reach the file in the order they were
            // taken, whether from the writer, sync() or a peer's constructor.
            std::lock_guard file(m_fileMutex);
            writeWaiting(false);
        }
        if (stop)
            return;
    }
}

void UserDefaults::writeWaiting(bool reread)
{
    std::vector<Change> changes;
    {
        std::lock_guard lock(m_mutex);
        // The queue is taken whole and the lock is dropped, so reads and changes never wait while
        // the file is written.
        changes = std::exchange(m_waiting, {});
    }
    if (changes.empty() && !reread)
        return;
    // Made and used on this thread alone: QSettings asks its own thread's
    // event loop to write its changes, and this one writes them here.
    QSettings file(m_path, QSettings::IniFormat);
    for (const Change& c : changes) {
        if (c.value)
            file.setValue(c.key, *c.value);
        else
            file.remove(c.key);
    }
    file.sync();
    if (!reread)
        return;
    // The file is parsed before m_mutex is taken, so readers are not blocked during the parse.
    auto keys = keysOf(file);
    std::lock_guard lock(m_mutex);
    // The file as it is now, with the changes made meanwhile.
    m_persistent = std::move(keys);
    for (const Change& c : m_waiting)
        apply(m_persistent, c.key, c.value);
}

void UserDefaults::registerDefaults(const QVariantMap& defaults)
{
    std::lock_guard lock(m_mutex);
    // A key registered again replaces the earlier default.
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        m_registered.insert(it.key(), it.value());
}

UserDefaults::ObserverToken UserDefaults::observe(const QString& key, Observer observer)
{
    std::lock_guard lock(m_mutex);
    // Ids start at 1; 0 is the id of an empty token.
    const int id = m_nextId++;
    m_observers.push_back({id, key, std::make_shared<Observer>(std::move(observer))});
    return ObserverToken(m_alive, this, id);
}

void UserDefaults::sync()
{
    std::lock_guard file(m_fileMutex);
    writeWaiting(true);
}

void UserDefaults::notify(const QString& key)
{
    // Shared pointers are copied under the lock, so an observer removed during the loop stays
    // alive until its call returns.
    std::vector<std::shared_ptr<Observer>> toCall;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& e : m_observers)
            if (e.key == key)
                toCall.push_back(e.observer);
    }
    if (toCall.empty())
        return;
    // Read once, so every observer gets the same value.
    const QVariant v = value(key);
    for (const auto& o : toCall)
        (*o)(v); // called without the lock: an observer may read or write settings
}

void UserDefaults::removeObserver(int id)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_observers, [id](const Entry& e) { return e.id == id; });
}

} // namespace daderuz::base
