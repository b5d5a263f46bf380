/*
 * Fetches avatar pictures once per address text: load answers from the cache, refuses texts that
 * fail isFetchable, and otherwise queues the caller in m_waiting, starting a request only for the
 * first waiter of a text. Redirect, header and progress checks abort replies that break the
 * limits; finish caches a decoded picture and answers each waiter whose context still exists.
 */
#include "ui/account/AvatarImage.h"

#include "base/Log.h"

#include <QHostAddress>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace daderuz::ui {

struct AvatarImage::Waiter {
    QPointer<QObject> context;
    std::function<void(const QPixmap&)> done;
};

AvatarImage& AvatarImage::shared()
{
    static auto* instance = new AvatarImage(); // lives as long as the process
    return *instance;
}

bool AvatarImage::isFetchable(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.scheme() != QLatin1String("http"))
        return false;
    const QString host = url.host();
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

QUrl AvatarImage::fetchableUrl(const QString& text)
{
    // StrictMode makes malformed text an invalid URL, which isFetchable rejects.
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    return isFetchable(url) ? url : QUrl();
}

void AvatarImage::load(const QString& text, QObject* context, std::function<void(const QPixmap&)> done)
{
    // A cached picture answers synchronously, before any check; failures are never cached, so a
    // later call retries.
    if (const auto it = m_cache.constFind(text); it != m_cache.cend()) {
        done(*it);
        return;
    }
    const QUrl url = fetchableUrl(text);
    if (url.isEmpty()) {
        done({});
        return;
    }
    // Checked before the push, which creates the entry, so only the first waiter starts a request.
    const bool inFlight = m_waiting.contains(text);
    m_waiting[text].push_back({context, std::move(done)});
    if (inFlight)
        return;
    if (!m_network)
        m_network = new QNetworkAccessManager();

    QNetworkRequest request(url);
    request.setTransferTimeout(kTimeoutMs);
    // This policy holds each redirect until redirectAllowed is emitted, letting the handler below
    // vet the target.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    QNetworkReply* reply = m_network->get(request);
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl& to) {
        if (isFetchable(to))
            emit reply->redirectAllowed();
        else
            reply->abort();
    });
    const auto tooLarge = [reply](qint64 received, qint64 total) {
        if (received > kMaxBytes || total > kMaxBytes)
            reply->abort();
    };
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, tooLarge);
    // A declared Content-Length over the limit aborts before the body arrives; downloadProgress
    // covers replies that omit or understate it.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply] {
        if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > kMaxBytes)
            reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply, text] {
        reply->deleteLater();
        QPixmap picture;
        if (reply->error() == QNetworkReply::NoError) {
            const QByteArray bytes = reply->readAll();
            QImage image;
            if (bytes.size() <= kMaxBytes && image.loadFromData(bytes))
                picture = QPixmap::fromImage(image);
        }
        if (picture.isNull())
            LOGW("The avatar picture could not be loaded: {}", reply->errorString().toStdString());
        finish(text, picture);
    });
}

void AvatarImage::finish(const QString& text, const QPixmap& picture)
{
    if (!picture.isNull())
        m_cache.insert(text, picture);
    // take empties the entry before callbacks run, so a callback that loads the same text again
    // starts a fresh request.
    const std::vector<Waiter> waiters = m_waiting.take(text);
    for (const Waiter& w : waiters)
        if (w.context)
            w.done(picture);
}

} // namespace daderuz::ui
