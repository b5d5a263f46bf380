/*
 * Exercises the cursor store, which writes one PNG per cursor image into a cursors folder and a
 * cursors.json list of cursor descriptions, then reads that list back. Two helpers build images
 * and descriptions, the store saves them into a temporary folder, and the tests inspect the files
 * directly and through loadCursorInfo. They cover images and descriptions that only partly
 * overlap, a second save replacing the first, and refusals for unsafe names, images without pixels
 * and a malformed list.
 */
#include "project/CursorImageStore.h"

#include "base/Files.h"
#include "base/Json.h"
#include "base/Log.h"

#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>

using namespace daderuz;
using project::CursorInfo;
using project::CursorType;
namespace store = project::cursorstore;

namespace {

// Every pixel gets the same ARGB value, and the buffer holds w * h entries, multiplied in size_t
// so the product is not formed in int.
std::shared_ptr<const platform::CursorImage> image(int w, int h, uint32_t argb)
{
    auto i = std::make_shared<platform::CursorImage>();
    i->width = w;
    i->height = h;
    i->argb.assign(static_cast<size_t>(w) * h, argb);
    return i;
}

// The identifier's data length 8 + 4 * 16 = 72 is the number the expected cursors.json below
// spells out, and the hash 2041 is the same number as in the custom type's name c_2041.
CursorInfo info(CursorType type, double size)
{
    return {type, {1, 2}, {size, size}, {{1, 2}, 8 + 4 * 16, 2041}};
}

} // namespace

TEST(CursorImageStore, StoresAPngPerImageAndDescribesThoseWithADescription)
{
    QTemporaryDir dir;
    const std::filesystem::path folder = dir.path().toStdString();
    const CursorType arrow(CursorType::Kind::arrow);
    const CursorType custom = CursorType::custom("c_2041");
    const CursorType described(CursorType::Kind::iBeam); // a description without an image
    // Half-transparent red, premultiplied: the PNG holds it unpremultiplied.
    store::CursorImages images{{custom, image(4, 4, 0x80800000)}, {arrow, image(2, 3, 0xff00ff00)}};
    // Only custom has both an image and a description; arrow has only an image and iBeam only a
    // description. So PNGs are expected for custom and arrow, and cursors.json is expected to hold
    // the single custom entry.
    store::CursorInfos infos{{custom, info(custom, 8)}, {described, info(described, 4)}};
    ASSERT_TRUE(store::saveCursorImages(folder, images, infos));

    const QImage png(QString::fromStdString((folder / "cursors" / "c_2041.png").string()));
    ASSERT_EQ(png.size(), QSize(4, 4));
    // A premultiplied alpha of 0x80 with red 0x80 unpremultiplies to red 0x80 * 255 / 0x80 = 255,
    // hence 0x80ff0000.
    EXPECT_EQ(png.pixel(0, 0), 0x80ff0000u);
    EXPECT_TRUE(std::filesystem::exists(folder / "cursors" / "arrow.png"));
    EXPECT_FALSE(std::filesystem::exists(folder / "cursors" / "iBeam.png"));

    // The list is indented by two spaces and writes doubles with a fraction, so the hot spot {1,
    // 2} appears as 1.0 and 2.0.
    EXPECT_EQ(*base::files::readFile(folder / "cursors.json"),
              "[\n  {\n    \"hotSpot\": [\n      1.0,\n      2.0\n    ],\n    \"identifier\": {\n"
              "      \"dataLength\": 72,\n      \"fullDataHash\": 2041,\n      \"hotSpot\": [\n        1.0,\n"
              "        2.0\n      ]\n    },\n    \"size\": [\n      8.0,\n      8.0\n    ],\n"
              "    \"type\": \"c_2041\"\n  }\n]");
    const auto loaded = store::loadCursorInfo(folder);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0], info(custom, 8));

    // Saving again replaces the files.
    ASSERT_TRUE(store::saveCursorImages(folder, {}, {}));
    EXPECT_EQ(*base::files::readFile(folder / "cursors.json"), "[]");
}

TEST(CursorImageStore, RefusesWhatCannotBeStoredAndLoadsNothingFromBadFiles)
{
    QTemporaryDir dir;
    const std::filesystem::path folder = dir.path().toStdString();
    // A kind that is not a safe file name never becomes one.
    const auto unsafe = store::saveCursorImages(folder, {{CursorType::custom("c_../../x"), image(1, 1, 0)}}, {});
    // The refusal leaves no cursors.json behind.
    ASSERT_FALSE(unsafe);
    EXPECT_EQ(unsafe.error().domain, "CursorImage");
    EXPECT_FALSE(std::filesystem::exists(folder / "cursors.json"));
    // An image without pixels cannot become a PNG; images before it stay.
    auto broken = std::make_shared<platform::CursorImage>();
    const auto failed = store::saveCursorImages(
        folder, {{CursorType(CursorType::Kind::arrow), image(1, 1, 0xff000000)}, {CursorType::custom("c_1"), broken}},
        {});
    ASSERT_FALSE(failed);
    // The whole error is compared: domain, code -1 and message.
    EXPECT_EQ(failed.error(), (base::Error{"CursorImage", -1, "Failed to convert cursor image to PNG"}));
    EXPECT_TRUE(std::filesystem::exists(folder / "cursors" / "arrow.png"));
    EXPECT_FALSE(std::filesystem::exists(folder / "cursors.json"));

    EXPECT_TRUE(store::loadCursorInfo(folder).empty()); // no file
    // The list is well-formed JSON, but its one entry has a hot spot of a single number, and
    // loading it gives an empty list rather than a partial entry.
    ASSERT_TRUE(base::files::writeFileAtomically(folder / "cursors.json", R"([{"hotSpot":[1],"size":[1,2],)"
                                                                           R"("identifier":{"dataLength":1,"fullDataHash":2,"hotSpot":[0,0]},"type":"arrow"}])"));
    EXPECT_TRUE(store::loadCursorInfo(folder).empty()); // hot spot of one number
}
