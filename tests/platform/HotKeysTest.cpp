#include "platform/HotKeys.h"

#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryFile>
#include <gtest/gtest.h>

#include <memory>

namespace {

using daderuz::platform::HotKeys;
using daderuz::platform::KeyCombination;
namespace platform = daderuz::platform;

constexpr uint32_t kXkK = 0x6b;
constexpr uint32_t kXkJ = 0x6a;

// Xvfb on a display number of its own: a key grab is display-wide, so these
// tests keep clear of the display other test programs share.
class PrivateXServer {
public:
    static std::unique_ptr<PrivateXServer> start()
    {
        auto server = std::unique_ptr<PrivateXServer>(new PrivateXServer);
        server->m_displayFile.open();
        server->m_xvfb.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server->m_xvfb.start(QStringLiteral("sh"),
                             {QStringLiteral("-c"), QStringLiteral("exec Xvfb -displayfd 3 -nolisten tcp -noreset "
                                                                   "-screen 0 640x480x24 3>'%1'")
                                                        .arg(server->m_displayFile.fileName())});
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            server->m_displayFile.seek(0);
            const QByteArray number = server->m_displayFile.readAll().trimmed();
            if (!number.isEmpty()) {
                server->m_display = ":" + number.toStdString();
                return server;
            }
            if (server->m_xvfb.state() == QProcess::NotRunning)
                return nullptr;
            server->m_xvfb.waitForFinished(50);
        }
        return nullptr;
    }
    ~PrivateXServer()
    {
        m_xvfb.terminate();
        m_xvfb.waitForFinished(5000);
    }
    const std::string& display() const { return m_display; }
    int run(const std::string& command) const
    {
        return daderuz::test::run("DISPLAY=" + m_display + " " + command + " >/dev/null 2>&1");
    }

private:
    PrivateXServer() = default;
    QProcess m_xvfb;
    QTemporaryFile m_displayFile;
    std::string m_display;
};

bool pumpUntil(const std::function<bool()>& done, int limitMs = 5000)
{
    const QDeadlineTimer deadline(limitMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

class HotKeysOnOwnServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        DZ_REQUIRE_RIG(daderuz::test::haveXServer(), "X server");
        m_server = PrivateXServer::start();
        ASSERT_TRUE(m_server) << "Xvfb did not start";
    }
    std::unique_ptr<PrivateXServer> m_server;
};

TEST_F(HotKeysOnOwnServer, PressReachesTheHandlerAlsoWithNumLockAndOnlyForItsCombination)
{
    auto hotKeys = platform::makeHotKeys(m_server->display());
    int presses = 0;
    const auto id = hotKeys->registerHotKey({kXkK, platform::kModControl | platform::kModAlt}, [&] { ++presses; });
    ASSERT_TRUE(id.has_value()) << id.error().message;

    ASSERT_EQ(m_server->run("xdotool key ctrl+alt+k"), 0);
    EXPECT_TRUE(pumpUntil([&] { return presses == 1; }));

    m_server->run("xdotool key k ctrl+k alt+k ctrl+shift+alt+k");
    ASSERT_EQ(m_server->run("xdotool key Num_Lock ctrl+alt+k Num_Lock"), 0);
    EXPECT_TRUE(pumpUntil([&] { return presses == 2; }));
    ASSERT_EQ(m_server->run("xdotool key Caps_Lock ctrl+alt+k Caps_Lock"), 0);
    EXPECT_TRUE(pumpUntil([&] { return presses == 3; }));

    // Held down past the auto-repeat delay: one press.
    ASSERT_EQ(m_server->run("xdotool keydown ctrl+alt+k sleep 1.2 keyup k alt ctrl"), 0);
    pumpUntil([] { return false; }, 300);
    EXPECT_EQ(presses, 4);

    hotKeys->unregisterHotKey(*id);
    m_server->run("xdotool key ctrl+alt+k");
    pumpUntil([] { return false; }, 300);
    EXPECT_EQ(presses, 4);
}

TEST_F(HotKeysOnOwnServer, CombinationHeldByAnotherClientIsReportedAndTheHolderKeepsIt)
{
    auto holder = platform::makeHotKeys(m_server->display());
    auto latecomer = platform::makeHotKeys(m_server->display());
    int held = 0;
    ASSERT_TRUE(holder->registerHotKey({kXkJ, platform::kModControl | platform::kModShift}, [&] { ++held; }));

    const auto refused = latecomer->registerHotKey({kXkJ, platform::kModControl | platform::kModShift}, [] {});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().domain, "HotKeys");
    EXPECT_EQ(refused.error().code, HotKeys::kAlreadyTaken);

    // The refusal took nothing away from the holder, and the latecomer can
    // still grab other combinations.
    EXPECT_TRUE(latecomer->registerHotKey({kXkK, platform::kModControl | platform::kModShift}, [] {}));
    ASSERT_EQ(m_server->run("xdotool key ctrl+shift+j"), 0);
    EXPECT_TRUE(pumpUntil([&] { return held == 1; }));
}

TEST(HotKeys, WithoutAnXServerEveryRegistrationFails)
{
    auto hotKeys = platform::makeHotKeys(":4095");
    const auto id = hotKeys->registerHotKey({kXkK, platform::kModControl}, [] {});
    ASSERT_FALSE(id.has_value());
    EXPECT_EQ(id.error().code, HotKeys::kUnavailable);
}

} // namespace
