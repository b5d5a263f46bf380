// The one avatar loader behind the user menu and the profile page: which
// addresses are fetched, what a loopback server's answers give, and that one
// address is fetched once and remembered.
#include "base/EventPump.h"
#include "HttpServer.h"
#include "ui/common/AvatarLoader.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

#include <optional>

using namespace daderuz;
using test::pumpUntil;
using ui::AvatarLoader;

namespace {

// Encodes a solid red RGB32 image of the given size as PNG bytes in memory, so each case can serve
// a real picture of known dimensions.
QByteArray png(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Serves the cases' answers and counts what was asked.
struct AvatarServer {
    AvatarServer()
    {
        EXPECT_TRUE(server.listen());
        // The handler matches on the path alone, so a query string such as "?once" still reaches
        // the same answer; any other path gets a 404.
        server.setHandler([](const tools::HttpRequest& r) {
            if (r.path == QLatin1String("/avatar.png"))
                return tools::HttpResponse{200, "image/png", png(64, 64)};
            // The 2 * 1024 * 1024 = 2097152 filler bytes after a valid 64x64 PNG push the body
            // past 2 MiB, and the case expects no picture.
            if (r.path == QLatin1String("/big.png"))
                return tools::HttpResponse{200, "image/png", png(64, 64) + QByteArray(2 * 1024 * 1024, 'x')};
            if (r.path == QLatin1String("/wide.png")) // a small file announcing a side over the limit
                return tools::HttpResponse{200, "image/png", png(AvatarLoader::kMaxSide + 1, 2)};
            if (r.path == QLatin1String("/text.png"))
                return tools::HttpResponse{200, "image/png", "not a picture"};
            if (r.path == QLatin1String("/never.png"))
                return tools::HttpResponse{200, "image/png", png(64, 64), 0, true};
            // "/missing.png" falls through to here and must give a null image.
            return tools::HttpResponse{404, "text/plain", "no"};
        });
    }
    tools::HttpServer server;
};

TEST(AvatarLoader, FetchesOnlyHttpsOrLoopbackHttpAndRefusesWhatBreaksTheLimits)
{
    AvatarServer rig;
    const QString origin = rig.server.origin();
    // notTried means only fetchableUrl is judged; load is never called for that case.
    enum class Loaded { notTried, picture, nothing };
    struct Case {
        QString address;
        bool fetchable;
        Loaded loaded;
        // Cases use the loader's own timeout unless they set one, as the "/never.png" case does
        // with 500 ms.
        int timeoutMs = AvatarLoader::kTimeoutMs;
    };
    const Case cases[] = {
        // Addresses only: nothing answers there.
        {QStringLiteral("https://cdn.example.com/a/b.png"), true, Loaded::notTried},
        {QStringLiteral("http://127.0.0.1:8080/a.png"), true, Loaded::notTried},
        {QStringLiteral("http://localhost/a.png"), true, Loaded::notTried},
        {QStringLiteral("http://[::1]:9/a.png"), true, Loaded::notTried},
        // Refused without a request.
        {QStringLiteral("http://example.com/a.png"), false, Loaded::nothing},
        {QStringLiteral("http://10.0.0.1/a.png"), false, Loaded::nothing},
        {QStringLiteral("file:///etc/passwd"), false, Loaded::nothing},
        {QString(), false, Loaded::nothing},
        {QStringLiteral("https://"), false, Loaded::nothing},
        {QStringLiteral("javascript:alert(1)"), false, Loaded::nothing},
        // Fetched from the loopback server.
        {origin + QStringLiteral("/avatar.png"), true, Loaded::picture},
        {origin + QStringLiteral("/big.png"), true, Loaded::nothing},
        {origin + QStringLiteral("/wide.png"), true, Loaded::nothing},
        {origin + QStringLiteral("/text.png"), true, Loaded::nothing},
        {origin + QStringLiteral("/missing.png"), true, Loaded::nothing},
        {origin + QStringLiteral("/never.png"), true, Loaded::nothing, 500},
    };
    for (const Case& c : cases) {
        const std::string name = c.address.toStdString();
        // An empty result from fetchableUrl is how the loader refuses an address.
        EXPECT_EQ(!AvatarLoader::fetchableUrl(c.address).isEmpty(), c.fetchable) << name;
        if (c.loaded == Loaded::notTried)
            continue;
        const size_t requestsBefore = rig.server.requests().size();
        std::optional<QImage> answer;
        QObject context;
        AvatarLoader::load(c.address, &context, [&](const QImage& image) { answer = image; }, c.timeoutMs);
        // The callback must not run inside load(), even for an address refused at once.
        EXPECT_FALSE(answer.has_value()) << name << ": answered before load() returned";
        // Events are pumped for up to 15000 ms until the callback has delivered something, null or
        // not.
        ASSERT_TRUE(pumpUntil([&] { return answer.has_value(); }, 15000)) << name;
        EXPECT_EQ(answer->isNull(), c.loaded == Loaded::nothing) << name;
        // The server's request count grows only for fetchable addresses, so a refused one never
        // leaves the process.
        EXPECT_EQ(rig.server.requests().size() > requestsBefore, c.fetchable) << name;
        // cached gives back a picture only for addresses whose load succeeded; failures leave
        // nothing remembered.
        EXPECT_EQ(AvatarLoader::cached(c.address).isNull(), c.loaded == Loaded::nothing) << name;
    }
}

TEST(AvatarLoader, FetchesAnAddressOnceForManyAndAnswersNoContextThatIsGone)
{
    AvatarServer rig;
    // The "?once" query makes this address differ from the first test's "/avatar.png", so nothing
    // remembered earlier can answer it.
    const QString address = rig.server.origin() + QStringLiteral("/avatar.png?once");
    int answered = 0;
    QObject first;
    auto* gone = new QObject;
    bool goneAnswered = false;
    // answered counts only non-null images, so 1 and then 2 mean two real pictures.
    AvatarLoader::load(address, &first, [&](const QImage& image) { answered += !image.isNull(); });
    AvatarLoader::load(address, gone, [&](const QImage&) { goneAnswered = true; });
    // The context is deleted before any event is pumped, so its callback must be dropped rather
    // than called.
    delete gone;
    ASSERT_TRUE(pumpUntil([&] { return answered == 1; }, 15000));
    // This load comes after the first answer and must be served from memory, which the single
    // request counted below confirms.
    AvatarLoader::load(address, &first, [&](const QImage& image) { answered += !image.isNull(); });
    ASSERT_TRUE(pumpUntil([&] { return answered == 2; }, 15000));
    EXPECT_FALSE(goneAnswered);
    EXPECT_EQ(rig.server.requests().size(), 1u) << "one fetch, then the remembered picture";
}

} // namespace
