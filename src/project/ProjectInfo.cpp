/*
 * Turns the project description into text and back, and reads or writes it in a project folder.
 * Both decoding paths hand the text to DescriptionText and then build the value in fromText:
 * decode works from a view, and read works in place on a buffer that was read with the padding.
 * encode checks the zoom-block count before it builds the document and checks the text's size
 * afterwards. write writes only text that encode accepted.
 */
#include "project/ProjectInfo.h"

#include "base/Files.h"
#include "base/Json.h"
#include "project/DescriptionText.h"

#include <fmt/format.h>

#include <cerrno>

namespace daderuz::project {

namespace json = base::json;

namespace {

// A failed read passes through unchanged. Any exception raised while members are taken, including
// the one thrown for a non-object, becomes a single decoding error, so no half-filled ProjectInfo
// is ever returned. The scenes parsed along with the text are moved into the scene settings, which
// is why `read` is taken by value.
base::Result<ProjectInfo> fromText(base::Result<DescriptionText> read)
{
    if (!read)
        return std::unexpected(read.error());
    try {
        const json::Json& doc = read->document;
        if (!doc.is_object())
            throw json::DecodeError("expected an object at the top level");
        ProjectInfo info;
        info.recordingDate = json::asDate(json::requireMember(doc, "recording_date"), "recording_date");
        info.name = json::requireString(doc, "name");
        info.sceneConfig = readSceneConfig(json::requireMember(doc, "scene_config"), std::move(read->scenes));
        if (const auto* v = json::optionalMember(doc, "format_version"))
            info.formatVersion = json::asString(*v, "format_version");
        if (const auto* v = json::optionalMember(doc, "record_meta_data"))
            info.recordMetaData = v->get<RecordMetaData>();
        return info;
    } catch (const std::exception& e) {
        return std::unexpected(json::decodingError(e));
    }
}

} // namespace

base::Result<ProjectInfo> ProjectInfo::decode(std::string_view text)
{
    return fromText(DescriptionText::read(text, DescriptionText::BlocksAt::description));
}

base::Result<std::string> ProjectInfo::encode() const
{
    const auto tooLarge = [](const std::string& what) {
        return base::fail(json::kDomain, static_cast<int>(json::ErrorCode::encoding),
                          "The project description " + what + ", more than its reader takes");
    };
    // This is checked before the document is built, so an oversized scene list is refused without
    // encoding anything.
    if (!holdsZoomBlocks(sceneConfig.scenes.size()))
        return tooLarge(fmt::format("holds {} zoom blocks", sceneConfig.scenes.size()));
    json::Json doc = json::Json::object();
    try {
        doc["recording_date"] = json::formatDate(recordingDate);
        doc["name"] = name;
        doc["scene_config"] = sceneConfig;
        if (formatVersion)
            doc["format_version"] = *formatVersion;
        if (recordMetaData)
            doc["record_meta_data"] = *recordMetaData;
    } catch (const std::exception& e) {
        return base::fail(json::kDomain, static_cast<int>(json::ErrorCode::encoding),
                          std::string("The project description cannot be encoded: ") + e.what());
    }
    auto text = json::encodePretty(doc);
    // A failed encoding is returned as it is; only text that was actually produced is measured
    // against the cap.
    if (text && text->size() > kMaxFileBytes)
        return tooLarge(fmt::format("takes {} bytes", text->size()));
    return text;
}

std::filesystem::path ProjectInfo::file(const std::filesystem::path& folder) { return folder / kFileName; }

base::Result<ProjectInfo> ProjectInfo::read(const std::filesystem::path& folder)
{
    auto text = base::files::readFile(file(folder), kMaxFileBytes, DescriptionText::kPadding);
    // The refusal keeps its domain and code and only gets a new message with the path and the cap,
    // so isOversized still recognises the returned error.
    if (!text && isOversized(text.error()))
        return base::fail(text.error().domain, text.error().code,
                          fmt::format("Refused to read the project description {}: it takes more than {} bytes, the "
                                      "most a description may take",
                                      file(folder).string(), kMaxFileBytes));
    if (!text)
        return std::unexpected(text.error());
    return fromText(DescriptionText::readInPlace(*text, DescriptionText::BlocksAt::description));
}

bool ProjectInfo::isOversized(const base::Error& error)
{
    // readFile() refuses with EFBIG only a file over the cap it is given.
    return error.domain == base::files::kPosixDomain && error.code == EFBIG;
}

base::VoidResult ProjectInfo::write(const std::filesystem::path& folder) const
{
    auto text = encode();
    if (!text)
        return std::unexpected(text.error());
    return base::files::writeFileAtomically(file(folder), *text);
}

} // namespace daderuz::project
