// The application's own updater (see platform/Updater.h for the session and
// its events).
//
// The feed is a JSON document read over HTTPS (at most 64 KiB):
//   {"version": "1.2.0", "url": "https://.../Daderuz-1.2.0.tar",
//    "size": 12345678, "signature": "<base64 of the 64-byte Ed25519 signature>"}
// "url" must be HTTPS too; the signature covers the archive's bytes. A
// version later than the running one is offered; an update already staged
// for that version is offered as ready to install (no second download).
//
// The archive (a plain tar of the whole application folder, at most
// `maxArchiveBytes`) is downloaded into the work folder beside the installed
// folder (UpdateFiles.h), must be exactly "size" bytes long, and is unpacked
// only after its signature verified against the built-in public key. The
// unpacking is the caller's (the project archive's secure extraction:
// folders and regular files only); it and the signature check run on a
// worker thread. TLS verification is always on; certificates added through
// Options::extraCaCertificates are trusted besides the system's (tests).
//
// Without a feed URL every check ends in "no update found".
//
// Main thread only (the worker's results come back through the event loop).
#pragma once

#include "base/DispatchQueue.h"
#include "platform/Updater.h"
#include "platform/update/UpdateFiles.h"

#include <QFile>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QStringList>
#include <QUrl>

#include <filesystem>
#include <functional>
#include <memory>

class QNetworkReply;
class QNetworkRequest;

namespace daderuz::platform::update {

class FeedUpdater final : public QObject, public Updater {
    Q_OBJECT

public:
    struct Options {
        QUrl feedUrl;           // empty: never an update
        QByteArray publicKey;   // raw Ed25519 key, 32 bytes
        QString currentVersion; // the running program's version
        std::filesystem::path installFolder;
        QString executable; // the program, relative to installFolder, started after an install
        // Unpacks the archive into an existing empty folder, refusing unsafe entries.
        std::function<base::VoidResult(const std::filesystem::path& archive, const std::filesystem::path& folder)>
            unpack;
        // Starts the program once this process has exited; false when it cannot.
        std::function<bool(const QString& executable, const QStringList& arguments)> relaunch;
        std::function<void()> quit; // quits the application the normal way
        QList<QSslCertificate> extraCaCertificates;
        std::uint64_t maxArchiveBytes = std::uint64_t{2} << 30;
        int transferTimeoutMs = 30000;
    };

    FeedUpdater(Options options, UpdaterUserDriver& driver, QObject* parent = nullptr);
    ~FeedUpdater() override;

    base::VoidResult start() override;
    void setAutomaticallyChecksForUpdates(bool on) override { m_automaticChecks = on; }
    void setAutomaticallyDownloadsUpdates(bool on) override { m_automaticDownloads = on; }
    void setUpdateCheckInterval(double seconds) override { m_checkIntervalSec = seconds; }
    CheckRequest checkForUpdates() override;

    [[nodiscard]] bool automaticallyChecksForUpdates() const { return m_automaticChecks; }
    [[nodiscard]] bool automaticallyDownloadsUpdates() const { return m_automaticDownloads; }
    [[nodiscard]] double updateCheckInterval() const { return m_checkIntervalSec; }
    [[nodiscard]] const Layout& layout() const { return m_layout; }

private:
    enum class Phase { idle, checking, awaitingChoice, downloading, preparing, awaitingInstall, installing };

    void fetchFeed();
    void feedFinished();
    void offer(const UpdateItem& item, UpdateStage stage);
    void choiceMade(UpdateChoice choice);
    void startDownload();
    void downloadReadable();
    void downloadFinished();
    void prepared(const base::VoidResult& result);
    void askToInstall();
    void installChoiceMade(UpdateChoice choice);
    void installNow();
    // A cancel callback that acts only while this session is in `phase`.
    UpdaterUserDriver::Callback cancelWhile(Phase phase);
    void dropReply();
    void cancelSession();
    // Ends the session with the error event; the work folder goes when
    // `dropWork` is set.
    void failSession(const base::Error& error, bool dropWork);
    void endSession();
    [[nodiscard]] QNetworkRequest request(const QUrl& url) const;
    // A reply usable once, and only while its session runs.
    UpdaterUserDriver::Reply oneReply(void (FeedUpdater::*handler)(UpdateChoice));

    Options m_options;
    UpdaterUserDriver& m_driver;
    Layout m_layout;
    std::optional<base::Error> m_startError;
    bool m_automaticChecks = false;
    bool m_automaticDownloads = false;
    double m_checkIntervalSec = 86400;

    Phase m_phase = Phase::idle;
    unsigned m_session = 0; // replies and worker results of older sessions are dropped
    QNetworkAccessManager m_network;
    QPointer<QNetworkReply> m_reply;
    QByteArray m_feedBody;
    UpdateItem m_item;
    QByteArray m_signature;
    std::unique_ptr<QFile> m_download;
    std::uint64_t m_received = 0;
    base::DispatchQueue m_worker{"com.daderuz.update"}; // last: joined before the rest goes
};

} // namespace daderuz::platform::update
