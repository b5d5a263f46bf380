/*
 * Reads the mouse and keyboard event files with a streaming JSON parser into time-sorted event
 * lists, merges them, and drives SceneCalculator to turn the mouse events into per-frame cursor
 * samples, their scene-space and spring-smoothed forms, the automatic zoom blocks and the camera
 * path. EventFileReader receives the parser's callbacks and tracks its depth in the
 * list-of-records layout, building one Record at a time and skipping bad ones; readEventFile wraps
 * it and sorts the result. The public steps share state through SceneEvents' lists: loadEvents
 * fills mouseEvent, fakeKeyboardEvents and mouseEvents, computeCursorPaths needs mouseEvent and
 * writes rawSampledPoints, and generateAutoZoomGroups needs both the merged list and
 * rawSampledPoints, so they must run in that order.
 */
#include "scene/SceneEvents.h"

#include "base/Files.h"
#include "scene/SceneCalculator.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <future>
#include <optional>
#include <string>

namespace daderuz::scene {

using project::MouseEvent;
using project::MouseEventType;
namespace key = project::eventfile;

namespace {

// Domain and code of the failure readEventFile returns when the parser stops, together with the
// file path and the reason.
constexpr const char* kDomain = "SceneEvents";
constexpr int kParseFailed = 1;
// A damaged file could hold a bad record per line; the log names the first
// few and counts the rest.
constexpr std::size_t kLoggedSkips = 10;

// A keyboard file yields only position and time stamp; key() maps its eventType and cursorType
// keys to ignored.
enum class FileKind { mouse, keyboard };

// Builds events straight from the parser's callbacks: an event file of an
// hour holds a few hundred thousand records, and a document tree of them
// would cost several times the parse itself.
class EventFileReader {
public:
    using json = nlohmann::json;
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    // `expected` only sizes the reservation; the list grows past it when the file holds more
    // records.
    EventFileReader(FileKind kind, const base::ProjectLogSink* log, std::size_t expected) : m_kind(kind), m_log(log)
    {
        m_events.reserve(expected);
    }

    // Parse callbacks.
    bool null() { return scalar(Value::other); }
    // A boolean or null is never a wanted value, so scalar() decides whether it skips a list
    // element, drops a record key or invalidates a coordinate.
    bool boolean(bool) { return scalar(Value::other); }
    // Integers become doubles, so a time stamp or coordinate written as 12 counts the same as
    // 12.0.
    bool number_integer(number_integer_t v) { return number(static_cast<double>(v)); }
    bool number_unsigned(number_unsigned_t v) { return number(static_cast<double>(v)); }
    bool number_float(number_float_t v, const string_t&) { return number(v); }
    bool string(string_t& v)
    {
        // Strings are kept only for eventType and cursorType at record depth; elsewhere they go
        // through scalar(), so a string coordinate invalidates the position and a string time
        // stamp counts as missing.
        if (m_skip > 0 || m_depth != kRecord)
            return scalar(Value::other);
        if (m_field == Field::eventType)
            m_record.eventType = v;
        else if (m_field == Field::cursorType)
            m_record.cursorType = v;
        else
            return scalar(Value::other);
        return true;
    }
    bool binary(binary_t&) { return scalar(Value::other); }
    bool key(string_t& k)
    {
        // Inside a skipped value keys are ignored, so a nested "timestamp" never overwrites the
        // record's own.
        if (m_skip > 0)
            return true;
        if (m_depth == kRecord) {
            const bool mouse = m_kind == FileKind::mouse;
            // In a keyboard file eventType and cursorType map to ignored, so their values are
            // dropped without touching the record.
            m_field = k == key::kPosition                ? Field::position
                      : k == key::kTimestamp             ? Field::timestamp
                      : mouse && k == key::kEventType    ? Field::eventType
                      : mouse && k == key::kCursorType   ? Field::cursorType
                                                         : Field::ignored;
        }
        else if (m_depth == kPosition)
            m_coordinate = k == key::kX ? Coordinate::x : k == key::kY ? Coordinate::y : Coordinate::ignored;
        return true;
    }
    // A list element starts a fresh Record, the position key's value enters position depth, any
    // other object is skipped whole, and an object at the top level ends the parse.
    bool start_object(std::size_t)
    {
        if (m_skip > 0) {
            ++m_skip;
            return true;
        }
        if (m_depth == kTop)
            return notAList();
        if (m_depth == kList) {
            // Clearing the record and the field keeps values of the previous element from leaking
            // into this one.
            m_record = {};
            m_field = Field::ignored;
            m_depth = kRecord;
            return true;
        }
        if (m_depth == kRecord && m_field == Field::position) {
            // A numeric or string position never sets this, so finishRecord rejects it.
            m_record.positionIsObject = true;
            m_coordinate = Coordinate::ignored;
            m_depth = kPosition;
            return true;
        }
        return startSkip();
    }
    bool end_object()
    {
        // m_skip counts nesting inside a skipped value, so only the close matching the one
        // startSkip saw brings reading back.
        if (m_skip > 0) {
            --m_skip;
            return true;
        }
        if (m_depth == kPosition) {
            m_depth = kRecord;
            m_field = Field::ignored;
        } else if (m_depth == kRecord) {
            m_depth = kList;
            // Each closed record is appended or counted as skipped before the next element opens.
            finishRecord();
        }
        return true;
    }
    bool start_array(std::size_t)
    {
        if (m_skip > 0) {
            ++m_skip;
            return true;
        }
        // Only the outermost array is accepted; an array as a list element is a skipped record,
        // and under a key it is a value of the wrong type.
        if (m_depth == kTop) {
            m_depth = kList;
            return true;
        }
        return startSkip();
    }
    bool end_array()
    {
        if (m_skip > 0) {
            --m_skip;
            return true;
        }
        // Every nested array is skipped, so an unskipped closing bracket can only be the top-level
        // list's.
        m_depth = kTop; // the end of the top-level list
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e)
    {
        // Returning false stops the parse and readEventFile turns m_error into a failure, so a
        // truncated file gives no events even after many good records.
        m_error = e.what();
        return false;
    }

