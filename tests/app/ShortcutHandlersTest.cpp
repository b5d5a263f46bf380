#include "app/AppDelegate.h"
#include "base/UserDefaults.h"
#include "shell/GlobalShortcuts.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>

namespace {

using daderuz::app::AppDelegate;
using daderuz::shell::GlobalShortcuts;
using daderuz::shell::Shortcut;
namespace platform = daderuz::platform;

// Takes every combination and lets the test press it.
class PressableHotKeys : public platform::HotKeys {
public:
    struct State {
        std::map<uint32_t, Handler> byKeysym;
    };
    explicit PressableHotKeys(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    daderuz::base::Result<int> registerHotKey(const platform::KeyCombination& c, Handler handler) override
    {
        m_state->byKeysym[c.keysym] = std::move(handler);
        return static_cast<int>(c.keysym);
    }
    void unregisterHotKey(int id) override { m_state->byKeysym.erase(static_cast<uint32_t>(id)); }

private:
    std::shared_ptr<State> m_state;
};

TEST(ShortcutHandlers, ActOnlyWhileARecordingRuns)
{
    QTemporaryDir dir;
    daderuz::base::UserDefaults defaults(dir.filePath(QStringLiteral("s.conf")));
    auto keys = std::make_shared<PressableHotKeys::State>();
    GlobalShortcuts shortcuts(defaults, std::make_unique<PressableHotKeys>(keys));
    // F1 stop, F2 pause/resume, F3 cancel.
    ASSERT_TRUE(shortcuts.setShortcut(QStringLiteral("stop"), Shortcut{0x7A, Shortcut::kCommandKey}));
    ASSERT_TRUE(shortcuts.setShortcut(QStringLiteral("pauseResume"), Shortcut{0x78, Shortcut::kCommandKey}));
    ASSERT_TRUE(shortcuts.setShortcut(QStringLiteral("cancel"), Shortcut{0x63, Shortcut::kCommandKey}));

    AppDelegate delegate(shortcuts);
    bool recording = false;
    QStringList calls;
    delegate.setRecordingControl({[&] { return recording; }, [&] { calls << QStringLiteral("stop"); },
                                  [&] { calls << QStringLiteral("togglePause"); },
                                  [&] { calls << QStringLiteral("cancel"); }});
    delegate.applicationWillFinishLaunching();
    ASSERT_EQ(keys->byKeysym.size(), 3u);
    const auto pressAll = [&] {
        for (const uint32_t keysym : {0xFFBEu, 0xFFBFu, 0xFFC0u})
            keys->byKeysym.at(keysym)();
    };

    pressAll();
    EXPECT_TRUE(calls.isEmpty()) << "no recording: nothing at all";

    recording = true;
    pressAll();
    EXPECT_EQ(calls, QStringList({QStringLiteral("stop"), QStringLiteral("togglePause"), QStringLiteral("cancel")}));
}

} // namespace
