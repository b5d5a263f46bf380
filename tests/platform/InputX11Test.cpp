// The X11 input pieces on an X server of the test's own: raw events and
// polled pointer moves, cursor change notices, and the theme's cursors.
#include "base/Clock.h"
#include "platform/CursorTheme.h"
#include "platform/HotKeys.h"
#include "platform/x11/X11CursorSource.h"
#include "platform/x11/X11InputListener.h"
#include "platform/x11/XcbConnection.h"
#include "support/OwnXServer.h"
#include "support/TestEnv.h"
#include "XClient.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <atomic>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

using namespace daderuz;
using platform::InputEvent;
using platform::InputEventType;

namespace {

bool haveXvfb() { return test::run("command -v Xvfb >/dev/null && command -v xdotool >/dev/null") == 0; }

// Collects what a listener delivers.
struct Collector {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<InputEvent> events;
    std::optional<base::Error> died;

    void add(const InputEvent& e)
    {
        std::lock_guard lock(mutex);
        events.push_back(e);
        changed.notify_all();
    }
    void die(const base::Error& e)
    {
        std::lock_guard lock(mutex);
        died = e;
        changed.notify_all();
    }
    // Waits until an event satisfies `pred`; returns it.
    template <class Pred>
    std::optional<InputEvent> waitFor(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        std::unique_lock lock(mutex);
        std::optional<InputEvent> found;
        changed.wait_for(lock, limit, [&] {
            for (const auto& e : events)
                if (pred(e)) {
                    found = e;
                    return true;
                }
            return false;
        });
        return found;
    }
    void clear()
    {
        std::lock_guard lock(mutex);
        events.clear();
    }
    std::vector<InputEvent> snapshot()
    {
        std::lock_guard lock(mutex);
        return events;
    }
};

auto isType(InputEventType t)
{
    return [t](const InputEvent& e) { return e.type == t; };
}

} // namespace

TEST(X11InputListener, SeesWarpsRelativeMovesButtonsDragsScrollAndKeys)
{
    DZ_REQUIRE_RIG(haveXvfb(), "Xvfb and xdotool");
    daderuz::test::OwnDisplayForThisProcess x;
    ASSERT_TRUE(x.start());
    Collector got;
    platform::x11::X11InputListener listener;
    ASSERT_TRUE(listener.start([&](const InputEvent& e) { got.add(e); }, [&](const base::Error& e) { got.die(e); }));

    // A warp makes no raw motion; polling still sees it.
    ASSERT_EQ(test::run("xdotool mousemove 500 500"), 0);
    auto warp = got.waitFor([](const InputEvent& e) { return e.x == 500 && e.y == 500; });
    ASSERT_TRUE(warp);
    EXPECT_EQ(warp->type, InputEventType::mouseMoved);
    const int64_t before = base::nowNs();
    ASSERT_EQ(test::run("xdotool mousemove_relative 10 5"), 0);
    auto moved = got.waitFor([](const InputEvent& e) { return e.x == 510 && e.y == 505; });
    ASSERT_TRUE(moved);
    EXPECT_GE(moved->timestampNs, before); // stamped on the process clock
    EXPECT_LE(moved->timestampNs, base::nowNs());

    got.clear();
    ASSERT_EQ(test::run("xdotool click 1"), 0);
    auto up = got.waitFor(isType(InputEventType::leftMouseUp));
    ASSERT_TRUE(up);
    auto events = got.snapshot();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, InputEventType::leftMouseDown);
    EXPECT_EQ(events[0].x, 510);
    EXPECT_EQ(events[0].y, 505);

    const std::vector<std::pair<int, InputEventType>> drags{{1, InputEventType::leftMouseDragged},
                                                            {3, InputEventType::rightMouseDragged},
                                                            {2, InputEventType::otherMouseDragged}};
    for (const auto& [button, dragType] : drags) {
        got.clear();
        const std::string b = std::to_string(button);
        ASSERT_EQ(test::run("xdotool mousedown " + b + " mousemove_relative 20 0 sleep 0.05 mouseup " + b), 0);
        EXPECT_TRUE(got.waitFor(isType(dragType))) << "button " << button;
    }

    got.clear();
    ASSERT_EQ(test::run("xdotool click 4"), 0);
    EXPECT_TRUE(got.waitFor(isType(InputEventType::scrollWheel)));

    got.clear();
    ASSERT_EQ(test::run("xdotool type ab"), 0);
    ASSERT_TRUE(got.waitFor([](const InputEvent& e) { return e.type == InputEventType::keyUp && e.characters == "b"; }));
    std::vector<std::pair<InputEventType, std::string>> keys;
    for (const auto& e : got.snapshot())
        if (e.type == InputEventType::keyDown || e.type == InputEventType::keyUp)
            keys.emplace_back(e.type, e.characters);
    EXPECT_EQ(keys, (std::vector<std::pair<InputEventType, std::string>>{{InputEventType::keyDown, "a"},
                                                                         {InputEventType::keyUp, "a"},
                                                                         {InputEventType::keyDown, "b"},
                                                                         {InputEventType::keyUp, "b"}}));

    // The server going away ends the listener with a reason, once.
    x.server->killServer();
    std::unique_lock lock(got.mutex);
    got.changed.wait_for(lock, std::chrono::seconds(5), [&] { return got.died.has_value(); });
    EXPECT_TRUE(got.died.has_value());
    lock.unlock();
    listener.stop();
}