    [[nodiscard]] const std::optional<std::string>& error() const { return m_error; }
    [[nodiscard]] std::vector<MouseEvent> takeEvents()
    {
        // With 25 skipped records skipRecord has logged the first 10 and this logs "Skipped 15
        // more"; it runs only when the parse succeeded.
        if (m_skipped > kLoggedSkips)
            PLOGE(m_log, "Skipped {} more {} event records", m_skipped - kLoggedSkips, kindName());
        return std::move(m_events);
    }

private:
    // Nesting levels: outside the list, in the list, in a record, in a record's position object.
    static constexpr int kTop = 0;
    static constexpr int kList = 1;
    static constexpr int kRecord = 2;
    static constexpr int kPosition = 3;

    enum class Field { ignored, position, eventType, timestamp, cursorType };
    enum class Coordinate { ignored, x, y };
    enum class Value { other };

    // Optional fields stay empty until their key is read with a value of the right type; a
    // repeated key keeps its last value, and a wrongly typed repeat empties it.
    struct Record {
        std::optional<double> x;
        std::optional<double> y;
        bool positionIsObject = false;
        // Once cleared by a non-number under x or y it stays cleared for the record, even if
        // another number follows.
        bool positionIsValid = true; // no coordinate of another type
        std::optional<double> timestamp;
        std::optional<std::string> eventType;
        std::optional<std::string> cursorType;
    };

    // A number is kept for timestamp at record depth and for x or y in position; under other
    // position keys it is ignored, and anywhere else it counts as the wrong type.
    bool number(double v)
    {
        if (m_skip > 0)
            return true;
        if (m_depth == kRecord && m_field == Field::timestamp) {
            m_record.timestamp = v;
            return true;
        }
        if (m_depth == kPosition) {
            if (m_coordinate == Coordinate::x)
                m_record.x = v;
            else if (m_coordinate == Coordinate::y)
                m_record.y = v;
            return true;
        }
        return scalar(Value::other);
    }

