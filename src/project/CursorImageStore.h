// The cursor images of a recording in its project folder: one PNG per
// cursor kind in the folder "cursors" ("<kind>.png") and their descriptions
// in "cursors.json", so the editor can draw the very cursors the user saw.
//
// saveCursorImages writes, for each image in the order given, its PNG
// (replacing an older one), then "cursors.json": a pretty-printed array of the
// descriptions of the stored images that have one, in the same order. The
// first failure ends the operation: images already written stay, later ones
// and "cursors.json" are not written. A kind whose name is neither built in
// nor "c_" followed by digits never becomes a file name (error, nothing
// written for it). Images are premultiplied ARGB as the platform gives them;
// the PNG holds them unpremultiplied with alpha.
//
// loadCursorInfo never fails: on any problem it logs "Failed to load cursor
// info: " with the reason and returns an empty list.
//
// Every file is replaced atomically. Stateless; thread-safe for different
// folders.
#pragma once

#include "base/Files.h"
#include "base/Result.h"
#include "platform/CursorImage.h"
#include "project/CursorInfo.h"
#include "project/CursorType.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace daderuz::project::cursorstore {

inline constexpr const char* kCursorsFolder = "cursors";
inline constexpr const char* kCursorsFile = "cursors.json";
inline constexpr const char* kErrorDomain = "CursorImage";
inline constexpr int kConversionError = -1;
inline constexpr const char* kConversionMessage = "Failed to convert cursor image to PNG";

using CursorImages = std::vector<std::pair<CursorType, std::shared_ptr<const platform::CursorImage>>>;
using CursorInfos = std::unordered_map<CursorType, CursorInfo>;

// True for the kinds that may name a file: the built-in ones and c_<digits>.
[[nodiscard]] bool isStorableKind(const CursorType& type);

// Makes "<folder>/cursors" (with missing parents; an existing one is fine).
[[nodiscard]] base::VoidResult createCursorsDirectory(const std::filesystem::path& folder);

// Writes each image as "cursors/<kind>.png" and the infos of the kinds saved
// as "cursors.json", each file replaced atomically with `durability`.
[[nodiscard]] base::VoidResult
saveCursorImages(const std::filesystem::path& folder, const CursorImages& images, const CursorInfos& infos,
                 base::files::Durability durability = base::files::Durability::powerLoss);

[[nodiscard]] std::vector<CursorInfo> loadCursorInfo(const std::filesystem::path& folder);

// PNG bytes of an image; none when it is not a valid image.
[[nodiscard]] std::optional<std::string> pngData(const platform::CursorImage& image);

} // namespace daderuz::project::cursorstore