namespace {

// The key codes of the server's keyboard that give these key symbols, by
// short names ("C" for Control_L), as the test writes keys down.
std::map<uint32_t, std::string> keyNames(const std::string& display)
{
    const std::map<uint32_t, std::string> symbols{{0xffe3, "C"}, {0xffe1, "S"}, {0xffe9, "A"},   {0xffe5, "Caps"},
                                                  {0xff7f, "Num"}, {0x61, "a"},  {0x63, "c"},    {0x7a, "z"},
                                                  {0xffc6, "F9"}, {0xffc7, "F10"}};
    test::XClient client(display);
    xcb_connection_t* c = client.c();
    const xcb_setup_t* setup = xcb_get_setup(c);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    platform::x11::ReplyPtr<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, setup->min_keycode, static_cast<uint8_t>(count)), nullptr));
    std::map<uint32_t, std::string> names;
    if (!mapping)
        return names;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    for (int i = 0; i < count; ++i)
        if (const auto it = symbols.find(syms[i * mapping->keysyms_per_keycode]); it != symbols.end())
            names.try_emplace(static_cast<uint32_t>(setup->min_keycode + i), it->second);
    return names;
}

} // namespace

// The raw events show every key, also the ones our hot keys grabbed: those
// are left out, with the modifiers held for them, as the hot keys are
// assigned at the moment (a desktop that routes a hot key's keystroke to its
// handler never shows it to anyone else).
TEST(X11InputListener, LeavesOutTheKeystrokesOfOurOwnHotKeysAsAssignedNow)
{
    DZ_REQUIRE_RIG(haveXvfb(), "Xvfb and xdotool");
    daderuz::test::OwnDisplayForThisProcess x;
    ASSERT_TRUE(x.start());
    const auto names = keyNames(x.server->display().toStdString());
    ASSERT_EQ(names.size(), 10u) << "the keyboard lacks a key of the test";
    auto hotKeys = platform::makeHotKeys();
    auto id = hotKeys->registerHotKey({0xffc6, platform::kModControl | platform::kModShift}, [] {}); // Ctrl+Shift+F9
    ASSERT_TRUE(id) << id.error().message;
    Collector got;
    platform::x11::X11InputListener listener;
    ASSERT_TRUE(listener.start([&](const InputEvent& e) { got.add(e); }, [&](const base::Error& e) { got.die(e); }));

    const uint32_t z = std::ranges::find_if(names, [](const auto& n) { return n.second == "z"; })->first;
    // The keys that reach the listener for an xdotool command, written as
    // the cases below write them ("C+" Control pressed, "C-" released).
    const auto keysOf = [&, z](const std::string& command) {
        got.clear();
        EXPECT_EQ(test::run("xdotool " + command + " key z"), 0) << command;
        EXPECT_TRUE(got.waitFor([z](const InputEvent& e) { return e.type == InputEventType::keyUp && e.keyCode == z; }))
            << command;
        std::ostringstream keys;
        int64_t last = 0;
        for (const InputEvent& e : got.snapshot()) {
            if ((e.type != InputEventType::keyDown && e.type != InputEventType::keyUp) || e.keyCode == z)
                continue;
            EXPECT_GE(e.timestampNs, last) << command << ": the events in the order they were made";
            last = e.timestampNs;
            const auto name = names.find(e.keyCode);
            keys << (keys.tellp() > 0 ? " " : "") << (name != names.end() ? name->second : std::to_string(e.keyCode))
                 << (e.type == InputEventType::keyDown ? '+' : '-');
        }
        return keys.str();
    };
    const std::vector<std::pair<std::string, std::string>> whileCtrlShiftF9{
        {"key ctrl+shift+F9", ""},
        {"keydown shift keydown ctrl key F9 keyup shift keyup ctrl", ""},
        {"key a ctrl+shift+F9", "a+ a-"},
        {"keydown a keydown ctrl keyup a keydown shift key F9 keyup shift keyup ctrl", "a+ a-"},
        {"keydown ctrl key c keyup ctrl", "C+ c+ c- C-"},
        {"keydown ctrl key c keydown shift key F9 keyup shift keyup ctrl", "C+ c+ c- C-"},
        {"keydown ctrl key F9 keyup ctrl", "C+ F9+ F9- C-"},
        {"keydown ctrl keydown shift keydown alt key F9 keyup alt keyup shift keyup ctrl",
         "C+ S+ A+ F9+ F9- A- S- C-"},
        {"key Caps_Lock ctrl+shift+F9 Caps_Lock", "Caps+ Caps- Caps+ Caps-"},
        {"key Num_Lock ctrl+shift+F9 Num_Lock", "Num+ Num- Num+ Num-"},
    };
    for (const auto& [command, kept] : whileCtrlShiftF9)
        EXPECT_EQ(keysOf(command), kept) << command;

    // Assigned anew: the old combination is typing again, the new one is not.
    hotKeys->unregisterHotKey(*id);
    id = hotKeys->registerHotKey({0xffc7, platform::kModControl}, [] {}); // Ctrl+F10
    ASSERT_TRUE(id) << id.error().message;
    EXPECT_EQ(keysOf("keydown ctrl keydown shift key F9 keyup shift keyup ctrl"), "C+ S+ F9+ F9- S- C-");
    EXPECT_EQ(keysOf("keydown ctrl key F10 keyup ctrl"), "");
    hotKeys.reset();
    EXPECT_EQ(keysOf("keydown ctrl key F10 keyup ctrl"), "C+ F10+ F10- C-") << "the hot keys are gone";
    listener.stop();
}

