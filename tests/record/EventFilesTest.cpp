/*
 * Tests how tracked mouse and keyboard events are encoded as JSON. The expected output sorts keys
 * ascending, indents by two spaces and writes coordinates as decimals. An empty list writes "[]".
 * A non-finite number fails the encoding and leaves a file written earlier unchanged. Built one
 * record at a time, EventFileText must match a whole-list encode after every append.
 */
#include "record/EventFiles.h"

#include "base/Files.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

using namespace daderuz;
using record::TrackedKeyboardEvent;
using record::TrackedMouseEvent;

TEST(EventFiles, RecordsListTheirKeysInAscendingOrder)
{
    // The integer position 100 is expected to appear as 100.0, and the keys cursorType, eventType,
    // position and timestamp appear in alphabetical order.
    const TrackedMouseEvent mouse{1.5, {100, 100}, project::MouseEventType::leftMouseDown, project::CursorType::custom("c_2041")};
    EXPECT_EQ(*record::eventfiles::encode(std::span(&mouse, 1)),
              "[\n  {\n    \"cursorType\": \"c_2041\",\n    \"eventType\": \"leftMouseDown\",\n"
              "    \"position\": {\n      \"x\": 100.0,\n      \"y\": 100.0\n    },\n    \"timestamp\": 1.5\n  }\n]");
    const TrackedKeyboardEvent key{0.25, 38, "a", true, {12, 34.5}};
    EXPECT_EQ(*record::eventfiles::encode(std::span(&key, 1)),
              "[\n  {\n    \"characters\": \"a\",\n    \"isPressed\": true,\n    \"keyCode\": 38,\n"
              "    \"position\": {\n      \"x\": 12.0,\n      \"y\": 34.5\n    },\n    \"timestamp\": 0.25\n  }\n]");
}

TEST(EventFiles, NoRecordsGiveAnEmptyArrayAndANonFiniteNumberWritesNothing)
{
    QTemporaryDir dir;
    const std::filesystem::path folder = dir.path().toStdString();
    ASSERT_TRUE(record::eventfiles::writeKeyboardEvents(folder, {}));
    EXPECT_EQ(*base::files::readFile(folder / record::eventfiles::kKeyboardFile), "[]");

    // First writes "[]" so that the failing write below has an earlier file to leave alone.
    ASSERT_TRUE(record::eventfiles::writeMouseEvents(folder, {}));
    const TrackedMouseEvent bad{NAN, {1, 2}, project::MouseEventType::mouseMoved, {}};
    // The NaN timestamp makes the encode fail, and the write reports false.
    EXPECT_FALSE(record::eventfiles::writeMouseEvents(folder, std::span(&bad, 1)));
    EXPECT_EQ(*base::files::readFile(folder / record::eventfiles::kMouseFile), "[]"); // the old file stays
}

TEST(EventFiles, TextBuiltRecordByRecordIsTheWholeListsEncoding)
{
    std::vector<TrackedMouseEvent> events;
    record::eventfiles::EventFileText<TrackedMouseEvent> text;
    EXPECT_EQ(*text.text(), "[]");
    for (int i = 0; i < 5; ++i) {
        events.push_back({0.125 * i, {1.5 * i, 2.0}, project::MouseEventType::mouseMoved, project::CursorType::custom("c_7")});
        // subspan(size - 1) passes only the newest record, so after i = 4 the text holds five
        // records with timestamps 0 through 0.5.
        text.append(std::span(events).subspan(events.size() - 1));
        EXPECT_EQ(*text.text(), *record::eventfiles::encode(std::span(events)));
    }
    const TrackedMouseEvent bad{NAN, {1, 2}, project::MouseEventType::mouseMoved, {}};
    // After five good records, one NaN record leaves text() empty.
    text.append(std::span(&bad, 1));
    EXPECT_FALSE(text.text()) << "a record that cannot be encoded fails the file, as the whole list would";
}
