/*
 * Serialises every read and write of the stored user and its issuer on one queue, and posts each
 * completion to the main thread. The queue captures `this`, so the destructor stops it before the
 * store goes away.
 */
#include "account/UserStore.h"

#include "base/Log.h"
#include "base/MainThread.h"
#include "project/Store.h"

namespace daderuz::account {

UserStore& UserStore::shared()
{
    static UserStore* store = new UserStore(project::Store::shared(), base::UserDefaults::standard());
    return *store;
}

UserStore::UserStore(project::Store& store, base::UserDefaults& defaults) : m_store(store), m_defaults(defaults) {}

UserStore::~UserStore() { m_queue.stop(); }

void UserStore::read(std::function<void(Entry)> done)
{
    m_queue.async([this, done = std::move(done)] {
        Entry entry;
        entry.record = m_store.userInfo();
        entry.issuer = m_defaults.stringValue(QString::fromLatin1(kUserInfoServiceKey));
        if (done)
            base::runOnMain([done, entry = std::move(entry)] { done(entry); });
    });
}

void UserStore::write(std::optional<project::StoredUserInfo> record, QString issuer, std::function<void(bool)> done)
{
    m_queue.async([this, record = std::move(record), issuer = std::move(issuer), done = std::move(done)] {
        const QString issuerKey = QString::fromLatin1(kUserInfoServiceKey);
        bool stored = true;
        // On a failed write the error is logged, and the issuer key is neither written nor
        // removed.
        if (auto result = m_store.setUserInfo(record); !result) {
            LOGE("The signed-in user could not be stored: {}", result.error().describe());
            stored = false;
        } else if (record) {
            m_defaults.setValue(issuerKey, issuer);
        } else {
            m_defaults.remove(issuerKey);
        }
        if (done)
            base::runOnMain([done, stored] { done(stored); });
    });
}

void UserStore::waitUntilWritten()
{
    // An empty task on the serial queue returns only after every task queued before it has run.
    m_queue.sync([] {});
}

} // namespace daderuz::account