// A write after the server went away used to end the process by SIGPIPE
// (libxcb writes without MSG_NOSIGNAL): now it is the connection's error,
// which every user of a connection handles. libxcb polls before it writes, so
// only a server that goes away between the two meets a write: a thread keeps
// writing while the server is ended.
TEST(X11Connection, AServerGoneAwayIsTheConnectionsErrorNotTheEndOfTheProcess)
{
    DZ_REQUIRE_RIG(haveXvfb(), "Xvfb and xdotool");
    for (int round = 0; round < 10; ++round) {
        daderuz::test::OwnDisplayForThisProcess x;
        ASSERT_TRUE(x.start());
        const auto previous = std::signal(SIGPIPE, SIG_DFL); // as in a fresh process
        auto connection = platform::x11::XcbConnection::open();
        ASSERT_TRUE(connection);
        std::atomic<bool> writing{false};
        std::thread writer([&] {
            xcb_connection_t* c = (*connection)->get();
            while ((*connection)->healthy()) {
                xcb_no_operation(c);
                xcb_flush(c);
                writing = true;
            }
        });
        while (!writing)
            std::this_thread::yield();
        x.server->killServer();
        writer.join();
        EXPECT_FALSE((*connection)->healthy());
        std::signal(SIGPIPE, previous);
    }
}

