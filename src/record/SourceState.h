// The state of one capture source: error (carrying what went wrong),
// notStarted, preparing, ready or recording. There is no equality between
// states: callers test for one case at a time (isReady(), is(Case::error)).
// Plain value; thread-safe.
#pragma once

#include "base/Result.h"
#include "record/RecordError.h"

#include <optional>

namespace daderuz::record {

class SourceState {
public:
    enum class Case { error, notStarted, preparing, ready, recording };

    static SourceState error(base::Error failure) { return SourceState(Case::error, std::move(failure)); }
    static SourceState error(RecordError failure) { return error(makeError(failure)); }
    static SourceState notStarted() { return SourceState(Case::notStarted); }
    static SourceState preparing() { return SourceState(Case::preparing); }
    static SourceState ready() { return SourceState(Case::ready); }
    static SourceState recording() { return SourceState(Case::recording); }

    [[nodiscard]] Case kind() const { return m_case; }
    [[nodiscard]] bool is(Case c) const { return m_case == c; }
    [[nodiscard]] bool isError() const { return m_case == Case::error; }
    [[nodiscard]] bool isNotStarted() const { return m_case == Case::notStarted; }
    [[nodiscard]] bool isPreparing() const { return m_case == Case::preparing; }
    [[nodiscard]] bool isReady() const { return m_case == Case::ready; }
    [[nodiscard]] bool isRecording() const { return m_case == Case::recording; }

    // The carried error of the error case.
    [[nodiscard]] const std::optional<base::Error>& failure() const { return m_failure; }

private:
    explicit SourceState(Case c, std::optional<base::Error> failure = std::nullopt)
        : m_case(c), m_failure(std::move(failure))
    {
    }

    Case m_case;
    std::optional<base::Error> m_failure;
};

} // namespace daderuz::record
