/*
 * Checks that the stop, pause/resume and cancel global shortcuts reach the delegate's recording
 * callbacks only while the recording predicate reports a running recording. GlobalShortcuts keeps
 * the three bindings in throwaway defaults and registers them through PressableHotKeys.
 * PressableHotKeys fills a map from keysym to handler that the test calls directly. The delegate
 * binds the shortcuts once launching is about to finish.
 */
#include "app/AppDelegate.h"
#include "base/UserDefaults.h"
#include "shell/GlobalShortcuts.h"

#include "PressableHotKeys.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>

namespace {

using daderuz::app::AppDelegate;
using daderuz::shell::GlobalShortcuts;
using daderuz::shell::Shortcut;
namespace platform = daderuz::platform;

using daderuz::test::PressableHotKeys;

TEST(ShortcutHandlers, ActOnlyWhileARecordingRuns)
{
    QTemporaryDir dir;
    daderuz::base::UserDefaults defaults(dir.filePath(QStringLiteral("s.conf")));
    // Filled by PressableHotKeys as handlers are registered and keyed by keysym, so pressing a key
    // means calling its entry.
    std::map<uint32_t, platform::HotKeys::Handler> keys;
    GlobalShortcuts shortcuts(defaults, std::make_unique<PressableHotKeys>(&keys));
    // F1 stop, F2 pause/resume, F3 cancel.
    ASSERT_TRUE(shortcuts.setShortcut(QStringLiteral("stop"), Shortcut{0x7A, Shortcut::kCommandKey}));
    ASSERT_TRUE(shortcuts.setShortcut(QStringLiteral("pauseResume"), Shortcut{0x78, Shortcut::kCommandKey}));
    ASSERT_TRUE(shortcuts.setShortcut(QStringLiteral("cancel"), Shortcut{0x63, Shortcut::kCommandKey}));

    AppDelegate delegate(shortcuts);
    bool recording = false;
    QStringList calls;
    // The first callback is the predicate the handlers consult, so flipping recording below
    // changes what a press does without registering anything again.
    delegate.setRecordingControl({[&] { return recording; }, [&] { calls << QStringLiteral("stop"); },
                                  [&] { calls << QStringLiteral("togglePause"); },
                                  [&] { calls << QStringLiteral("cancel"); }});
    delegate.applicationWillFinishLaunching();
    // One handler per configured shortcut must exist right after the launch call, before any key
    // is pressed.
    ASSERT_EQ(keys.size(), 3u);
    const auto pressAll = [&] {
        for (const uint32_t keysym : {0xFFBEu, 0xFFBFu, 0xFFC0u})
            keys.at(keysym)();
    };

    pressAll();
    EXPECT_TRUE(calls.isEmpty()) << "no recording: nothing at all";

    recording = true;
    pressAll();
    EXPECT_EQ(calls, QStringList({QStringLiteral("stop"), QStringLiteral("togglePause"), QStringLiteral("cancel")}));
}

} // namespace
