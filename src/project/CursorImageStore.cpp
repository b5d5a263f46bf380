/*
 * Stores a recording's cursor pictures and their descriptions in the project folder, and reads the
 * descriptions back. saveCursorImages checks each kind's name, turns the image into PNG bytes with
 * pngData, writes the file and then collects its description; the list is written only after every
 * picture. loadCursorInfo reads, parses and decodes the list, and turns each kind of failure into
 * a log line and an empty result.
 */
#include "project/CursorImageStore.h"

#include "base/Files.h"
#include "base/Json.h"
#include "base/Log.h"

#include <QBuffer>
#include <QImage>

#include <algorithm>
#include <cctype>
#include <system_error>

namespace daderuz::project::cursorstore {

bool isStorableKind(const CursorType& type)
{
    // Custom kinds need at least one digit after "c_", so "c_" alone or "c_1a" are refused.
    if (!type.isCustom())
        return std::ranges::find(CursorType::kBuiltInNames, std::string_view(type.rawValue())) !=
               CursorType::kBuiltInNames.end();
    const std::string& name = type.rawValue();
    return name.size() > 2 && name.starts_with("c_") &&
           std::all_of(name.begin() + 2, name.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

base::VoidResult createCursorsDirectory(const std::filesystem::path& folder)
{
    std::error_code ec;
    std::filesystem::create_directories(folder / kCursorsFolder, ec);
    if (ec)
        return std::unexpected(base::files::posixError(ec.value(), "Cannot create", folder / kCursorsFolder));
    return {};
}

std::optional<std::string> pngData(const platform::CursorImage& image)
{
    if (!image.isValid())
        return std::nullopt;
    // This constructor wraps the argb buffer without copying it, with width * 4 bytes per row; the
    // view is local, so the buffer outlives it.
    const QImage view(reinterpret_cast<const uchar*>(image.argb.data()), image.width, image.height,
                      image.width * 4, QImage::Format_ARGB32_Premultiplied);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Converting to ARGB32 unpremultiplies the pixels before encoding; save returns false if
    // encoding fails.
    if (!view.convertToFormat(QImage::Format_ARGB32).save(&buffer, "PNG"))
        return std::nullopt;
    return bytes.toStdString();
}

base::VoidResult saveCursorImages(const std::filesystem::path& folder, const CursorImages& images,
                                  const CursorInfos& infos, base::files::Durability durability)
{
    if (auto made = createCursorsDirectory(folder); !made)
        return made;
    base::json::Json list = base::json::Json::array();
    for (const auto& [type, image] : images) {
        if (!isStorableKind(type))
            return base::fail(kErrorDomain, kConversionError,
                              fmt::format("Cursor kind \"{}\" cannot name a file", type.rawValue()));
        // A null image pointer fails with the same conversion error as an invalid image.
        const auto png = image ? pngData(*image) : std::nullopt;
        if (!png)
            return base::fail(kErrorDomain, kConversionError, kConversionMessage);
        // For example, kind "c_12" is written as "cursors/c_12.png".
        const auto file = folder / kCursorsFolder / (type.rawValue() + ".png");
        if (auto written = base::files::writeFileAtomically(file, *png, durability); !written)
            return written;
        // A kind without an info still gets its PNG but adds nothing to the list, so the list can
        // be shorter than the images.
        if (const auto it = infos.find(type); it != infos.end())
            list.push_back(it->second);
    }
    auto text = base::json::encodePretty(list);
    if (!text)
        return std::unexpected(text.error());
    // Written last, after every PNG, so the list only ever describes files that were already
    // written.
    return base::files::writeFileAtomically(folder / kCursorsFile, *text, durability);
}

std::vector<CursorInfo> loadCursorInfo(const std::filesystem::path& folder)
{
    // Reading stops at kMaxCursorListBytes.
    auto text = base::files::readFile(folder / kCursorsFile, base::files::kMaxCursorListBytes);
    if (!text) {
        LOGE("Failed to load cursor info: {}", text.error().message);
        return {};
    }
    auto document = base::json::parse(*text);
    if (!document) {
        LOGE("Failed to load cursor info: {}", document.error().message);
        return {};
    }
    try {
        // Both this shape check and each element's decoding throw into the single catch, so one
        // bad element discards the whole list, not just that entry.
        if (!document->is_array())
            throw base::json::DecodeError("cursors.json must hold an array");
        std::vector<CursorInfo> out;
        out.reserve(document->size());
        for (const auto& element : *document)
            out.push_back(element.get<CursorInfo>());
        return out;
    } catch (const std::exception& e) {
        LOGE("Failed to load cursor info: {}", base::json::decodingError(e).message);
        return {};
    }
}

} // namespace daderuz::project::cursorstore
