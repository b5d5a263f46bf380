#include "record/EventFiles.h"

#include "base/Files.h"
#include "base/Json.h"

namespace daderuz::record::eventfiles {

namespace {

using base::json::Json;

Json position(const base::Point& p)
{
    Json j = Json::object();
    j["x"] = p.x;
    j["y"] = p.y;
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

} // namespace

base::Result<std::string> encode(std::span<const TrackedMouseEvent> events)
{
    Json list = Json::array();
    for (const auto& e : events) {
        Json j = Json::object();
        j["cursorType"] = e.cursorType.rawValue();
        j["eventType"] = e.eventType;
        j["position"] = position(e.position);
        j["timestamp"] = e.timestamp;
        list.push_back(std::move(j));
    }
    return encodeList(list);
}

base::Result<std::string> encode(std::span<const TrackedKeyboardEvent> events)
{
    Json list = Json::array();
    for (const auto& e : events) {
        Json j = Json::object();
        j["characters"] = e.characters;
        j["isPressed"] = e.isPressed;
        j["keyCode"] = e.keyCode;
        j["position"] = position(e.position);
        j["timestamp"] = e.timestamp;
        list.push_back(std::move(j));
    }
    return encodeList(list);
}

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
