// CaretLocator on AT-SPI 2 (libatspi). Finds the active application by the
// "active" state of its windows and its focused element by a bounded walk
// (Collection interface first, where the toolkit offers it). Not
// thread-safe: one thread only (see CaretLocator).
#pragma once

#include "platform/CaretLocator.h"

namespace daderuz::platform::atspi {

class AtspiCaretLocator final : public CaretLocator {
public:
    // Elements looked at in one search for the focus, at most.
    static constexpr int kSearchBudget = 400;

    AtspiCaretLocator() = default;
    ~AtspiCaretLocator() override = default;

    [[nodiscard]] std::optional<FocusedText> focusedText() override;

private:
    bool connect();

    enum class Connection { untried, ready, absent };
    Connection m_connection = Connection::untried;
};

} // namespace daderuz::platform::atspi
