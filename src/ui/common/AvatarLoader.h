// Fetches a user's avatar picture from the address the account service gave,
// for every view that shows one.
//
// Only https addresses are fetched (http only toward loopback addresses: the
// local account service and tests); a redirect must pass the same test. A
// body over kMaxBytes (announced or received), an exchange that takes longer
// than the time limit as a whole (kTimeoutMs unless given), a failure, or a
// picture that does not decode or announces a side over kMaxSide gives a null
// image, for which the views draw their placeholder. A picture that arrives
// whole and decodes is kept for the life of the process under its address,
// and one address is fetched once however many views ask for it at a time.
//
// Main thread only; `done` runs once, on the main thread, never before load()
// returns, and not at all when `context` is destroyed first.
#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

namespace daderuz::ui {

class AvatarLoader {
public:
    static constexpr qint64 kMaxBytes = 2 * 1024 * 1024;
    static constexpr int kTimeoutMs = 10'000;
    static constexpr int kMaxSide = 4096; // pixels; larger pictures are refused before decoding

    // The address to fetch for an avatar text; empty when it may not be fetched.
    [[nodiscard]] static QUrl fetchableUrl(const QString& text);
    [[nodiscard]] static bool isFetchable(const QUrl& url);

    // The picture already fetched for `text`, or null.
    [[nodiscard]] static QImage cached(const QString& text);

    static void load(const QString& text, QObject* context, std::function<void(const QImage&)> done,
                     int timeoutMs = kTimeoutMs);
};

} // namespace daderuz::ui
