// Global hot keys the test presses itself: takes every combination and keeps
// its handler by keysym.
#pragma once

#include "platform/HotKeys.h"

#include <cstdint>
#include <map>
#include <utility>

namespace daderuz::test {

class PressableHotKeys : public platform::HotKeys {
public:
    explicit PressableHotKeys(std::map<uint32_t, Handler>* handlers) : m_handlers(handlers) {}
    base::Result<int> registerHotKey(const platform::KeyCombination& c, Handler handler) override
    {
        (*m_handlers)[c.keysym] = std::move(handler);
        return static_cast<int>(c.keysym);
    }
    void unregisterHotKey(int id) override { m_handlers->erase(static_cast<uint32_t>(id)); }

private:
    std::map<uint32_t, Handler>* m_handlers;
};

} // namespace daderuz::test
