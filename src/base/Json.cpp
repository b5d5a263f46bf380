/*
 * Gives typed access to parsed JSON, parses and encodes whole documents, and reads and writes RFC
 * 3339 times. Each accessor checks the value's type and throws DecodeError naming the key, so a
 * decoder can read a whole structure and turn any failure into one Error through decodingError.
 * parse refuses input that nests too deeply before the parser sees it. encodePretty refuses
 * documents holding NaN or infinity. formatDate writes UTC with a trailing "Z", and parseDate also
 * accepts numeric offsets and converts them to UTC.
 */
#include "base/Json.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace daderuz::base::json {

namespace {

// The message reads "\"<key>\": <what>", for example "\"fps\": expected a number, found string",
// so the offending key reaches the final Error text.
[[noreturn]] void decodeFail(std::string_view key, std::string_view what)
{
    throw DecodeError(fmt::format("\"{}\": {}", key, what));
}

const char* typeName(const Json& v) { return v.type_name(); }

} // namespace

// A null value counts as missing and is an error here. Both lookups throw when the container
// itself is not an object.
const Json& requireMember(const Json& object, std::string_view key)
{
    if (!object.is_object())
        decodeFail(key, fmt::format("expected an object holding the key, found {}", typeName(object)));
    const auto it = object.find(key);
    if (it == object.end())
        decodeFail(key, "required key is missing");
    if (it->is_null())
        decodeFail(key, "required value is null");
    return *it;
}

// Missing and null both give nullptr. The pointer refers into `object` and lives only as long as
// it does.
const Json* optionalMember(const Json& object, std::string_view key)
{
    if (!object.is_object())
        decodeFail(key, fmt::format("expected an object holding the key, found {}", typeName(object)));
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

double asNumber(const Json& value, std::string_view key)
{
    if (!value.is_number())
        decodeFail(key, fmt::format("expected a number, found {}", typeName(value)));
    // Integers pass the check as well and are converted to double.
    return value.get<double>();
}

float asFloat(const Json& value, std::string_view key)
{
    const double d = asNumber(value, key);
    // NaN and infinity pass through unchanged. Only finite values beyond the float range, such as
    // 1e39, are refused.
    if (std::isfinite(d) && std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max()))
        decodeFail(key, "number does not fit a single-precision value");
    return static_cast<float>(d);
}

std::int64_t asInteger(const Json& value, std::string_view key)
{
    if (value.is_number_integer()) {
        // An unsigned value above the int64 maximum, such as 9223372036854775808, is refused
        // instead of wrapping to a negative number.
        if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::numeric_limits<std::int64_t>::max())
            decodeFail(key, "integer out of range");
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        // The 9.2e18 bound keeps the cast below 2^63 (about 9.22e18). NaN fails the trunc
        // comparison, and infinity fails the bound, so both end in the error below.
        const double d = value.get<double>();
        // 2.0 is an integer written with a fraction; 2.5 is not an integer.
        if (std::trunc(d) == d && std::fabs(d) < 9.2e18)
            return static_cast<std::int64_t>(d);
        decodeFail(key, "expected an integer, found a fractional number");
    }
    decodeFail(key, fmt::format("expected an integer, found {}", typeName(value)));
}

bool asBool(const Json& value, std::string_view key)
{
    if (!value.is_boolean())
        decodeFail(key, fmt::format("expected a boolean, found {}", typeName(value)));
    return value.get<bool>();
}

std::string asString(const Json& value, std::string_view key)
{
    if (!value.is_string())
        decodeFail(key, fmt::format("expected a string, found {}", typeName(value)));
    return value.get<std::string>();
}

std::chrono::sys_seconds asDate(const Json& value, std::string_view key)
{
    // A value that is not a string is already reported by asString, with the same key.
    const std::string text = asString(value, key);
    const auto date = parseDate(text);
    if (!date)
        decodeFail(key, "expected an RFC 3339 date-time with whole seconds");
    return *date;
}

Json floatNumber(float value)
{
    // Kept non-finite so that encodePretty refuses the whole document.
    if (!std::isfinite(value))
        return Json(static_cast<double>(value)); // refused later by allNumbersFinite
    char buf[64];
    // A float's shortest text reads back to the same float, so 0.1f becomes "0.1" and the double
    // is 0.1 rather than 0.100000001490116. The JSON then shows the short form.
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    double d = 0;
    std::from_chars(buf, res.ptr, d);
    return Json(d);
}

bool allNumbersFinite(const Json& document)
{
    // Only floating values can be non-finite; integers, strings and booleans always pass.
    switch (document.type()) {
    case Json::value_t::number_float:
        return std::isfinite(document.get<double>());
    case Json::value_t::object:
    case Json::value_t::array:
        for (const auto& v : document)
            if (!allNumbersFinite(v))
                return false;
        return true;
    default:
        return true;
    }
}

