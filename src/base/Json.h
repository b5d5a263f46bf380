// Helpers for the JSON files the application writes and reads back.
//
// Encoding: single-precision settings are stored as the double that prints as
// the float's shortest round-trip text (0.39269906f is written 0.39269906, not
// 0.3926990628242493), and a document holding a number that is not finite
// cannot be encoded. Dates are RFC 3339 in UTC with whole seconds and "Z".
//
// Decoding: member readers throw DecodeError naming the key; the reader of a
// whole file catches it (and nlohmann's own exceptions) and turns it into an
// Error. A required member must be present and not null; an optional member
// that is absent or null reads as none.
//
// Stateless; thread-safe.
#pragma once

#include "base/Result.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace daderuz::base::json {

using Json = nlohmann::ordered_json;

inline constexpr const char* kDomain = "JSON";
enum class ErrorCode : int {
    invalidJson = 1, // not parseable
    decoding = 2,    // missing key, wrong type, value out of its vocabulary
    encoding = 3,    // a value that JSON cannot hold (a number that is not finite)
};

// A member that cannot be decoded; `what()` names the key.
class DecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// ---- reading members of an object (throw DecodeError) ----

// The member, present and not null.
const Json& requireMember(const Json& object, std::string_view key);
// The member, or null when absent or null.
const Json* optionalMember(const Json& object, std::string_view key);

double asNumber(const Json& value, std::string_view key);
float asFloat(const Json& value, std::string_view key);          // fails outside float's range
std::int64_t asInteger(const Json& value, std::string_view key); // integral numbers only
bool asBool(const Json& value, std::string_view key);
std::string asString(const Json& value, std::string_view key);
// Dates as written by formatDate; a fractional second is refused.
std::chrono::sys_seconds asDate(const Json& value, std::string_view key);

inline double requireNumber(const Json& o, std::string_view k) { return asNumber(requireMember(o, k), k); }
inline float requireFloat(const Json& o, std::string_view k) { return asFloat(requireMember(o, k), k); }
inline std::int64_t requireInteger(const Json& o, std::string_view k) { return asInteger(requireMember(o, k), k); }
inline bool requireBool(const Json& o, std::string_view k) { return asBool(requireMember(o, k), k); }
inline std::string requireString(const Json& o, std::string_view k) { return asString(requireMember(o, k), k); }

template <class T, class F>
T optionalOr(const Json& object, std::string_view key, T fallback, F read)
{
    const Json* v = optionalMember(object, key);
    return v ? read(*v, key) : fallback;
}
inline double optionalNumber(const Json& o, std::string_view k, double fallback)
{
    return optionalOr(o, k, fallback, asNumber);
}
inline float optionalFloat(const Json& o, std::string_view k, float fallback)
{
    return optionalOr(o, k, fallback, asFloat);
}
inline bool optionalBool(const Json& o, std::string_view k, bool fallback)
{
    return optionalOr(o, k, fallback, asBool);
}
inline std::string optionalString(const Json& o, std::string_view k, std::string fallback)
{
    return optionalOr(o, k, std::move(fallback), asString);
}

// ---- writing ----

// The JSON number for a single-precision value: prints as the float's
// shortest round-trip text.
Json floatNumber(float value);

// True when every number in the document is finite.
bool allNumbersFinite(const Json& document);

// Pretty-printed text (two-space indent, members in insertion order); fails
// with ErrorCode::encoding when a number is not finite.
Result<std::string> encodePretty(const Json& document);

// The deepest nesting of arrays and objects a document read from outside
// may have; deeper ones are refused before parsing (the parser and the
// readers recurse).
inline constexpr size_t kMaxDepth = 512;

// The deepest nesting of arrays and objects in `text`, strings skipped;
// counting stops once past `limit`. Does not recurse.
size_t nestingDepth(std::string_view text, size_t limit = kMaxDepth);

// Parses a whole document; fails with ErrorCode::invalidJson, also when it
// nests deeper than kMaxDepth.
Result<Json> parse(std::string_view text);

// ---- dates ----

// "2025-01-31T09:05:07Z".
std::string formatDate(std::chrono::sys_seconds time);
// RFC 3339 date-time with whole seconds, "Z" or a numeric offset; none for any
// other text, a fractional second included, and for a date whose UTC value
// lies outside the years 1 to 9999 (formatDate could not write it back).
std::optional<std::chrono::sys_seconds> parseDate(std::string_view text);

// Turns the exceptions of decoding (DecodeError, nlohmann's) into an Error.
Error decodingError(const std::exception& e);

} // namespace daderuz::base::json
