/*
 * Converts record failure cases to and from base::Error values of the RecordError domain, keyed by
 * each case's raw value.
 */
#include "record/RecordError.h"

namespace daderuz::record {

base::Error makeError(RecordError e, std::string message)
{
    if (message.empty())
        message = std::string(caseName(e));
    return base::Error{kRecordErrorDomain, static_cast<int>(e), std::move(message)};
}

std::optional<RecordError> recordErrorOf(const base::Error& error)
{
    // Codes of another domain, or outside 0 through synchronizationFailed (the last case), are not
    // a RecordError.
    if (error.domain != kRecordErrorDomain || error.code < 0 ||
        error.code > static_cast<int>(RecordError::synchronizationFailed))
        return std::nullopt;
    return static_cast<RecordError>(error.code);
}

} // namespace daderuz::record
