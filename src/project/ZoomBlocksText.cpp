#include "project/ZoomBlocksText.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <system_error>

namespace daderuz::project {

namespace {
namespace blocktext {

// A read position in the text; every reader advances it past what it read
// and answers false (or none) for what it does not take.
struct Reader {
    const char* at;
    const char* end;

    [[nodiscard]] bool atEnd() const { return at == end; }
    [[nodiscard]] char peek() const { return at < end ? *at : '\0'; }
    void skipSpace()
    {
        while (at < end && (*at == ' ' || *at == '\t' || *at == '\n' || *at == '\r'))
            ++at;
    }
    bool take(char c)
    {
        skipSpace();
        if (peek() != c)
            return false;
        ++at;
        return true;
    }
    bool takeWord(std::string_view word)
    {
        if (static_cast<std::size_t>(end - at) < word.size() || std::string_view(at, word.size()) != word)
            return false;
        at += word.size();
        return true;
    }
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A text of printable ASCII without escapes: what lies between its quotes.
std::optional<std::string_view> plainText(Reader& r)
{
    if (!r.take('"'))
        return std::nullopt;
    const char* start = r.at;
    for (; r.at < r.end; ++r.at) {
        const auto c = static_cast<unsigned char>(*r.at);
        if (c == '"') {
            const std::string_view text(start, static_cast<std::size_t>(r.at - start));
            ++r.at;
            return text;
        }
        if (c < 0x20 || c > 0x7E || c == '\\')
            return std::nullopt;
    }
    return std::nullopt;
}

// A JSON number as the JSON reader reads it: an integer it holds as one
// becomes that integer's double ("-0" is 0), any other number the nearest
// double; none beyond a double's range (the reader refuses those) or near
// zero below it (left to the reader).
std::optional<double> number(Reader& r)
{
    r.skipSpace();
    const char* start = r.at;
    const char* p = r.at;
    const auto digits = [&] {
        const char* from = p;
        while (p < r.end && isDigit(*p))
            ++p;
        return p > from;
    };
    if (p < r.end && *p == '-')
        ++p;
    if (p < r.end && *p == '0')
        ++p;
    else if (p == r.end || *p == '0' || !digits())
        return std::nullopt;
    bool integral = true;
    if (p < r.end && *p == '.') {
        integral = false;
        ++p;
        if (!digits())
            return std::nullopt;
    }
    if (p < r.end && (*p == 'e' || *p == 'E')) {
        integral = false;
        ++p;
        if (p < r.end && (*p == '+' || *p == '-'))
            ++p;
        if (!digits())
            return std::nullopt;
    }
    r.at = p;
    if (integral) {
        if (*start == '-') {
            std::int64_t v = 0;
            if (const auto [ptr, ec] = std::from_chars(start, p, v); ec == std::errc() && ptr == p)
                return static_cast<double>(v);
        } else {
            std::uint64_t v = 0;
            if (const auto [ptr, ec] = std::from_chars(start, p, v); ec == std::errc() && ptr == p)
                return static_cast<double>(v);
        }
    }
    double v = 0;
    if (const auto [ptr, ec] = std::from_chars(start, p, v); ec != std::errc() || ptr != p || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::optional<bool> boolean(Reader& r)
{
    r.skipSpace();
    if (r.takeWord("true"))
        return true;
    if (r.takeWord("false"))
        return false;
    return std::nullopt;
}

// Past a member value the block does not use: a number, a plain text, true,
// false or null.
bool skipScalar(Reader& r)
{
    r.skipSpace();
    switch (r.peek()) {
    case '"':
        return plainText(r).has_value();
    case 't':
    case 'f':
        return boolean(r).has_value();
    case 'n':
        return r.takeWord("null");
    default:
        return number(r).has_value();
    }
}

// One block object; none for any other form.
std::optional<TimelineZoomGroup> block(Reader& r)
{
    if (!r.take('{'))
        return std::nullopt;
    std::optional<double> start, end, zoom;
    std::optional<std::string_view> type, id;
    std::optional<bool> isDisabled, isManual;
    std::optional<base::Point> point;
    if (!r.take('}')) {
        do {
            const auto key = plainText(r);
            if (!key || !r.take(':'))
                return std::nullopt;
            bool read = true;
            if (*key == "start_time")
                read = (start = number(r)).has_value();
            else if (*key == "end_time")
                read = (end = number(r)).has_value();
            else if (*key == "zoom")
                read = (zoom = number(r)).has_value();
            else if (*key == "type")
                read = (type = plainText(r)).has_value();
            else if (*key == "id")
                read = (id = plainText(r)).has_value();
            else if (*key == "is_disabled")
                read = (isDisabled = boolean(r)).has_value();
            else if (*key == "is_manual")
                read = (isManual = boolean(r)).has_value();
            else if (*key == "scale_point") {
                r.skipSpace();
                point.reset();
                if (!r.takeWord("null")) {
                    const bool open = r.take('[');
                    const auto x = open ? number(r) : std::nullopt;
                    const auto y = x && r.take(',') ? number(r) : std::nullopt;
                    read = y && r.take(']');
                    if (read)
                        point = base::Point{*x, *y};
                }
            } else {
                read = skipScalar(r);
            }
            if (!read)
                return std::nullopt;
        } while (r.take(','));
        if (!r.take('}'))
            return std::nullopt;
    }
    if (!start || !end || !zoom || !type || !id || !isDisabled || !isManual)
        return std::nullopt;
    TimelineZoomGroup g;
    g.startTime = *start;
    g.endTime = *end;
    g.zoom = TimelineZoomGroup::storedZoom(*zoom);
    g.type = std::string(*type);
    g.id = std::string(*id);
    g.isDisabled = *isDisabled;
    g.isManual = *isManual;
    g.scalePoint = point;
    return g;
}

std::optional<std::vector<TimelineZoomGroup>> blockArray(Reader& r)
{
    if (!r.take('['))
        return std::nullopt;
    std::vector<TimelineZoomGroup> blocks;
    if (r.take(']'))
        return blocks;
    do {
        auto one = block(r);
        if (!one)
            return std::nullopt;
        blocks.push_back(std::move(*one));
    } while (r.take(','));
    if (!r.take(']'))
        return std::nullopt;
    return blocks;
}

// Past a value of any kind, without checking it (the JSON reader checks
// what is left): a text, a bracket and all it holds up to the one that
// closes it, or a number or word up to the next delimiter.
bool skipValue(Reader& r)
{
    r.skipSpace();
    if (r.atEnd())
        return false;
    if (const char first = *r.at; first != '{' && first != '[' && first != '"') {
        while (r.at < r.end && *r.at != ',' && *r.at != '}' && *r.at != ']' && *r.at != ' ' && *r.at != '\t'
               && *r.at != '\n' && *r.at != '\r')
            ++r.at;
        return true;
    }
    int depth = 0;
    while (r.at < r.end) {
        const char c = *r.at++;
        if (c == '"') {
            for (;;) {
                if (r.at == r.end)
                    return false;
                const char t = *r.at++;
                if (t == '"')
                    break;
                if (t == '\\' && r.at++ == r.end)
                    return false;
            }
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            --depth;
        }
        if (depth == 0)
            return true;
    }
    return false;
}

// The members of the object at the read position: `member` reads each
// value (its key given) and answers false to give up. Keys with escapes
// are not taken (one of them may spell a key looked for).
bool members(Reader& r, const std::function<bool(std::string_view key)>& member)
{
    if (!r.take('{'))
        return false;
    if (r.take('}'))
        return true;
    do {
        r.skipSpace();
        if (!r.take('"'))
            return false;
        const char* start = r.at;
        while (r.at < r.end && *r.at != '"' && *r.at != '\\')
            ++r.at;
        if (r.peek() != '"')
            return false;
        const std::string_view key(start, static_cast<std::size_t>(r.at - start));
        ++r.at;
        if (!r.take(':') || !member(key))
            return false;
    } while (r.take(','));
    return r.take('}');
}

} // namespace blocktext
} // namespace

std::optional<TextWithoutZoomBlocks> takeZoomBlocks(std::string_view description)
{
    using namespace blocktext;
    Reader r{description.data(), description.data() + description.size()};
    bool sawSettings = false;
    const char* arrayStart = nullptr;
    const char* arrayEnd = nullptr;
    std::optional<std::vector<TimelineZoomGroup>> blocks;
    const auto settingsMember = [&](std::string_view key) {
        if (key != "scenes")
            return skipValue(r);
        if (arrayStart)
            return false; // a repeated key: the reader keeps the last
        r.skipSpace();
        arrayStart = r.at;
        blocks = blockArray(r);
        arrayEnd = r.at;
        return blocks.has_value();
    };
    const auto topMember = [&](std::string_view key) {
        if (key != "scene_config")
            return skipValue(r);
        if (sawSettings)
            return false;
        sawSettings = true;
        return members(r, settingsMember);
    };
    if (!members(r, topMember) || !arrayStart)
        return std::nullopt;
    const auto offset = [&](const char* at) { return static_cast<std::size_t>(at - description.data()); };
    TextWithoutZoomBlocks out;
    out.rest.reserve(description.size() - offset(arrayEnd) + offset(arrayStart) + 2);
    out.rest.append(description.substr(0, offset(arrayStart)));
    out.rest.append("[]");
    out.rest.append(description.substr(offset(arrayEnd)));
    out.blocks = std::move(*blocks);
    return out;
}

} // namespace daderuz::project