    // A value that is not what the current key needs (or an element of the
    // list that is not an object).
    bool scalar(Value)
    {
        // The outcome depends on depth: a list element is skipped, a record key's value counts as
        // missing, a coordinate invalidates the position, and values under other position keys are
        // ignored.
        if (m_skip > 0)
            return true;
        if (m_depth == kTop)
            return notAList();
        if (m_depth == kList) {
            skipRecord("not an object");
        } else if (m_depth == kRecord) {
            wrongType();
        } else if (m_depth == kPosition && m_coordinate != Coordinate::ignored) {
            m_record.positionIsValid = false;
        }
        return true;
    }

    // Handles an unwanted object or array as scalar() handles a value, then sets m_skip to 1 so
    // every callback up to its matching close is ignored.
    bool startSkip()
    {
        if (m_depth == kList)
            skipRecord("not an object");
        else if (m_depth == kRecord)
            wrongType();
        else if (m_depth == kPosition && m_coordinate != Coordinate::ignored)
            m_record.positionIsValid = false;
        m_skip = 1;
        return true;
    }

    // The current key's value has another type: the key counts as missing.
    void wrongType()
    {
        // Unknown keys map to Field::ignored, so extra keys of any type never reject a record.
        switch (m_field) {
        case Field::position:
            m_record.positionIsValid = false;
            break;
        case Field::eventType:
            m_record.eventType.reset();
            break;
        case Field::timestamp:
            m_record.timestamp.reset();
            break;
        case Field::cursorType:
            m_record.cursorType.reset();
            break;
        case Field::ignored:
            break;
        }
    }

    bool notAList()
    {
        // Returning false stops sax_parse; this message becomes the failure readEventFile returns.
        m_error = "the top level is not a list";
        return false;
    }

    const char* kindName() const { return m_kind == FileKind::mouse ? "mouse" : "keyboard"; }

    void skipRecord(const char* why)
    {
        // m_index advances once per list element, accepted or skipped, so the logged number is the
        // element's position in the file, counting from 0.
        if (++m_skipped <= kLoggedSkips)
            PLOGE(m_log, "Skipped {} event record {}: {}", kindName(), m_index, why);
        ++m_index;
    }

    void finishRecord()
    {
        Record& r = m_record;
        // Position must be an object with numeric x and y and no wrongly typed coordinate; {"x":
        // 3} alone or {"x": 3, "y": "4"} rejects the record.
        const bool hasPosition = r.positionIsObject && r.positionIsValid && r.x && r.y;
        if (!hasPosition)
            return skipRecord("no valid \"position\"");
        if (m_kind == FileKind::keyboard) {
            if (!r.timestamp)
                return skipRecord("no valid \"timestamp\"");
            // Keyboard records become keyDown events at their recorded position with cursor
            // "other".
            m_events.push_back({{*r.x, *r.y}, *r.timestamp, MouseEventType::keyDown, "other"});
            ++m_index;
            return;
        }
        if (!r.eventType)
            return skipRecord("no valid \"eventType\"");
        const auto type = project::mouseEventTypeFromRawValue(*r.eventType);
        // The type is checked before timestamp and cursorType, so an unknown type yields the
        // placeholder even when those keys are missing; its time 0 sorts it before any positive
        // time stamp.
        if (!type) {
            PLOGE(m_log, "Invalid event type: {}", *r.eventType);
            m_events.push_back({{0, 0}, 0, MouseEventType::other, "default"});
            ++m_index;
            return;
        }
        if (!r.timestamp)
            return skipRecord("no valid \"timestamp\"");
        if (!r.cursorType)
            return skipRecord("no valid \"cursorType\"");
        // The cursor name can be moved out, as the record is reset when the next element opens.
        m_events.push_back({{*r.x, *r.y}, *r.timestamp, *type, std::move(*r.cursorType)});
        ++m_index;
    }

