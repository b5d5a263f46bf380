/*
 * Fetches avatar pictures through one process-wide network manager. Decoded pictures are cached by
 * avatar text, and callers asking for the same text are queued while its fetch runs. load()
 * answers from the cache, or refuses text it may not fetch, on the next event-loop turn; otherwise
 * it queues the caller and starts a request only for the first one. The reply's handlers abort on
 * a refused redirect, an oversize body or the time limit. On finishing, the body is decoded and
 * handed to finish(), which notifies every waiter whose context still exists.
 */
#include "ui/common/AvatarLoader.h"

#include "base/Log.h"

#include <QBuffer>
#include <QHash>
#include <QHostAddress>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <vector>

namespace daderuz::ui {

namespace {

// One pending caller; finish() skips `done` once `context` is destroyed, because the QPointer then
// reads null.
struct Waiter {
    QPointer<QObject> context;
    std::function<void(const QImage&)> done;
};

// Lives as long as the process.
struct Shared {
    QNetworkAccessManager network;
    QHash<QString, QImage> cache;
    QHash<QString, std::vector<Waiter>> waiting;
};

Shared& shared()
{
    // Allocated once and never deleted, so the network manager and the cache stay alive for the
    // whole process.
    static auto* state = new Shared();
    return *state;
}

// Answers on the next turn of the event loop, so that callers see one order
// whether the answer was known at once or not.
void answerLater(QObject* context, std::function<void(const QImage&)> done, const QImage& image)
{
    QTimer::singleShot(0, context, [done = std::move(done), image] { done(image); });
}

// Refuses pictures whose header announces an absurd size before any pixel is
// decoded, and bounds what the decoder may allocate.
QImage decode(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(64); // MiB
    // size() reads only the header; when the format gives no size, it is invalid and decoding goes
    // ahead under the allocation limit.
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > AvatarLoader::kMaxSide || size.height() > AvatarLoader::kMaxSide))
        return {};
    QImage image;
    if (!reader.read(&image))
        return {};
    return image;
}

void finish(const QString& text, const QImage& picture)
{
    Shared& state = shared();
    if (!picture.isNull())
        state.cache.insert(text, picture);
    // take() removes the queue before any callback runs, so a callback that calls load() for the
    // same text is answered from the cache or starts a fresh fetch.
    const std::vector<Waiter> waiters = state.waiting.take(text);
    for (const Waiter& w : waiters)
        if (w.context)
            w.done(picture);
}

} // namespace

bool AvatarLoader::isFetchable(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.scheme() != QLatin1String("http"))
        return false;
    return url.host() == QLatin1String("localhost") || QHostAddress(url.host()).isLoopback();
}

QUrl AvatarLoader::fetchableUrl(const QString& text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    return isFetchable(url) ? url : QUrl();
}

QImage AvatarLoader::cached(const QString& text) { return shared().cache.value(text); }

void AvatarLoader::load(const QString& text, QObject* context, std::function<void(const QImage&)> done,
                        int timeoutMs)
{
    Shared& state = shared();
    if (const auto it = state.cache.constFind(text); it != state.cache.cend()) {
        answerLater(context, std::move(done), *it);
        return;
    }
    const QUrl url = fetchableUrl(text);
    if (url.isEmpty()) {
        answerLater(context, std::move(done), {});
        return;
    }
    // Checked before the push, because operator[] creates the entry; a later caller for the same
    // text only joins the queue.
    const bool inFlight = state.waiting.contains(text);
    state.waiting[text].push_back({context, std::move(done)});
    if (inFlight)
        return;

    QNetworkRequest request(url);
    // With this policy each redirect waits for redirectAllowed(), so every hop passes
    // isFetchable() in the handler below.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    QNetworkReply* reply = state.network.get(request);
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl& to) {
        if (isFetchable(to))
            emit reply->redirectAllowed();
        else
            reply->abort();
    });
    // The whole exchange is limited, not only the silence between two bytes.
    QTimer::singleShot(timeoutMs, reply, [reply] { reply->abort(); });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply] {
        if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > kMaxBytes)
            reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        if (received > kMaxBytes || total > kMaxBytes)
            reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, text] {
        reply->deleteLater();
        QImage image;
        if (reply->error() == QNetworkReply::NoError) {
            // Reads one byte past the limit, so a body larger than allowed but never announced is
            // seen and dropped.
            const QByteArray bytes = reply->read(kMaxBytes + 1);
            if (bytes.size() <= kMaxBytes)
                image = decode(bytes);
        }
        if (image.isNull())
            LOGW("The avatar picture could not be loaded: {}", reply->errorString().toStdString());
        finish(text, image);
    });
}

} // namespace daderuz::ui
