// The Secret Service through QtKeychain.
//
// QtKeychain runs its jobs on the thread that owns them and needs that
// thread's event loop; it also keeps a process-wide job queue tied to the
// first thread that used it. So every job of the process runs on one helper
// thread, started on first use and kept until the process ends, and callers
// wait for the job's answer.
#include "platform/SecretStore.h"

#include "base/Log.h"

#include <QCoreApplication>
#include <QThread>
#include <qt6keychain/keychain.h>

#include <chrono>
#include <future>
#include <mutex>

namespace daderuz::platform {

namespace {

constexpr const char* kDomain = "SecretStore";

// The helper thread and an object living on it, to queue calls to.
QObject* keychainThreadContext()
{
    static QObject* context = [] {
        auto* thread = new QThread; // kept for the life of the process
        thread->setObjectName(QStringLiteral("keychain"));
        auto* ctx = new QObject;
        ctx->moveToThread(thread);
        thread->start();
        return ctx;
    }();
    return context;
}

struct JobOutcome {
    QKeychain::Error error = QKeychain::OtherError;
    QString errorText;
    QByteArray data;
};

// Runs a job made by `makeJob` on the helper thread and waits for its end.
template <class MakeJob>
base::Result<JobOutcome> runJob(MakeJob makeJob)
{
    if (!QCoreApplication::instance())
        return base::fail(kDomain, SecretStore::kUnavailable, "The keychain needs a running application object");
    auto promise = std::make_shared<std::promise<JobOutcome>>();
    std::future<JobOutcome> answer = promise->get_future();
    QMetaObject::invokeMethod(
        keychainThreadContext(),
        [makeJob, promise] {
            QKeychain::Job* job = makeJob();
            job->setAutoDelete(true);
            QObject::connect(job, &QKeychain::Job::finished, [promise](QKeychain::Job* done) {
                JobOutcome outcome;
                outcome.error = done->error();
                outcome.errorText = done->errorString();
                if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(done); read && done->error() == QKeychain::NoError)
                    outcome.data = read->binaryData();
                promise->set_value(std::move(outcome));
            });
            job->start();
        },
        Qt::QueuedConnection);
    if (answer.wait_for(std::chrono::milliseconds(SecretStore::kTimeoutMs)) != std::future_status::ready)
        return base::fail(kDomain, SecretStore::kUnavailable, "The Secret Service did not answer in time");
    return answer.get();
}

std::unexpected<base::Error> failureOf(const JobOutcome& outcome)
{
    const std::string text = outcome.errorText.toStdString();
    switch (outcome.error) {
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        return base::fail(kDomain, SecretStore::kAccessDenied, "The keyring refused access: " + text);
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
    case QKeychain::OtherError:
        return base::fail(kDomain, SecretStore::kUnavailable, "No Secret Service: " + text);
    default:
        return base::fail(kDomain, SecretStore::kFailed, "The keyring failed: " + text);
    }
}

class KeychainSecretStore final : public SecretStore {
public:
    explicit KeychainSecretStore(QString service) : m_service(std::move(service)) {}

    base::Result<std::optional<QByteArray>> read(const QString& name) override
    {
        const QString service = m_service;
        auto outcome = runJob([service, name] {
            auto* job = new QKeychain::ReadPasswordJob(service);
            job->setKey(name);
            return job;
        });
        if (!outcome)
            return std::unexpected(outcome.error());
        if (outcome->error == QKeychain::EntryNotFound)
            return std::optional<QByteArray>{};
        if (outcome->error != QKeychain::NoError)
            return failureOf(*outcome);
        return std::optional<QByteArray>{outcome->data};
    }

    base::VoidResult write(const QString& name, const QByteArray& secret) override
    {
        const QString service = m_service;
        auto outcome = runJob([service, name, secret] {
            auto* job = new QKeychain::WritePasswordJob(service);
            job->setKey(name);
            job->setBinaryData(secret);
            return job;
        });
        if (!outcome)
            return std::unexpected(outcome.error());
        if (outcome->error != QKeychain::NoError)
            return failureOf(*outcome);
        return {};
    }

private:
    QString m_service;
};

} // namespace

std::unique_ptr<SecretStore> makeKeychainSecretStore(const QString& service)
{
    return std::make_unique<KeychainSecretStore>(service);
}

} // namespace daderuz::platform
