// Listens to the default sink's monitor of the rig's sound server and keeps
// the process-clock time of the first loud sample (above 0.05): when a
// player's sound reached the speakers. Apart from the tests that use it, so
// their files need not see the capture headers. Thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

namespace daderuz::test {

class ToneWatch {
public:
    ToneWatch();
    ~ToneWatch();

    [[nodiscard]] bool started() const;
    [[nodiscard]] int buffers() const;
    [[nodiscard]] std::optional<int64_t> firstLoudNs() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace daderuz::test