    FileKind m_kind;
    const base::ProjectLogSink* m_log;
    std::vector<MouseEvent> m_events;
    std::optional<std::string> m_error;
    int m_depth = kTop;
    int m_skip = 0; // depth inside a value being skipped
    Field m_field = Field::ignored;
    Coordinate m_coordinate = Coordinate::ignored;
    Record m_record;
    std::size_t m_index = 0;
    std::size_t m_skipped = 0;
};

void sortByTime(std::vector<MouseEvent>& events)
{
    const auto earlier = [](const MouseEvent& a, const MouseEvent& b) { return a.timestamp < b.timestamp; };
    // Files written in order pass the linear is_sorted check and skip the sort; stable_sort keeps
    // file order among equal time stamps.
    if (!std::is_sorted(events.begin(), events.end(), earlier))
        std::stable_sort(events.begin(), events.end(), earlier);
}

base::Result<std::vector<MouseEvent>> readEventFile(const std::filesystem::path& file, FileKind kind,
                                                    const base::ProjectLogSink* log)
{
    // readFile gets the event-file size limit; its error is passed on unchanged.
    auto bytes = base::files::readFile(file, base::files::kMaxEventFileBytes);
    if (!bytes)
        return std::unexpected(bytes.error());
    // A record takes about a hundred bytes.
    EventFileReader reader(kind, log, bytes->size() / 96);
    // The return value is not used; failure is read from reader.error(), which parse_error and
    // notAList set.
    nlohmann::json::sax_parse(*bytes, &reader);
    if (reader.error())
        return base::fail(kDomain, kParseFailed, fmt::format("{}: {}", file.string(), *reader.error()));
    auto events = reader.takeEvents();
    sortByTime(events);
    return events;
}

} // namespace

// Mouse records need position, timestamp, eventType and cursorType; keyboard records need only
// position and timestamp.
base::Result<std::vector<MouseEvent>> SceneEvents::readMouseEvents(const std::filesystem::path& file,
                                                                   const base::ProjectLogSink* log)
{
    return readEventFile(file, FileKind::mouse, log);
}

base::Result<std::vector<MouseEvent>> SceneEvents::readKeyboardEvents(const std::filesystem::path& file,
                                                                      const base::ProjectLogSink* log)
{
    return readEventFile(file, FileKind::keyboard, log);
}

std::filesystem::path SceneEvents::mouseDataFile(const project::VideoConfig& videoConfig)
{
    const auto& paths = videoConfig.filePaths();
    // A location set in FilePaths wins; otherwise the standard name in the project directory is
    // used, whether or not that file exists.
    return paths.mouseDataURL().value_or(paths.projectDirectory() / kMouseFileName);
}

std::filesystem::path SceneEvents::keyboardDataFile(const project::VideoConfig& videoConfig)
{
    const auto& paths = videoConfig.filePaths();
    return paths.keyboardDataURL().value_or(paths.projectDirectory() / kKeyboardFileName);
}

void SceneEvents::loadEvents(const project::VideoConfig& videoConfig, const base::ProjectLogSink* log)
{
    loadEvents(mouseDataFile(videoConfig), keyboardDataFile(videoConfig), log);
}

void SceneEvents::computeCursorPaths(const project::VideoConfig& videoConfig)
{
    const project::VideoResolution output = videoConfig.resolution();
    computeCursorPaths(videoConfig.inputWidth(), videoConfig.inputHeight(), output.width, output.height,
                       videoConfig.renderFps(), videoConfig.duration());
}

void SceneEvents::generateAutoZoomGroups(const project::VideoConfig& videoConfig)
{
    generateAutoZoomGroups(videoConfig.inputWidth(), videoConfig.inputHeight(), videoConfig.renderFps(),
                           videoConfig.duration());
}

void SceneEvents::loadEvents(const std::filesystem::path& mouseFile, const std::filesystem::path& keyboardFile,
                             const base::ProjectLogSink* log)
{
    // A failed read leaves mouseEvent as it was, and the merge below then uses that old list.
    if (auto events = readMouseEvents(mouseFile, log))
        mouseEvent = std::move(*events);
    else
        PLOGE(log, "Failed to load mouse data: {}", events.error().message);
    // Both files fail with the same line.
    if (auto events = readKeyboardEvents(keyboardFile, log))
        fakeKeyboardEvents = std::move(*events);
    else
        PLOGE(log, "Failed to load mouse data: {}", events.error().message);

    // The merged list is rebuilt each time; std::merge needs both inputs sorted by time stamp,
    // which readEventFile's sort provides and which lists set from outside must keep.
    mouseEvents.clear();
    mouseEvents.reserve(mouseEvent.size() + fakeKeyboardEvents.size());
    // std::merge takes from the first range on ties: mouse events first.
    std::merge(mouseEvent.begin(), mouseEvent.end(), fakeKeyboardEvents.begin(), fakeKeyboardEvents.end(),
               std::back_inserter(mouseEvents),
               [](const MouseEvent& a, const MouseEvent& b) { return a.timestamp < b.timestamp; });
}

void SceneEvents::computeCursorPaths(double inputWidth, double inputHeight, double outputWidth, double outputHeight,
                                     double renderFps, double duration)
{
    if (mouseEvent.empty())
        return; // keyboard events never move the cursor
    // The frame count is duration times rate: 60 s at 30 fps asks for 1800 samples.
    rawSampledPoints = SceneCalculator::sampleCursorPath(mouseEvent, duration * renderFps, renderFps);
    // Scene height is 1, so the width is the output aspect: 1920 x 1080 gives about 1.778 units.
    const auto sceneWidth = static_cast<float>(outputWidth / outputHeight);
    // The sampled and the smoothed scene positions on two threads, the
    // smoothed ones without a list in between: an hour holds 216,000 samples,
    // and writing each list (fresh memory, a page fault every few dozen
    // entries) costs more than its arithmetic. The values are those of
    // normalizePoints, animate and normalizeSmoothedPoints.
    auto sampled = std::async([&] {
        // The task only reads rawSampledPoints and captured sizes, which the loop below also only
        // reads, so both may run at once; the reference captures stay valid because get() is
        // called before return.
        return SceneCalculator::normalizePoints(rawSampledPoints, inputWidth, inputHeight, outputWidth, outputHeight,
                                                sceneWidth, 1.0f);
    });
    springPositions.clear();
    springPositions.reserve(rawSampledPoints.size());
    // The follower carries spring state from call to call, so samples must be fed in frame order.
    SpringAnimation::Follower follower(kCursorStiffness, kCursorDamping, kCursorMass);
    for (const project::PointTS& sample : rawSampledPoints)
        springPositions.push_back(SceneCalculator::normalizePoint(follower.next(sample), inputWidth, inputHeight,
                                                                  outputWidth, outputHeight, sceneWidth, 1.0f));
    // get() waits for the task, so sampledPositions is complete when the function returns.
    sampledPositions = sampled.get();
    // Read only after the last sample has passed through the follower.
    mouseVelocity = follower.velocity();
}

void SceneEvents::generateAutoZoomGroups(double inputWidth, double inputHeight, double renderFps, double duration)
{
    // The path at rest is written while the blocks are found.
    auto atRest = std::async([this] { return zeroCameraPath(rawSampledPoints); });
    // Uses the merged list, so key presses count as activity alongside mouse presses and drags.
    const auto segments =
        SceneCalculator::activitySegments(mouseEvents, rawSampledPoints, SceneCalculator::kActivityGap, renderFps);
    const auto zooms = SceneCalculator::segmentZooms(segments.frameRanges, SceneCalculator::kAutomaticZoom);
    const auto moves =
        SceneCalculator::cameraMoves(rawSampledPoints, segments.frameRanges, zooms, inputWidth, inputHeight);
    scenes = SceneCalculator::zoomGroups(rawSampledPoints, segments.frameRanges, zooms, duration);
    // The path at rest gives cameraMoveData one entry per sample; cameraPath changes nothing for a
    // start index outside the cache, so an empty cache would stay empty.
    cameraMoveData = atRest.get();
    // Start index 0 computes the whole path from the first frame.
    SceneCalculator::cameraPath(moves, rawSampledPoints, cameraMoveData, 0, inputWidth, inputHeight);
}

std::vector<project::PointTSWithVelocity> SceneEvents::zeroCameraPath(const std::vector<project::PointTS>& samples)
{
    std::vector<project::PointTSWithVelocity> path;
    path.reserve(samples.size());
    for (const project::PointTS& s : samples)
        path.push_back({0, 0, 0, 0, s.cursorName, s.timestamp, s.isPressed});
    return path;
}

} // namespace daderuz::scene
