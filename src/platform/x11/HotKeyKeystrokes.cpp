#include "platform/x11/HotKeyKeystrokes.h"

#include <algorithm>
#include <set>
#include <utility>

namespace daderuz::platform::x11 {

HotKeyKeystrokes::HotKeyKeystrokes(const std::array<uint16_t, 256>& modifierOf, uint16_t lockBits, IsHotKey isHotKey)
    : m_modifierOf(modifierOf), m_lockBits(lockBits), m_isHotKey(std::move(isHotKey))
{
}

void HotKeyKeystrokes::setHeld(std::span<const uint32_t> keyCodes)
{
    for (const uint32_t code : keyCodes)
        m_down.try_emplace(code, Fate::before);
}

bool HotKeyKeystrokes::isModifier(uint32_t keyCode) const
{
    return keyCode < m_modifierOf.size() && (m_modifierOf[keyCode] & ~m_lockBits) != 0;
}

uint16_t HotKeyKeystrokes::heldModifiers() const
{
    uint16_t bits = 0;
    for (const auto& [code, fate] : m_down)
        if (code < m_modifierOf.size())
            bits |= m_modifierOf[code];
    return static_cast<uint16_t>(bits & ~m_lockBits);
}

std::vector<InputEvent> HotKeyKeystrokes::take(const InputEvent& event)
{
    if (event.type == InputEventType::keyDown)
        return takePress(event);
    if (event.type == InputEventType::keyUp)
        return takeRelease(event);
    return {event};
}

std::vector<InputEvent> HotKeyKeystrokes::keepHeldBack()
{
    for (auto& [code, fate] : m_down)
        if (fate == Fate::heldBack)
            fate = Fate::kept;
    return std::exchange(m_heldBack, {});
}

std::vector<InputEvent> HotKeyKeystrokes::takePress(const InputEvent& event)
{
    const uint32_t key = event.keyCode;
    const auto down = m_down.find(key);
    if (down != m_down.end() && down->second == Fate::dropped)
        return {}; // a hot key's key, repeated while held
    if (isModifier(key)) {
        if (down == m_down.end() || down->second == Fate::heldBack) {
            // Whether a hot key takes it is not known yet.
            m_down[key] = Fate::heldBack;
            m_heldBack.push_back(event);
            return {};
        }
        // A repeat of a modifier whose press is decided: as that press.
        if (m_heldBack.empty())
            return {event};
        m_heldBack.push_back(event);
        return {};
    }

    if (!m_isHotKey || !m_isHotKey(key, heldModifiers())) {
        auto out = keepHeldBack();
        out.push_back(event);
        m_down.try_emplace(key, Fate::kept);
        return out;
    }

    // A hot key: the modifiers held for it go with it. Of what was held back,
    // the last press of each key still down is theirs; everything else (a
    // modifier pressed and released before, a typed key's release) stays.
    std::set<uint32_t> releasedLater;
    std::vector<bool> drop(m_heldBack.size(), false);
    for (size_t i = m_heldBack.size(); i-- > 0;) {
        const InputEvent& e = m_heldBack[i];
        if (e.type == InputEventType::keyUp)
            releasedLater.insert(e.keyCode);
        else
            drop[i] = m_down.contains(e.keyCode) && !releasedLater.contains(e.keyCode);
    }
    std::vector<InputEvent> out;
    for (size_t i = 0; i < m_heldBack.size(); ++i)
        if (!drop[i])
            out.push_back(m_heldBack[i]);
    m_heldBack.clear();
    for (auto& [code, fate] : m_down)
        if (isModifier(code) && (fate == Fate::heldBack || fate == Fate::before))
            fate = Fate::dropped;
    m_down[key] = Fate::dropped;
    return out;
}

std::vector<InputEvent> HotKeyKeystrokes::takeRelease(const InputEvent& event)
{
    const auto down = m_down.find(event.keyCode);
    if (down == m_down.end())
        return {}; // no key went up: a second release a client's fake keys made
    const Fate fate = down->second;
    m_down.erase(down);
    std::vector<InputEvent> out;
    if (fate != Fate::dropped) {
        if (m_heldBack.empty())
            out.push_back(event);
        else
            m_heldBack.push_back(event);
    }
    // Once no held-back press is down any more, no hot key can take one.
    const bool undecided = std::ranges::any_of(m_down, [](const auto& d) { return d.second == Fate::heldBack; });
    if (!m_heldBack.empty() && !undecided)
        return keepHeldBack();
    return out;
}

} // namespace daderuz::platform::x11
