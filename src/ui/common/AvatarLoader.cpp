#include "ui/common/AvatarLoader.h"

#include "base/Log.h"

#include <QBuffer>
#include <QHostAddress>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

namespace daderuz::ui {

namespace {

bool isFetchable(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.scheme() != QLatin1String("http"))
        return false;
    return url.host() == QLatin1String("localhost") || QHostAddress(url.host()).isLoopback();
}

QNetworkAccessManager& network()
{
    static auto* manager = new QNetworkAccessManager(); // lives as long as the process
    return *manager;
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
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > AvatarLoader::kMaxSide || size.height() > AvatarLoader::kMaxSide))
        return {};
    QImage image;
    if (!reader.read(&image))
        return {};
    return image;
}

} // namespace

QUrl AvatarLoader::fetchableUrl(const QString& text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    return isFetchable(url) ? url : QUrl();
}

void AvatarLoader::load(const QString& text, QObject* context, std::function<void(const QImage&)> done,
                        int timeoutMs)
{
    const QPointer<QObject> guard(context);
    const QUrl url = fetchableUrl(text);
    if (url.isEmpty()) {
        QTimer::singleShot(0, context, [done = std::move(done)] { done({}); });
        return;
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    QNetworkReply* reply = network().get(request);
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl& to) {
        if (isFetchable(to))
            emit reply->redirectAllowed();
        else
            reply->abort();
    });
    // The whole exchange is limited, not only the silence between two bytes.
    QTimer::singleShot(timeoutMs, reply, [reply] { reply->abort(); });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        if (received > kMaxBytes || total > kMaxBytes)
            reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, guard, done = std::move(done)] {
        reply->deleteLater();
        QImage image;
        if (reply->error() == QNetworkReply::NoError) {
            const QByteArray bytes = reply->read(kMaxBytes + 1);
            if (bytes.size() <= kMaxBytes)
                image = decode(bytes);
        }
        if (image.isNull())
            LOGW("The avatar picture could not be loaded: {}", reply->errorString().toStdString());
        if (guard)
            done(image);
    });
}

} // namespace daderuz::ui
