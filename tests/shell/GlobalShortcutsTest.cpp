/*
 * Drives GlobalShortcuts end to end on a private X display. Shortcuts are written as JSON into a
 * throwaway settings file under "shortcut_<name>" keys. A GlobalShortcuts is then built over those
 * settings and a hot-key backend for that display, key presses are sent with xdotool, and the
 * event loop is pumped until the handlers have run. Settings must be written before makeShortcuts
 * so registration reads them, and a second hot-key client on the same display plays another
 * program that already holds a combination.
 */
#include "base/EventPump.h"
#include "shell/GlobalShortcuts.h"
#include "support/OwnDisplayFixture.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using daderuz::base::UserDefaults;
using daderuz::shell::GlobalShortcuts;
using daderuz::shell::Shortcut;
namespace platform = daderuz::platform;

using daderuz::test::pumpUntil;

// Global shortcuts on an X server of the test's own: a key grab is
// display-wide, so these keep clear of the display other programs share.
class GlobalShortcutsOnOwnServer : public daderuz::test::OwnDisplayFixture {
protected:
    std::unique_ptr<GlobalShortcuts> makeShortcuts()
    {
        // Built over m_defaults, so whatever a test stored there beforehand is what registration
        // reads.
        return std::make_unique<GlobalShortcuts>(m_defaults, platform::makeHotKeys(display()));
    }
    // Returns the exit status of the command; 0 only means xdotool sent the keys, not that any
    // handler ran.
    int press(const char* keys) const { return run(QStringLiteral("xdotool key ") + QLatin1String(keys)); }

    // Declared before m_defaults because members initialise in declaration order, and the settings
    // file path is built inside this folder.
    QTemporaryDir m_dir;
    UserDefaults m_defaults{m_dir.filePath(QStringLiteral("s.conf"))};
};

TEST_F(GlobalShortcutsOnOwnServer, AStoredShortcutPressedReachesItsHandlers)
{
    // Stored as the settings window stores it: Ctrl+Shift+S.
    m_defaults.setValue(QStringLiteral("shortcut_stop"), QStringLiteral(R"({"carbonKeyCode":1,"carbonModifiers":768})"));
    auto shortcuts = makeShortcuts();
    QStringList calls;
    // Two handlers on one name both run, in the order they were added, as the later comparison of
    // calls shows.
    ASSERT_TRUE(shortcuts->onKeyDown(QStringLiteral("stop"), [&] { calls << QStringLiteral("first"); }));
    ASSERT_TRUE(shortcuts->onKeyDown(QStringLiteral("stop"), [&] { calls << QStringLiteral("second"); }));
    ASSERT_TRUE(shortcuts->onKeyDown(QStringLiteral("cancel"), [&] { calls << QStringLiteral("cancel"); }))
        << "a name without a stored shortcut is no failure";

    ASSERT_EQ(press("ctrl+shift+s"), 0);
    // Waiting for exactly two calls means both "stop" handlers ran; the "cancel" handler has no
    // stored combination and cannot add a third.
    EXPECT_TRUE(pumpUntil([&] { return calls.size() == 2; }));
    EXPECT_EQ(calls, QStringList({QStringLiteral("first"), QStringLiteral("second")}));

    // Assigning a shortcut registers it at once and keeps it in the settings;
    // the old combination is given back.
    ASSERT_TRUE(shortcuts->setShortcut(QStringLiteral("stop"), Shortcut{0x6F, Shortcut::kOptionKey})); // Alt+F12
    EXPECT_EQ(m_defaults.value(QStringLiteral("shortcut_stop")).toString(),
              QStringLiteral(R"({"carbonKeyCode":111,"carbonModifiers":2048})"));
    calls.clear();
    // Its status is not checked: the old combination is pressed only to show it no longer reaches
    // the handlers.
    press("ctrl+shift+s");
    ASSERT_EQ(press("alt+F12"), 0);
    EXPECT_TRUE(pumpUntil([&] { return calls.size() == 2; }));
    // A condition that is never true just pumps events for 200 ms, giving a late call from the old
    // combination time to arrive before the count is read.
    pumpUntil([] { return false; }, 200);
    EXPECT_EQ(calls.size(), 2) << "only the new combination fires";

    // Passing no shortcut clears the assignment, and the settings key is removed, not written
    // empty.
    ASSERT_TRUE(shortcuts->setShortcut(QStringLiteral("stop"), std::nullopt));
    EXPECT_FALSE(m_defaults.value(QStringLiteral("shortcut_stop")).isValid());
}

TEST_F(GlobalShortcutsOnOwnServer, ACombinationAnotherClientHoldsIsReportedAndTheRestWorks)
{
    // A second hot-key client on the same display grabs Ctrl+Shift+P first, so GlobalShortcuts
    // finds it taken.
    auto otherApplication = platform::makeHotKeys(m_server->display().toStdString());
    ASSERT_TRUE(otherApplication->registerHotKey({0x70, platform::kModControl | platform::kModShift}, [] {})); // Ctrl+Shift+P

    // The expected kAlreadyTaken below shows this stored pair maps onto the combination the other
    // client holds.
    m_defaults.setValue(QStringLiteral("shortcut_pauseResume"),
                         QString::fromUtf8(Shortcut{0x23, Shortcut::kCommandKey | Shortcut::kShiftKey}.toJson()));
    m_defaults.setValue(QStringLiteral("shortcut_cancel"),
                         QString::fromUtf8(Shortcut{0x28, Shortcut::kCommandKey | Shortcut::kShiftKey}.toJson()));
    m_defaults.setValue(QStringLiteral("shortcut_stop"), QStringLiteral("{not json"));
    auto shortcuts = makeShortcuts();
    int cancels = 0;
    // A failed grab comes back as a result with no value and an error carrying the platform code.
    const auto taken = shortcuts->onKeyDown(QStringLiteral("pauseResume"), [] {});
    ASSERT_FALSE(taken.has_value());
    EXPECT_EQ(taken.error().code, platform::HotKeys::kAlreadyTaken);
    EXPECT_TRUE(shortcuts->onKeyDown(QStringLiteral("stop"), [] {})) << "an unreadable stored value is ignored";
    ASSERT_TRUE(shortcuts->onKeyDown(QStringLiteral("cancel"), [&] { ++cancels; }));
    // Cancel still fires after pauseResume failed, so one refused grab does not stop the others
    // from registering.
    ASSERT_EQ(press("ctrl+shift+k"), 0);
    EXPECT_TRUE(pumpUntil([&] { return cancels == 1; }));
}

} // namespace