Result<std::string> encodePretty(const Json& document)
{
    if (!allNumbersFinite(document))
        return fail(kDomain, static_cast<int>(ErrorCode::encoding), "A number is not finite and cannot be encoded");
    // Indents by two spaces.
    return document.dump(2);
}

// Counts brackets outside strings and returns the deepest level, so {"a":[1,"]"]} gives 2. The
// count stops just past `limit`, and a closing bracket at depth 0 is ignored.
size_t nestingDepth(std::string_view text, size_t limit)
{
    size_t depth = 0;
    size_t deepest = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skips the escaped character, so \" does not end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            if (deepest > limit)
                break;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

Result<Json> parse(std::string_view text)
{
    if (nestingDepth(text, kMaxDepth) > kMaxDepth)
        return fail(kDomain, static_cast<int>(ErrorCode::invalidJson),
                    fmt::format("The data nests deeper than {} levels", kMaxDepth));
    // Passing false turns off exceptions: invalid text yields a discarded value instead of
    // throwing.
    Json doc = Json::parse(text, nullptr, false);
    if (doc.is_discarded())
        return fail(kDomain, static_cast<int>(ErrorCode::invalidJson), "The data is not valid JSON");
    return doc;
}

std::string formatDate(std::chrono::sys_seconds time)
{
    // Flooring to days keeps the time of day non-negative for times before 1970, where truncation
    // would go wrong.
    const auto days = std::chrono::floor<std::chrono::days>(time);
    const std::chrono::year_month_day ymd{days};
    const std::chrono::hh_mm_ss hms{time - days};
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(ymd.year()),
                       static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), hms.hours().count(),
                       hms.minutes().count(), hms.seconds().count());
}

std::optional<std::chrono::sys_seconds> parseDate(std::string_view s)
{
    // yyyy-mm-ddThh:mm:ss then Z or ±hh:mm
    const auto digits = [&](size_t pos, size_t n, int& out) {
        if (pos + n > s.size())
            return false;
        out = 0;
        for (size_t i = pos; i < pos + n; ++i) {
            if (s[i] < '0' || s[i] > '9')
                return false;
            out = out * 10 + (s[i] - '0');
        }
        return true;
    };
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    // Twenty characters is the shortest valid form (ending in "Z"), so every fixed index checked
    // here exists.
    if (s.size() < 20 || !digits(0, 4, y) || s[4] != '-' || !digits(5, 2, mo) || s[7] != '-' || !digits(8, 2, d) ||
        s[10] != 'T' || !digits(11, 2, h) || s[13] != ':' || !digits(14, 2, mi) || s[16] != ':' || !digits(17, 2, sec))
        return std::nullopt;
    int offsetMin = 0;
    const std::string_view zone = s.substr(19);
    if (zone == "Z") {
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        int oh = 0, om = 0;
        // Positions 20 and 23 are the hour and minute digits of the offset, just after its sign
        // and colon.
        if (!digits(20, 2, oh) || !digits(23, 2, om) || oh > 23 || om > 59)
            return std::nullopt;
        // The offset is subtracted below, so 12:00:00+02:00 becomes 10:00:00 UTC.
        offsetMin = (zone[0] == '+' ? 1 : -1) * (oh * 60 + om);
    } else {
        return std::nullopt; // a fractional second lands here too
    }
    const std::chrono::year_month_day ymd{std::chrono::year(y), std::chrono::month(static_cast<unsigned>(mo)),
                                          std::chrono::day(static_cast<unsigned>(d))};
    // ymd.ok() refuses days the month lacks. Second 60 is refused as well.
    if (!ymd.ok() || h > 23 || mi > 59 || sec > 59)
        return std::nullopt;
    const std::chrono::sys_seconds utc = std::chrono::sys_days(ymd) + std::chrono::hours(h) + std::chrono::minutes(mi) +
                                         std::chrono::seconds(sec) - std::chrono::minutes(offsetMin);
    const std::chrono::year_month_day utcDay{std::chrono::floor<std::chrono::days>(utc)};
    // An offset can move a time near either end of the range into year 0 or year 10000; those are
    // refused.
    if (utcDay.year() < std::chrono::year(1) || utcDay.year() > std::chrono::year(9999))
        return std::nullopt;
    return utc;
}

// Wraps any caught exception, DecodeError included, as a decoding Error in this domain.
Error decodingError(const std::exception& e)
{
    return Error{kDomain, static_cast<int>(ErrorCode::decoding),
                 fmt::format("The data could not be read: {}", e.what())};
}

} // namespace daderuz::base::json
