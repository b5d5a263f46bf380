// The signed-in user's avatar picture, fetched from the address the account
// service gave. Only https addresses are fetched (http only toward loopback
// addresses: the local account service and tests), redirects only to
// addresses that pass the same test, at most kMaxBytes and kTimeoutMs; a
// picture that arrives whole and decodes is kept for the life of the process
// under its address. Anything else gives a null pixmap, for which the views
// draw the placeholder.
//
// Main thread only; `done` runs on the main thread, unless `context` is gone.
#pragma once

#include <QHash>
#include <QPixmap>
#include <QString>
#include <QUrl>

#include <functional>
#include <vector>

class QNetworkAccessManager;
class QObject;

namespace daderuz::ui {

class AvatarImage {
public:
    static constexpr qint64 kMaxBytes = 2 * 1024 * 1024;
    static constexpr int kTimeoutMs = 10'000;

    static AvatarImage& shared();

    // The address to fetch for an avatar text; an empty URL when it may not
    // be fetched.
    [[nodiscard]] static QUrl fetchableUrl(const QString& text);
    [[nodiscard]] static bool isFetchable(const QUrl& url);

    // The picture already fetched for `text`, or null.
    [[nodiscard]] QPixmap cached(const QString& text) const { return m_cache.value(text); }
    // Fetches (once for many callers) and answers with the picture or null.
    void load(const QString& text, QObject* context, std::function<void(const QPixmap&)> done);

private:
    struct Waiter;
    void finish(const QString& text, const QPixmap& picture);

    QNetworkAccessManager* m_network = nullptr;
    QHash<QString, QPixmap> m_cache;
    QHash<QString, std::vector<Waiter>> m_waiting;
};

} // namespace daderuz::ui