TEST(X11InputListener, FailsToStartWithoutAnXServer)
{
    const char* old = std::getenv("DISPLAY");
    const std::string saved = old ? old : "";
    ::setenv("DISPLAY", ":1023", 1);
    platform::x11::X11InputListener listener;
    const auto started = listener.start([](const InputEvent&) {}, [](const base::Error&) {});
    if (old)
        ::setenv("DISPLAY", saved.c_str(), 1);
    else
        ::unsetenv("DISPLAY");
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().domain, "InputListener");
}

TEST(X11CursorSource, FollowsNamedBitmapAndAnimatedCursorsAndKeepsTheLastOne)
{
    DZ_REQUIRE_RIG(haveXvfb(), "Xvfb and xdotool");
    daderuz::test::OwnDisplayForThisProcess x;
    ASSERT_TRUE(x.start());
    ASSERT_EQ(test::run("xdotool mousemove 300 300"), 0);
    platform::x11::X11CursorSource source;
    ASSERT_TRUE(source.start());

    const auto showing = [&](const std::string& cursor) {
        // No session bus: none is launched for the helper either.
        return x.server->startProcess({"env", "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent", DZ_INPUT_HELPER,
                                       "cursor", QString::fromStdString(cursor)},
                                      "ready");
    };
    const auto waitName = [&](auto pred) {
        for (int i = 0; i < 250; ++i) {
            if (auto c = source.current(); c && pred(*c))
                return c;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::shared_ptr<const platform::CursorImage>();
    };

    auto helper = showing("ibeam");
    ASSERT_TRUE(helper);
    auto ibeam = waitName([](const platform::CursorImage& c) { return platform::standardKindForName(c.name).has_value(); });
    ASSERT_TRUE(ibeam);
    EXPECT_EQ(platform::standardKindForName(ibeam->name), "iBeam");
    EXPECT_TRUE(ibeam->isValid());
    daderuz::test::OwnXServer::endProcess(helper);

    helper = showing("bitmap");
    ASSERT_TRUE(helper);
    auto bitmap = waitName([](const platform::CursorImage& c) { return c.name.empty() && c.width == 16 && c.xhot == 3; });
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->yhot, 5);

    // The client that set the cursor goes away: a cursor stays readable.
    daderuz::test::OwnXServer::endProcess(helper);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(source.current());

    // An animation reads as one cursor named after it, not one per frame.
    // The server gives the animation's name only while its first frame shows:
    // a theme's first frame lasts some 16 ms, which a thread held back on a
    // loaded machine can miss (X11CursorSource.h). This one's first frame
    // lasts 2 s, then 150 frames of 16 ms follow.
    daderuz::test::XClient client(x.server->display().toStdString());
    const xcb_window_t window = client.window(QRect(0, 0, 800, 600), 0xffffff);
    std::vector<uint32_t> delays(151, 16);
    delays.front() = 2000;
    client.defineAnimatedCursor(window, "wait", delays);
    auto animated = waitName([](const platform::CursorImage& c) { return c.name == "wait"; });
    ASSERT_TRUE(animated);
    EXPECT_EQ(animated->width, 20);
    EXPECT_EQ(animated->xhot, 4);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(source.current(), animated);
    source.stop();
}

TEST(CursorTheme, LoadsTheStandardKindsTheThemeProvides)
{
    DZ_REQUIRE_RIG(haveXvfb(), "Xvfb and xdotool");
    daderuz::test::OwnDisplayForThisProcess x;
    ASSERT_TRUE(x.start());
    const auto cursors = platform::loadSystemCursors();
    ASSERT_FALSE(cursors.empty()) << "no cursor theme is installed";
    EXPECT_EQ(cursors.front().kind, "arrow");
    for (const auto& c : cursors) {
        EXPECT_TRUE(c.image->isValid()) << c.kind;
        EXPECT_EQ(platform::standardKindForName(c.image->name), c.kind);
    }
    EXPECT_EQ(platform::standardKindForName("left_ptr"), "arrow");
    EXPECT_EQ(platform::standardKindForName("sb_v_double_arrow"), "resizeUpDown");
    EXPECT_EQ(platform::standardKindForName("watch"), std::nullopt);
}
