#include "record/EventFiles.h"

#include "base/Files.h"
#include "base/Json.h"

namespace daderuz::record::eventfiles {

namespace {

using base::json::Json;
namespace key = project::eventfile;

Json position(const base::Point& p)
{
    Json j = Json::object();
    j[key::kX] = p.x;
    j[key::kY] = p.y;
    return j;
}

base::Result<std::string> encodeList(const Json& list)
{
    try {
        return base::json::encodePretty(list);
    } catch (const std::exception& e) { // text that is not UTF-8
        return base::fail(base::json::kDomain, static_cast<int>(base::json::ErrorCode::encoding), e.what());
    }
}

Json toJson(const TrackedMouseEvent& e)
{
    Json j = Json::object();
    j[key::kCursorType] = e.cursorType.rawValue();
    j[key::kEventType] = project::rawValue(e.eventType);
    j[key::kPosition] = position(e.position);
    j[key::kTimestamp] = e.timestamp;
    return j;
}

Json toJson(const TrackedKeyboardEvent& e)
{
    Json j = Json::object();
    j[key::kCharacters] = e.characters;
    j[key::kIsPressed] = e.isPressed;
    j[key::kKeyCode] = e.keyCode;
    j[key::kPosition] = position(e.position);
    j[key::kTimestamp] = e.timestamp;
    return j;
}

// One list element, indented as the pretty-printed list holds it.
template <class Event>
base::Result<std::string> element(const Event& event)
{
    auto text = encodeList(toJson(event));
    if (!text)
        return text;
    std::string out = "  ";
    out.reserve(text->size() + text->size() / 8);
    for (const char c : *text) {
        out += c;
        if (c == '\n')
            out += "  ";
    }
    return out;
}

template <class Event>
base::Result<std::string> encodeAll(std::span<const Event> events)
{
    EventFileText<Event> text;
    text.append(events);
    return text.text();
}

} // namespace

base::Result<std::string> encodeElement(const TrackedMouseEvent& event) { return element(event); }
base::Result<std::string> encodeElement(const TrackedKeyboardEvent& event) { return element(event); }

base::Result<std::string> encode(std::span<const TrackedMouseEvent> events) { return encodeAll(events); }
base::Result<std::string> encode(std::span<const TrackedKeyboardEvent> events) { return encodeAll(events); }

namespace {
template <class Event>
base::VoidResult write(const std::filesystem::path& file, std::span<const Event> events)
{
    auto text = encode(events);
    if (!text)
        return std::unexpected(text.error());
    return base::files::writeFileAtomically(file, *text);
}
} // namespace

base::VoidResult writeMouseEvents(const std::filesystem::path& folder, std::span<const TrackedMouseEvent> events)
{
    return write(folder / kMouseFile, events);
}

base::VoidResult writeKeyboardEvents(const std::filesystem::path& folder,
                                     std::span<const TrackedKeyboardEvent> events)
{
    return write(folder / kKeyboardFile, events);
}

} // namespace daderuz::record::eventfiles
