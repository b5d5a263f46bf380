#include "project/DescriptionText.h"

#include <fmt/format.h>
#include <simdjson.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <regex>

namespace daderuz::project {

namespace {

namespace od = simdjson::ondemand;
namespace json = base::json;
using Json = json::Json;

// Nesting deeper than json::kMaxDepth: refused, as the reader and the code
// that walks a document recurse.
struct TooDeep {};

void enter(std::size_t depth)
{
    if (depth > json::kMaxDepth)
        throw TooDeep{};
}

[[noreturn]] void notJson() { throw simdjson::simdjson_error(simdjson::INCORRECT_TYPE); }

// simdjson 3.0 (Debian 12's) differs from the JSON library's parser, which
// read descriptions before, over two kinds of rare numbers: it gives some
// numbers of more than 19 digits a wrong value (a zero integer part and a
// long fraction overflow its digit sum: its issue 2093, mended in 3.6.3),
// and it refuses a number whose exponent runs past 18 digits ("1e-" and 30
// digits is 0 to the C library). Those numbers take their value from the C
// library in the "C" locale, as that parser's did, and one beyond the
// double's range is refused, as there; what simdjson refuses is a number
// only when it is spelled as JSON spells numbers.
double cNumber(std::string_view token)
{
    static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", locale_t{});
    const std::string text(token);
    const double d = strtod_l(text.c_str(), nullptr, cLocale);
    if (std::isinf(d))
        throw simdjson::simdjson_error(simdjson::NUMBER_ERROR);
    return d;
}

bool hasManyDigits(std::string_view token)
{
    if (token.size() <= 19)
        return false;
    const auto mantissa = token.substr(0, token.find_first_of("eE"));
    return std::ranges::count_if(mantissa, [](char c) { return c >= '0' && c <= '9'; }) > 19;
}

// A number's text as simdjson delimits it: up to the space or mark after it.
std::string_view numberText(od::value& v)
{
    std::string_view token = v.raw_json_token();
    return token.substr(0, token.find_last_not_of(" \t\n\r") + 1);
}

double refusedNumber(std::string_view token)
{
    static const std::regex kJsonNumber(R"(-?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?)");
    if (!std::regex_match(token.begin(), token.end(), kJsonNumber))
        throw simdjson::simdjson_error(simdjson::NUMBER_ERROR);
    return cNumber(token);
}

// A number as the JSON library's parser reads it: an integer that fits 64
// bits as that integer ("-0" as 0), every other number as the nearest double
// (beyond the double's range, the reader refuses it).
template <class F>
auto withNumber(od::value& v, F&& take)
{
    const std::string_view token = numberText(v);
    od::number_type type{};
    if (v.get_number_type().get(type) != simdjson::SUCCESS)
        type = od::number_type::floating_point_number; // said by get_double below
    switch (type) {
    case od::number_type::signed_integer:
    case od::number_type::unsigned_integer:
        if (token.starts_with('-')) {
            std::int64_t i = 0;
            if (v.get_int64().get(i) == simdjson::SUCCESS)
                return take(i);
        } else {
            std::uint64_t u = 0;
            if (v.get_uint64().get(u) == simdjson::SUCCESS)
                return take(u);
        }
        break;
    default:
        break;
    }
    double d = 0;
    if (const auto error = v.get_double().get(d); error == simdjson::NUMBER_ERROR)
        return take(refusedNumber(token));
    else if (error)
        throw simdjson::simdjson_error(error);
    return take(hasManyDigits(token) ? cNumber(token) : d);
}

// A number as a double, as withNumber gives it, for the blocks: simdjson's
// double is the nearest to the text, which is also the double nearest to an
// integer the JSON library's parser kept as one, but for "-0".
double number(od::value& v)
{
    double d = 0;
    const auto error = v.get_double().get(d);
    const std::string_view token = numberText(v);
    if (error == simdjson::NUMBER_ERROR)
        return refusedNumber(token);
    if (error)
        throw simdjson::simdjson_error(error);
    if (d == 0 && std::signbit(d) && token.find_first_of(".eE") == std::string_view::npos)
        return 0.0; // the integer 0
    return hasManyDigits(token) ? cNumber(token) : d;
}

// Every part of `v` read (and so checked), nothing kept.
void check(od::value v, std::size_t depth)
{
    switch (v.type().value()) {
    case od::json_type::object:
        enter(depth);
        for (auto field : v.get_object()) {
            auto& f = field;
            (void)f.unescaped_key().value();
            check(f.value().value(), depth + 1);
        }
        break;
    case od::json_type::array:
        enter(depth);
        for (auto element : v.get_array())
            check(element.value(), depth + 1);
        break;
    case od::json_type::number:
        (void)number(v);
        break;
    case od::json_type::string:
        (void)v.get_string().value();
        break;
    case od::json_type::boolean:
        (void)v.get_bool().value();
        break;
    case od::json_type::null:
        if (!v.is_null().value())
            notJson();
        break;
    }
}

// `v` as a JSON value; `depth` is its nesting when it is an array or object.
Json value(od::value v, std::size_t depth)
{
    switch (v.type().value()) {
    case od::json_type::object: {
        enter(depth);
        Json out = Json::object();
        for (auto field : v.get_object()) {
            auto& f = field;
            std::string key(f.unescaped_key().value());
            out[std::move(key)] = value(f.value().value(), depth + 1); // a repeated key: the last value, the first place
        }
        return out;
    }
    case od::json_type::array: {
        enter(depth);
        Json out = Json::array();
        for (auto element : v.get_array())
            out.push_back(value(element.value(), depth + 1));
        return out;
    }
    case od::json_type::number:
        return withNumber(v, [](auto n) { return Json(n); });
    case od::json_type::string:
        return Json(std::string(v.get_string().value()));
    case od::json_type::boolean:
        return Json(v.get_bool().value());
    case od::json_type::null:
        if (!v.is_null().value())
            notJson();
        return Json(nullptr);
    }
    notJson();
}

// ---- one zoom block, read by its field rows ----

// A value's JSON type, as the messages name it.
enum class Kind : std::uint8_t { absent, null, boolean, number, string, array, object };

Kind kindOf(od::value& v)
{
    switch (v.type().value()) {
    case od::json_type::object:
        return Kind::object;
    case od::json_type::array:
        return Kind::array;
    case od::json_type::number:
        return Kind::number;
    case od::json_type::string:
        return Kind::string;
    case od::json_type::boolean:
        return Kind::boolean;
    case od::json_type::null:
        return Kind::null;
    }
    notJson();
}

const char* nameOf(Kind kind)
{
    static constexpr std::array<const char*, 7> kNames{"absent", "null", "boolean", "number",
                                                       "string", "array", "object"};
    return kNames[static_cast<std::size_t>(kind)];
}

// What a field's value must be, by the row's type.
template <class T>
constexpr Kind kExpected = std::is_same_v<T, bool>              ? Kind::boolean
                           : std::is_same_v<T, std::string>     ? Kind::string
                           : std::is_floating_point_v<T>        ? Kind::number
                                                                : Kind::array; // the fixed point [x, y]

// The fixed point's array as read: how many elements, and the first two's
// types.
struct PointRead {
    std::size_t count = 0;
    std::array<Kind, 2> kinds{};
};

// Reads a field's value into `out` when it has the field's JSON type, and
// checks it whatever it holds; gives its type.
Kind take(od::value v, double& out, PointRead&, std::size_t depth)
{
    const Kind kind = kindOf(v);
    if (kind == Kind::number)
        out = number(v);
    else
        check(v, depth);
    return kind;
}
Kind take(od::value v, float& out, PointRead& point, std::size_t depth)
{
    double d = 0;
    const Kind kind = take(v, d, point, depth);
    if (kind == Kind::number)
        out = TimelineZoomGroup::storedZoom(d);
    return kind;
}
Kind take(od::value v, std::string& out, PointRead&, std::size_t depth)
{
    const Kind kind = kindOf(v);
    if (kind == Kind::string)
        out.assign(v.get_string().value());
    else
        check(v, depth);
    return kind;
}
Kind take(od::value v, bool& out, PointRead&, std::size_t depth)
{
    const Kind kind = kindOf(v);
    if (kind == Kind::boolean)
        out = v.get_bool().value();
    else
        check(v, depth);
    return kind;
}
Kind take(od::value v, std::optional<base::Point>& out, PointRead& point, std::size_t depth)
{
    out.reset();
    point = {};
    const Kind kind = kindOf(v);
    if (kind != Kind::array) {
        check(v, depth);
        return kind;
    }
    enter(depth);
    std::array<double, 2> xy{};
    for (auto element : v.get_array()) {
        od::value e = element.value();
        if (point.count < 2) {
            point.kinds[point.count] = kindOf(e);
            if (point.kinds[point.count] == Kind::number) {
                xy[point.count] = number(e);
                ++point.count;
                continue;
            }
        }
        check(e, depth + 1);
        ++point.count;
    }
    if (point.count == 2 && point.kinds[0] == Kind::number && point.kinds[1] == Kind::number)
        out = base::Point{xy[0], xy[1]};
    return kind;
}

// Why a field read as `kind` is not what its row needs, or none.
template <class T>
std::optional<std::string> problem(Kind kind, SettingPresence presence, const PointRead& point)
{
    if (kind == Kind::absent)
        return presence == SettingPresence::required ? std::optional<std::string>("required key is missing")
                                                     : std::nullopt;
    if (kind == Kind::null && presence != SettingPresence::required)
        return std::nullopt;
    if (kind != kExpected<T>)
        return fmt::format("expected {}, found {}",
                           kExpected<T> == Kind::array ? "an array [x, y]" : nameOf(kExpected<T>), nameOf(kind));
    if constexpr (kExpected<T> == Kind::array) {
        if (point.count != 2)
            return fmt::format("must hold two numbers, but holds {}", point.count);
        for (Kind k : point.kinds)
            if (k != Kind::number)
                return fmt::format("expected a number, found {}", nameOf(k));
    }
    return std::nullopt;
}

enum class BlockField : std::uint8_t {
#define DADERUZ_BLOCK_FIELD_NAME(name, ...) name,
    DADERUZ_ZOOM_BLOCK_FIELDS(DADERUZ_BLOCK_FIELD_NAME)
#undef DADERUZ_BLOCK_FIELD_NAME
};
constexpr std::string_view kBlockKeys[] = {
#define DADERUZ_BLOCK_FIELD_KEY(name, Type, key, ...) key,
    DADERUZ_ZOOM_BLOCK_FIELDS(DADERUZ_BLOCK_FIELD_KEY)
#undef DADERUZ_BLOCK_FIELD_KEY
};
constexpr std::size_t kBlockFieldCount = std::size(kBlockKeys);

// Reads one element of "scenes" into `block`; gives why it is no block, or
// none.
std::optional<std::string> readBlock(od::value v, TimelineZoomGroup& block, std::size_t depth)
{
    const Kind kind = kindOf(v);
    if (kind != Kind::object) {
        check(v, depth);
        return fmt::format("expected an object, found {}", nameOf(kind));
    }
    enter(depth);
    std::array<Kind, kBlockFieldCount> kinds{}; // all absent
    PointRead point;
    for (auto result : v.get_object()) {
        od::field f;
        if (const auto error = std::move(result).get(f))
            throw simdjson::simdjson_error(error);
        // A key written without escapes is its text; any other is unescaped
        // (and so checked).
        const od::raw_json_string raw = f.key();
        auto row = std::ranges::find_if(kBlockKeys, [&](std::string_view key) { return raw.unsafe_is_equal(key); });
        if (row == std::end(kBlockKeys))
            row = std::ranges::find(kBlockKeys, f.unescaped_key().value());
        if (row == std::end(kBlockKeys)) {
            check(f.value(), depth + 1);
            continue;
        }
        const auto at = static_cast<std::size_t>(row - std::begin(kBlockKeys));
        switch (static_cast<BlockField>(at)) {
#define DADERUZ_TAKE_BLOCK_FIELD(name, ...)                             \
    case BlockField::name:                                              \
        kinds[at] = take(f.value(), block.name, point, depth + 1);         \
        break;
            DADERUZ_ZOOM_BLOCK_FIELDS(DADERUZ_TAKE_BLOCK_FIELD)
#undef DADERUZ_TAKE_BLOCK_FIELD
        }
    }
#define DADERUZ_CHECK_BLOCK_FIELD(name, Type, key, presence, ...)                                          \
    if (auto why = problem<Type>(kinds[static_cast<std::size_t>(BlockField::name)],                         \
                                 SettingPresence::presence, point))                                         \
        return fmt::format("\"{}\": {}", key, *why);
    DADERUZ_ZOOM_BLOCK_FIELDS(DADERUZ_CHECK_BLOCK_FIELD)
#undef DADERUZ_CHECK_BLOCK_FIELD
    return std::nullopt;
}

TakenZoomBlocks takeBlocks(od::value v, std::size_t depth)
{
    enter(depth);
    TakenZoomBlocks taken;
    for (auto element : v.get_array()) {
        TimelineZoomGroup& block = taken.blocks.emplace_back();
        if (auto why = readBlock(element.value(), block, depth + 1); why && !taken.unreadable)
            taken.unreadable = fmt::format("\"scenes\": block {}: {}", taken.blocks.size() - 1, *why);
    }
    return taken;
}

// An object's members; the value of the key `taken`, when of `type`, is
// read by `take` (the last one counts, as for any repeated key) and stands
// as what `take` gives.
template <class Take>
Json membersTaking(od::object object, std::size_t depth, std::string_view taken, od::json_type type,
                   std::optional<TakenZoomBlocks>& scenes, Take&& take)
{
    enter(depth);
    Json out = Json::object();
    for (auto field : object) {
        std::string key(field.unescaped_key().value());
        od::value v = field.value().value();
        if (key == taken) {
            scenes.reset();
            if (v.type().value() == type) {
                out[std::move(key)] = take(v);
                continue;
            }
        }
        out[std::move(key)] = value(v, depth + 1);
    }
    return out;
}

// A "scenes" array among an object's members is taken as blocks and left as
// an empty array.
Json takingBlocks(od::object object, std::size_t depth, std::optional<TakenZoomBlocks>& scenes)
{
    return membersTaking(object, depth, "scenes", od::json_type::array, scenes, [&](od::value& v) {
        scenes = takeBlocks(v, depth + 1);
        return Json::array();
    });
}

// A description's top level: its "scene_config" object's blocks are taken.
Json description(od::object object, std::optional<TakenZoomBlocks>& scenes)
{
    return membersTaking(object, 1, "scene_config", od::json_type::object, scenes,
                         [&](od::value& v) { return takingBlocks(v.get_object(), 2, scenes); });
}

// Nothing but space after the document's value.
void checkEnd(od::document& doc)
{
    if (doc.current_location().error() != simdjson::OUT_OF_BOUNDS)
        throw simdjson::simdjson_error(simdjson::TRAILING_CONTENT);
}

// A top level that is not an object, read whole (it is refused as a
// description, by its type).
Json otherRoot(od::document& doc, std::string_view text)
{
    if (doc.type().value() == od::json_type::array) {
        Json out = Json::array();
        for (auto element : doc.get_array())
            out.push_back(value(element.value(), 2));
        checkEnd(doc);
        return out;
    }
    // simdjson 3.0 checks a value alone at the top level less than one in an
    // array ("falsee" and "\"a\"x" pass): it is read as the one element of
    // an array.
    const simdjson::padded_string padded("[" + std::string(text) + "]");
    od::parser parser;
    od::document wrapped = parser.iterate(padded);
    Json out = Json::array();
    for (auto element : wrapped.get_array())
        out.push_back(value(element.value(), 2));
    checkEnd(wrapped);
    if (out.size() != 1)
        throw simdjson::simdjson_error(simdjson::TAPE_ERROR);
    return out[0];
}

base::Error invalid(const std::string& why)
{
    return base::Error{json::kDomain, static_cast<int>(json::ErrorCode::invalidJson), why};
}

// As the JSON library's own parser, which read descriptions before: a
// byte-order mark at the start is skipped, and a NUL byte ends the text.
std::string_view described(std::string_view text)
{
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    return text.substr(0, text.find('\0'));
}

// `text` followed by at least kPadding readable bytes.
base::Result<DescriptionText> readPadded(std::string_view text, DescriptionText::BlocksAt blocksAt)
{
    static_assert(DescriptionText::kPadding >= simdjson::SIMDJSON_PADDING);
    try {
        // Kept between reads: its buffers (as large as the largest text read
        // on this thread) are used again instead of being mapped afresh.
        thread_local od::parser parser;
        od::document doc =
            parser.iterate(simdjson::padded_string_view(text.data(), text.size(), text.size() + DescriptionText::kPadding));
        DescriptionText out;
        if (doc.type().value() == od::json_type::object) {
            enter(1);
            out.document = blocksAt == DescriptionText::BlocksAt::description
                               ? description(doc.get_object(), out.scenes)
                               : takingBlocks(doc.get_object(), 1, out.scenes);
            checkEnd(doc);
        } else {
            out.document = otherRoot(doc, text);
        }
        return out;
    } catch (const simdjson::simdjson_error& e) {
        return std::unexpected(invalid(fmt::format("The data is not valid JSON: {}", e.what())));
    } catch (const TooDeep&) {
        return std::unexpected(invalid(fmt::format("The data nests deeper than {} levels", json::kMaxDepth)));
    }
}

} // namespace

base::Result<DescriptionText> DescriptionText::read(std::string_view text, BlocksAt blocksAt)
{
    const simdjson::padded_string padded(described(text));
    return readPadded(padded, blocksAt);
}

base::Result<DescriptionText> DescriptionText::readInPlace(std::string& text, BlocksAt blocksAt)
{
    struct Restored {
        std::string& text;
        std::size_t size;
        ~Restored() { text.resize(size); }
    } restored{text, text.size()};
    text.append(kPadding, '\0');
    return readPadded(described(std::string_view(text.data(), restored.size)), blocksAt);
}

} // namespace daderuz::project
