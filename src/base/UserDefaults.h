// The settings store ("user defaults").
//
// Two domains are consulted in order: the persistent domain, an INI file at
// $XDG_CONFIG_HOME/Daderuz/Daderuz.conf, and the in-memory registration
// domain, which holds defaults registered at launch and is never written to
// the file. Reading never writes. A written value reads back as written
// (a double 0.7 stays 0.7).
//
// Observers are called on the thread that changed the value, after the
// change, with the key's new effective value. An observer is removed when its
// token is destroyed.
//
// Reads come from memory and a change never waits for the disk: the file is
// written (to a temporary file, synced, renamed over the old one, as QSettings
// writes it) by a thread of the store's own, "settingsWriter", which starts
// on a change at once and takes every change made meanwhile into its next
// write. sync() and the destructor wait until every change made before them
// is in the file, so nothing set before a normal exit is lost, and a store
// made over a file of another store of this process reads it once that one
// has written what it was given. A change
// never waits for the disk on the thread that made it (the main thread
// wrote the file twice per recording start, each write syncing it to disk:
// 100-400 ms on a loaded machine).
//
// Thread-safe.
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>


namespace daderuz::base {

class UserDefaults {
public:
    using Observer = std::function<void(const QVariant& newValue)>;

    // Keeps an observation alive; destroying it removes the observer.
    class ObserverToken {
    public:
        ObserverToken() = default;
        ObserverToken(ObserverToken&& other) noexcept;
        // Removes the observation held so far, then takes over `other`'s.
        ObserverToken& operator=(ObserverToken&& other) noexcept;
        ~ObserverToken();
        void reset();

    private:
        friend class UserDefaults;
        ObserverToken(std::weak_ptr<void> owner, UserDefaults* defaults, int id);
        std::weak_ptr<void> m_alive;
        UserDefaults* m_defaults = nullptr;
        int m_id = 0;
    };

    // The application's store. Created on first use from the environment.
    static UserDefaults& standard();

    // A store over a given INI file (tests, tools).
    explicit UserDefaults(const QString& iniPath);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // The path of the persistent domain's file.
    [[nodiscard]] QString filePath() const;

    // Persistent value, else registered default, else an invalid QVariant.
    [[nodiscard]] QVariant value(const QString& key) const;
    // True when the persistent domain holds the key (defaults do not count).
    [[nodiscard]] bool containsPersistent(const QString& key) const;

    // Typed reads: the fallback when the key is absent from both domains or
    // cannot be converted.
    [[nodiscard]] double doubleValue(const QString& key, double fallback = 0.0) const;
    [[nodiscard]] int intValue(const QString& key, int fallback = 0) const;
    [[nodiscard]] bool boolValue(const QString& key, bool fallback = false) const;
    [[nodiscard]] QString stringValue(const QString& key, const QString& fallback = {}) const;
    [[nodiscard]] QByteArray dataValue(const QString& key) const;

    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);

    // Adds to the registration domain (never written to the file).
    void registerDefaults(const QVariantMap& defaults);

    [[nodiscard]] ObserverToken observe(const QString& key, Observer observer);

    // Writes every change made so far to the file, waits until it is
    // there, and re-reads the file (changes made by another process).
    void sync();

private:
    struct Change {
        QString key;
        std::optional<QVariant> value; // none: removed
    };
    void change(const QString& key, std::optional<QVariant> value);
    // Writes the changes waiting so far (m_fileMutex held); `reread`: then
    // takes the file's keys, with the changes made meanwhile, as the
    // persistent domain.
    void writeWaiting(bool reread);
    void runWriter();
    struct Entry {
        int id;
        QString key;
        std::shared_ptr<Observer> observer;
    };
    void notify(const QString& key);
    void removeObserver(int id);

    const QString m_path;
    // Orders the writes of the file (the writer's, sync()'s): taken before
    // the changes to write are.
    std::mutex m_fileMutex;

    mutable std::mutex m_mutex; // guards everything below
    std::condition_variable m_changed; // a change waits, or the writer is to stop
    QVariantMap m_persistent; // the file's keys with every change applied
    std::vector<Change> m_waiting; // changes not written yet, in order
    bool m_stopWriter = false;
    QVariantMap m_registered;
    std::vector<Entry> m_observers;
    int m_nextId = 1;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    std::thread m_writer; // last: started once the rest is made
};

} // namespace daderuz::base
