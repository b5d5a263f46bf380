// The hot-key filter of the X11 input listener, on key events written out:
// our own hot keys' keystrokes are left out, every other key comes through
// in its order with its own time stamp.
#include "platform/x11/HotKeyKeystrokes.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using daderuz::platform::InputEvent;
using daderuz::platform::InputEventType;
using daderuz::platform::x11::HotKeyKeystrokes;

// Key codes and modifier bits as on a PC keyboard under X.
constexpr uint16_t kShift = 1, kLock = 2, kControl = 4, kMod1 = 8, kMod2 = 16;
const std::map<std::string, uint32_t> kCodes{{"C", 37}, {"S", 50}, {"A", 64}, {"Caps", 66}, {"Num", 77},
                                             {"a", 38}, {"c", 54}, {"F9", 75}, {"F10", 76}};

std::array<uint16_t, 256> modifierMapping()
{
    std::array<uint16_t, 256> of{};
    of[37] = kControl;
    of[50] = kShift;
    of[64] = kMod1;
    of[66] = kLock;
    of[77] = kMod2; // NumLock
    return of;
}

std::string nameOf(uint32_t code)
{
    for (const auto& [name, c] : kCodes)
        if (c == code)
            return name;
    return std::to_string(code);
}

struct Case {
    const char* what;
    std::set<std::pair<uint32_t, uint16_t>> hotKeys;
    // "C+" presses C, "C-" releases it; "=F10/4" assigns the hot keys anew
    // (F10 with Control), as the settings do between two presses.
    const char* keys;
    // What comes out: each event with the number of its step ("a+@0").
    const char* kept;
    std::vector<std::string> heldAtStart = {};
};

const std::set<std::pair<uint32_t, uint16_t>> kStop{{75, kControl | kShift}}; // Ctrl+Shift+F9

const Case kCases[] = {
    {"the hot key alone", kStop, "C+ S+ F9+ F9- S- C-", ""},
    {"its keys released in another order", kStop, "S+ C+ F9+ C- F9- S-", ""},
    {"its modifiers released before its key", kStop, "C+ S+ F9+ S- C- F9-", ""},
    {"its key repeated while held, then pressed again", kStop, "C+ S+ F9+ F9+ F9+ F9- F9+ F9- S- C-", ""},
    {"a key typed just before", kStop, "a+ a- C+ S+ F9+ F9- S- C-", "a+@0 a-@1"},
    {"a key typed, then the hot key's modifier pressed before its release", kStop, "a+ C+ a- S+ F9+ F9- S- C-",
     "a+@0 a-@2"},
    {"a modifier held for typing", kStop, "S+ a+ a- S-", "S+@0 a+@1 a-@2 S-@3"},
    {"a modifier pressed and released alone", kStop, "C+ C- S+ C+ C- S-", "C+@0 C-@1 S+@2 C+@3 C-@4 S-@5"},
    {"a combination that is no hot key", kStop, "C+ c+ c- C-", "C+@0 c+@1 c-@2 C-@3"},
    {"a modifier already used for typing, then held for the hot key", kStop, "C+ c+ c- S+ F9+ F9- S- C-",
     "C+@0 c+@1 c-@2 C-@7"},
    {"a modifier tapped while the hot key's is held", kStop, "C+ A+ A- S+ F9+ F9- S- C-", "A+@1 A-@2"},
    {"a modifier too many", kStop, "C+ S+ A+ F9+ F9- A- S- C-", "C+@0 S+@1 A+@2 F9+@3 F9-@4 A-@5 S-@6 C-@7"},
    {"a modifier too few", kStop, "C+ F9+ F9- C-", "C+@0 F9+@1 F9-@2 C-@3"},
    {"CapsLock and NumLock on", kStop, "Caps+ Caps- Num+ Num- C+ S+ F9+ F9- S- C-", "Caps+@0 Caps-@1 Num+@2 Num-@3"},
    {"a hot key without modifiers", {{76, 0}}, "a+ F10+ F10- a-", "a+@0 a-@3"},
    {"modifiers held when the stream began", kStop, "S+ F9+ F9- S- C-", "", {"C"}},
    {"a key held when the stream began", kStop, "a- S+ C+ F9+ F9- C- S-", "a-@0", {"a"}},
    {"a second release of a key that is up", kStop, "C+ S+ F9+ F9- S- S- C- C- C+ c+ c- C- C-", "C+@8 c+@9 c-@10 C-@11"},
    {"a hot key assigned anew in the settings", kStop, "C+ S+ F9+ F9- S- C- =F10/4 C+ S+ F9+ F9- S- C- C+ F10+ F10- C-",
     "C+@6 S+@7 F9+@8 F9-@9 S-@10 C-@11"},
};

TEST(HotKeyKeystrokes, LeavesOutTheHotKeysAndTheirModifiersAndKeepsEveryOtherKeyInOrder)
{
    for (const Case& c : kCases) {
        auto hotKeys = c.hotKeys;
        HotKeyKeystrokes filter(modifierMapping(), kLock | kMod2, [&hotKeys](uint32_t code, uint16_t modifiers) {
            return hotKeys.contains({code, modifiers});
        });
        std::vector<uint32_t> held;
        for (const auto& name : c.heldAtStart)
            held.push_back(kCodes.at(name));
        filter.setHeld(held);

        std::ostringstream kept;
        std::istringstream steps(c.keys);
        std::string step;
        for (int64_t at = 0; steps >> step;) {
            if (step.front() == '=') {
                const auto slash = step.find('/');
                hotKeys = {{kCodes.at(step.substr(1, slash - 1)), static_cast<uint16_t>(std::stoi(step.substr(slash + 1)))}};
                continue;
            }
            InputEvent e;
            e.type = step.back() == '+' ? InputEventType::keyDown : InputEventType::keyUp;
            e.keyCode = kCodes.at(step.substr(0, step.size() - 1));
            e.timestampNs = at++;
            e.characters = step;
            for (const InputEvent& out : filter.take(e)) {
                EXPECT_EQ(out.characters, std::string(nameOf(out.keyCode)) + (out.type == InputEventType::keyDown ? '+' : '-'))
                    << c.what;
                kept << (kept.tellp() > 0 ? " " : "") << out.characters << '@' << out.timestampNs;
            }
        }
        EXPECT_EQ(kept.str(), c.kept) << c.what;
        EXPECT_EQ(filter.heldBack(), 0u) << c.what << ": every key is up, so everything is decided";
    }
}

} // namespace
