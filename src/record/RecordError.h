// The failure cases of the capture sources. A RecordError travels as a
// base::Error of the domain "RecordError" whose code is the case's raw value,
// so it can be carried wherever errors go and recognised again.
// Plain value; thread-safe.
#pragma once

#include "base/Result.h"

#include <array>
#include <optional>
#include <string_view>

namespace daderuz::record {

enum class RecordError {
    setupFailed,
    deviceAccessDenied,
    invalidDevice,
    configurationFailed,
    writingFailed,
    synchronizationFailed,
};

inline constexpr const char* kRecordErrorDomain = "RecordError";

constexpr std::string_view caseName(RecordError e)
{
    constexpr std::array<std::string_view, 6> names{"setupFailed",         "deviceAccessDenied",
                                                    "invalidDevice",       "configurationFailed",
                                                    "writingFailed",       "synchronizationFailed"};
    return names[static_cast<size_t>(e)];
}

// The error value of a case; `message` defaults to the case's name.
[[nodiscard]] base::Error makeError(RecordError e, std::string message = {});

// The case an error stands for, when it is a RecordError.
[[nodiscard]] std::optional<RecordError> recordErrorOf(const base::Error& error);

} // namespace daderuz::record
