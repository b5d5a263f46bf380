/*
 * Runs one update session at a time as a phase machine. A check goes from checkForUpdates through
 * fetchFeed and feedFinished, and offer then hands the item to the user driver. The user's choices
 * lead through startDownload, downloadReadable and downloadFinished to signature checking and
 * unpacking on the worker queue, then to askToInstall and installNow. m_phase says which step may
 * act, and endSession bumps m_session so that network callbacks, driver replies, cancel callbacks
 * and worker results from an ended session do nothing. Failures go through failSession and cancels
 * through cancelSession; both drop the current reply and end the session before the driver is
 * told.
 */
#include "platform/update/FeedUpdater.h"

#include "base/Log.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>

#include <cmath>
#include <sys/stat.h>
#include <system_error>

namespace daderuz::platform::update {

namespace fs = std::filesystem;

namespace {

// Checked after each append, both in the readyRead handler and in feedFinished, so a body one byte
// past 65536 aborts the transfer and fails the check as too large.
constexpr qint64 kMaxFeedBytes = 64 * 1024;

base::Error error(ErrorCode code, std::string message) { return base::Error{kDomain, code, std::move(message)}; }

// Used on the configured feed, on the feed's archive address and on each reply's final URL after
// redirects; a URL without a host fails even with the right scheme.
bool isHttps(const QUrl& url) { return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty(); }

} // namespace

// m_layout reads m_options.installFolder after the move, which works only because m_options is
// declared before m_layout in the class.
FeedUpdater::FeedUpdater(Options options, UpdaterUserDriver& driver, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_driver(driver), m_layout(layoutFor(m_options.installFolder))
{
    m_network.setStrictTransportSecurityEnabled(true);
}

// An outstanding feed or archive transfer is stopped so it does not keep running once the updater
// is gone.
FeedUpdater::~FeedUpdater()
{
    if (m_reply)
        m_reply->abort();
}

base::VoidResult FeedUpdater::start()
{
    // Reset so that each call reports only what this validation finds.
    m_startError.reset();
    if (m_options.feedUrl.isEmpty())
        return {};
    // Only the first failing check is recorded, in this order: feed scheme, key length, version
    // syntax, then install folder, executable and unpack function.
    if (!isHttps(m_options.feedUrl))
        m_startError = error(kBadConfiguration, "The update feed is not an HTTPS address");
    else if (m_options.publicKey.size() != kPublicKeySize)
        m_startError = error(kBadConfiguration, "The program holds no valid update key");
    else if (!parseVersion(m_options.currentVersion))
        m_startError = error(kBadConfiguration, "The program's version cannot be compared");
    else if (m_options.installFolder.empty() || m_options.executable.isEmpty() || !m_options.unpack)
        m_startError = error(kBadConfiguration, "The installed application folder is not known");
    if (m_startError)
        return std::unexpected(*m_startError);
    return {};
}

Updater::CheckRequest FeedUpdater::checkForUpdates()
{
    switch (m_phase) {
    case Phase::idle:
        break;
    case Phase::checking:
        // The new caller sees the check that runs, with its cancel.
        m_driver.checkBegan(cancelWhile(Phase::checking));
        return CheckRequest::joined;
    // Any later phase belongs to the running session, so the driver is asked to bring that session
    // forward instead of starting another.
    default:
        m_driver.updateInFocus();
        return CheckRequest::sessionRunning;
    }
    // A new session number makes replies and callbacks left from earlier sessions do nothing.
    ++m_session;
    m_phase = Phase::checking;
    m_driver.checkBegan(cancelWhile(Phase::checking));
    // The outcome comes from the event loop, never from inside this call.
    QTimer::singleShot(0, this, [this, session = m_session] {
        // A cancel that arrives before the event loop runs this ends the session, so the session
        // and phase are checked again before the fetch starts.
        if (session == m_session && m_phase == Phase::checking)
            fetchFeed();
    });
    return CheckRequest::started;
}

QNetworkRequest FeedUpdater::request(const QUrl& url) const
{
    QNetworkRequest request(url);
    request.setTransferTimeout(m_options.transferTimeoutMs);
    // Redirects are followed only when they do not drop from HTTPS to HTTP; the final URL is still
    // checked with isHttps once the reply ends.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!m_options.extraCaCertificates.isEmpty())
        ssl.addCaCertificates(m_options.extraCaCertificates);
    request.setSslConfiguration(ssl);
    return request;
}

void FeedUpdater::fetchFeed()
{
    // Reached from the queued timer in checkForUpdates; without a feed the session ends with
    // kNoFeed rather than an error event.
    if (m_options.feedUrl.isEmpty()) {
        endSession();
        m_driver.noUpdateFound(error(kNoFeed, "No update feed is configured"), [] {});
        return;
    }
    // A configuration error found by start turns every check into that error and leaves the work
    // folder alone.
    if (m_startError) {
        failSession(*m_startError, false);
        return;
    }
    // The body accumulates across readyRead signals, so each fetch starts it empty.
    m_feedBody.clear();
    m_reply = m_network.get(request(m_options.feedUrl));
    // The lambda captures its own reply and ignores signals once m_reply points elsewhere;
    // aborting makes finished fire, and feedFinished then fails the session on size.
    connect(m_reply, &QNetworkReply::readyRead, this, [this, reply = m_reply] {
        if (reply != m_reply)
            return;
        m_feedBody += reply->readAll();
        if (m_feedBody.size() > kMaxFeedBytes)
            reply->abort();
    });
    connect(m_reply, &QNetworkReply::finished, this, &FeedUpdater::feedFinished);
}

void FeedUpdater::feedFinished()
{
    QNetworkReply* reply = m_reply;
    // dropReply clears m_reply before aborting, so the finished signal of an aborted or superseded
    // reply returns here.
    if (!reply || sender() != reply)
        return;
    // deleteLater keeps the reply alive for the rest of this function, which still reads its data,
    // error and URL.
    reply->deleteLater();
    m_reply = nullptr;
    if (m_phase != Phase::checking)
        return; // cancelled
    // Bytes that arrived after the last readyRead are appended before the size and error checks.
    m_feedBody += reply->readAll();
    // The size is checked before the network error, so an abort for size reports a feed that is
    // too large rather than the abort's own error.
    if (m_feedBody.size() > kMaxFeedBytes) {
        failSession(error(kBadFeed, "The update feed is too large"), false);
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        failSession(error(kNetwork, "The update feed cannot be read: " + reply->errorString().toStdString()), false);
        return;
    }
    if (!isHttps(reply->url())) {
        failSession(error(kBadFeed, "The update feed was not served over HTTPS"), false);
        return;
    }

    // Missing fields come back as empty strings or -1 and fail the checks below; the parse error
    // is looked at first in the chain.
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(m_feedBody, &parseError);
    const QJsonObject feed = document.object();
    const QString version = feed.value(QStringLiteral("version")).toString();
    const QUrl url(feed.value(QStringLiteral("url")).toString(), QUrl::StrictMode);
    const double size = feed.value(QStringLiteral("size")).toDouble(-1);
    // With AbortOnBase64DecodingErrors, malformed base64 gives an empty array, which then fails
    // the 64-byte length check.
    const QByteArray signature = QByteArray::fromBase64(feed.value(QStringLiteral("signature")).toString().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    std::string fault;
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        fault = "it is not a JSON object";
    else if (!parseVersion(version))
        fault = "its version is missing or not a version number";
    else if (!isHttps(url))
        fault = "its archive address is not an HTTPS address";
    else if (!(size >= 1) || size != std::floor(size) || size > static_cast<double>(m_options.maxArchiveBytes))
        fault = "its archive size is missing or out of range";
    else if (signature.size() != kSignatureSize)
        fault = "its signature is missing or not an Ed25519 signature";
    if (!fault.empty()) {
        failSession(error(kBadFeed, "The update feed is not valid: " + fault), false);
        return;
    }
    // An equal or older feed version ends the session with kNoNewerVersion; feed 1.2 against
    // running 1.2.0 is not newer.
    if (!isNewer(version, m_options.currentVersion)) {
        endSession();
        m_driver.noUpdateFound(error(kNoNewerVersion, "You are running the latest version"), [] {});
        return;
    }
    // The size was checked to be a whole number within range, so the cast to an integer is exact.
    UpdateItem item{version, url.toString(), static_cast<std::uint64_t>(size)};
    // Kept for the worker that verifies the archive once it is downloaded.
    m_signature = signature;
    // A marker for this same version means staged/ is complete, so the offer skips the download.
    offer(item, stagedVersion(m_layout) == version ? UpdateStage::installing : UpdateStage::notDownloaded);
}

// The shared flag lets the reply act at most once across all its copies, and the QPointer and
// session number drop it once the updater is gone or the session has ended.
UpdaterUserDriver::Reply FeedUpdater::oneReply(void (FeedUpdater::*handler)(UpdateChoice))
{
    auto used = std::make_shared<bool>(false);
    QPointer<FeedUpdater> self(this);
    return [self, used, handler, session = m_session](UpdateChoice choice) {
        if (*used || !self || session != self->m_session)
            return;
        *used = true;
        (self->*handler)(choice);
    };
}

void FeedUpdater::offer(const UpdateItem& item, UpdateStage stage)
{
    m_item = item;
    m_phase = Phase::awaitingChoice;
    LOGI("Update {} found (running {})", item.version.toStdString(), m_options.currentVersion.toStdString());
    m_driver.updateFound(item, UpdateState{stage, true}, oneReply(&FeedUpdater::choiceMade));
}

void FeedUpdater::choiceMade(UpdateChoice choice)
{
    // Guards against a late call once the phase has moved on.
    if (m_phase != Phase::awaitingChoice)
        return;
    if (choice == UpdateChoice::dismiss) {
        endSession();
        m_driver.dismissInstallation();
        return;
    }
    // The staged version is read again at choice time instead of being taken from the stage passed
    // to offer.
    if (stagedVersion(m_layout) == m_item.version)
        askToInstall();
    else
        startDownload();
}

void FeedUpdater::startDownload()
{
    m_phase = Phase::downloading;
    // A leftover work folder, older staged update included, is removed first, so the download
    // starts empty and no marker from another version survives.
    removeWork(m_layout);
    std::error_code ec;
    // chmod then forces mode 0700 whatever the umask gave the new folder.
    fs::create_directory(m_layout.work, ec);
    if (ec || ::chmod(m_layout.work.c_str(), 0700) != 0) {
        failSession(error(kInstall, "Cannot make the update folder " + m_layout.work.string() + ": " +
                                        (ec ? ec.message() : std::string("cannot set its permissions"))),
                    false);
        return;
    }
    m_download = std::make_unique<QFile>(QString::fromStdString(m_layout.archive.string()));
    // NewOnly refuses an existing file, so a stray archive that removeWork could not delete fails
    // the session instead of being overwritten.
    if (!m_download->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        failSession(error(kInstall, "Cannot write the download: " + m_download->errorString().toStdString()), true);
        return;
    }
    // Counts the bytes written, compared with the feed's size on each chunk and again at the end.
    m_received = 0;
    m_driver.downloadStarted(cancelWhile(Phase::downloading));
    m_driver.expectedContentLength(m_item.size);
    m_reply = m_network.get(request(QUrl(m_item.archiveUrl)));
    connect(m_reply, &QNetworkReply::readyRead, this, &FeedUpdater::downloadReadable);
    connect(m_reply, &QNetworkReply::finished, this, &FeedUpdater::downloadFinished);
}

void FeedUpdater::downloadReadable()
{
    QNetworkReply* reply = m_reply;
    // Also called directly from downloadFinished, so it repeats the current-reply and phase
    // checks.
    if (!reply || sender() != reply || m_phase != Phase::downloading)
        return;
    const QByteArray chunk = reply->readAll();
    if (chunk.isEmpty())
        return;
    // A chunk that would pass the announced size fails before it is written. Example: with size
    // 100 and 90 received, a 20-byte chunk gives 110 > 100 and stops the download.
    if (m_received + static_cast<std::uint64_t>(chunk.size()) > m_item.size) {
        failSession(error(kIncomplete, "The download is larger than the feed announced"), true);
        return;
    }
    if (m_download->write(chunk) != chunk.size()) {
        failSession(error(kInstall, "Cannot write the download: " + m_download->errorString().toStdString()), true);
        return;
    }
    m_received += static_cast<std::uint64_t>(chunk.size());
    m_driver.dataReceived(static_cast<std::uint64_t>(chunk.size()));
}

void FeedUpdater::downloadFinished()
{
    QNetworkReply* reply = m_reply;
    if (!reply || sender() != reply || m_phase != Phase::downloading)
        return;
    // Writes bytes still buffered in the reply, so m_received is final before it is compared with
    // the announced size.
    downloadReadable();
    if (m_phase != Phase::downloading)
        return; // failed while reading the rest
    // Cleared before any failSession below, so dropReply does not abort a reply that has already
    // finished.
    m_reply = nullptr;
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        failSession(error(kNetwork, "The download failed: " + reply->errorString().toStdString()), true);
        return;
    }
    // The final URL after redirects must still be HTTPS.
    if (!isHttps(reply->url())) {
        failSession(error(kNetwork, "The update was not served over HTTPS"), true);
        return;
    }
    // Only shorter transfers can fail here; longer ones were stopped in downloadReadable.
    if (m_received != m_item.size) {
        failSession(error(kIncomplete, "The download is incomplete: " + std::to_string(m_received) + " of " +
                                           std::to_string(m_item.size) + " bytes"),
                    true);
        return;
    }
    // flush moves Qt's buffer into the descriptor and fsync moves it to disk, so the archive is
    // complete on disk before it is verified.
    if (!m_download->flush() || ::fsync(m_download->handle()) != 0) {
        failSession(error(kInstall, "Cannot write the download"), true);
        return;
    }
    m_download->close();
    m_download.reset();

    m_phase = Phase::preparing;
    m_driver.extractionStarted();
    // Nothing is unpacked before the signature verified.
    QPointer<FeedUpdater> self(this);
    // The worker lambda captures copies of paths, signature, key, version and unpack function, and
    // uses self and the session number only in the queued callback.
    const Layout layout = m_layout;
    const QByteArray signature = m_signature;
    const QByteArray key = m_options.publicKey;
    const QString version = m_item.version;
    const QString executable = m_options.executable;
    const auto unpack = m_options.unpack;
    const unsigned session = m_session;
    m_worker.async([self, layout, signature, key, version, executable, unpack, session] {
        // Each step runs only if all earlier ones succeeded, and result keeps the first error.
        base::VoidResult result = verifySignature(layout.archive, signature, key);
        if (result) {
            std::error_code ec;
            // unpack expects an existing folder, so staged/ is created here inside the work folder
            // that startDownload emptied.
            fs::create_directory(layout.staged, ec);
            if (ec)
                result = std::unexpected(error(kUnpack, "Cannot make " + layout.staged.string() + ": " + ec.message()));
        }
        if (result) {
            if (auto unpacked = unpack(layout.archive, layout.staged); !unpacked)
                result = std::unexpected(error(kUnpack, "The update cannot be unpacked: " + unpacked.error().message));
        }
        if (result) {
            // The program must be a regular executable file and not a symlink, or the unpacked
            // tree is rejected before any marker is written.
            const QFileInfo program(QString::fromStdString((layout.staged / executable.toStdString()).string()));
            if (!program.isFile() || !program.isExecutable() || program.isSymLink())
                result = std::unexpected(error(kUnpack, "The update does not hold the program"));
        }
        if (result) {
            // A failed removal of the archive is ignored; the marker written last is what makes
            // stagedVersion accept the folder.
            std::error_code ec;
            fs::remove(layout.archive, ec);
            result = writeMarker(layout, version);
        }
        // The result is posted back to this object's thread and dropped if the updater is gone or
        // the session ended while the worker ran.
        QMetaObject::invokeMethod(
            self, [self, result, session] {
                if (self && session == self->m_session)
                    self->prepared(result);
            },
            Qt::QueuedConnection);
    });
}

void FeedUpdater::prepared(const base::VoidResult& result)
{
    // A second guard besides the session number.
    if (m_phase != Phase::preparing)
        return;
    if (!result) {
        failSession(result.error(), true);
        return;
    }
    // The unpack function reports no progress of its own, so only completion is reported.
    m_driver.extractionProgress(1.0);
    askToInstall();
}

// Reached after a fresh unpack, and also directly from choiceMade when the update was already
// staged.
void FeedUpdater::askToInstall()
{
    m_phase = Phase::awaitingInstall;
    m_driver.readyToInstall(oneReply(&FeedUpdater::installChoiceMade));
}

void FeedUpdater::installChoiceMade(UpdateChoice choice)
{
    if (m_phase != Phase::awaitingInstall)
        return;
    // Dismissing keeps the work folder and its marker, so stagedVersion still finds the staged
    // update later.
    if (choice == UpdateChoice::dismiss) {
        LOGI("Update {} is installed at the next launch", m_item.version.toStdString());
        endSession();
        return;
    }
    installNow();
}

void FeedUpdater::installNow()
{
    m_phase = Phase::installing;
    m_driver.installing(false, [] {});
    // On failure dropWork is false, so staged/ and its marker stay for a later attempt.
    if (auto installed = installStaged(m_layout, m_options.executable); !installed) {
        failSession(installed.error(), false);
        return;
    }
    const QString program =
        QString::fromStdString((m_layout.installFolder / m_options.executable.toStdString()).string());
    // The session ends before relaunching, so nothing from it acts while the program quits.
    endSession();
    // quit is called only when relaunch is set and succeeds; otherwise the update is installed but
    // the user must restart by hand.
    if (!m_options.relaunch || !m_options.relaunch(program, {})) {
        m_driver.updaterError(error(kInstall, "The update is installed, but the application could not restart: "
                                              "start it again to use the new version"),
                              [] {});
        return;
    }
    if (m_options.quit)
        m_options.quit();
}

// The callback does nothing once the updater is destroyed, the session changes or the phase moves
// past phase, so a stale cancel cannot end a later step.
UpdaterUserDriver::Callback FeedUpdater::cancelWhile(Phase phase)
{
    QPointer<FeedUpdater> self(this);
    return [self, phase, session = m_session] {
        if (self && session == self->m_session && self->m_phase == phase)
            self->cancelSession();
    };
}

// Deletion is deferred because this can run inside the reply's own signal handlers, for example
// from downloadReadable.
void FeedUpdater::dropReply()
{
    if (QNetworkReply* reply = m_reply) {
        m_reply = nullptr;
        reply->abort(); // its finished signal finds no current reply
        reply->deleteLater();
    }
}

void FeedUpdater::cancelSession()
{
    dropReply();
    // The phase is read before endSession resets it to idle; only a cancelled download removes the
    // work folder, so a staged update survives a cancel in any other phase.
    const bool downloading = m_phase == Phase::downloading;
    endSession();
    if (downloading)
        removeWork(m_layout);
    m_driver.dismissInstallation();
}

void FeedUpdater::failSession(const base::Error& failure, bool dropWork)
{
    // The reply goes first and the session ends next, so nothing from the old reply or session can
    // act once the driver hears of the error.
    dropReply();
    endSession();
    if (dropWork)
        removeWork(m_layout);
    LOGE("Update failed: {}", failure.message);
    m_driver.updaterError(failure, [] {});
}

// Bumping the session turns outstanding replies, cancel callbacks and worker results into no-ops,
// and resetting m_download closes a partly written archive.
void FeedUpdater::endSession()
{
    m_phase = Phase::idle;
    ++m_session;
    m_download.reset();
}

} // namespace daderuz::platform::update
