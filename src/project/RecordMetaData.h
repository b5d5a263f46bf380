// Facts about the recorded screen, kept in "project.json" under
// "record_meta_data": its size, scale factor and what was captured.
//
// JSON: an object with the lowerCamelCase keys "screenSizeWidth",
// "screenSizeHeight" (numbers), "scaleFactor" (integer) and "streamType" (the
// StreamType raw integer), all four required. Decoding throws
// base::json::DecodeError or a nlohmann::json exception.
// Plain value; thread-safe.
#pragma once

#include "project/StreamType.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>

namespace daderuz::project {

struct RecordMetaData {
    struct Size {
        double width = 0;
        double height = 0;
        friend bool operator==(const Size&, const Size&) = default;
    };

    Size screenSize;
    std::int64_t scaleFactor = 1;
    StreamType streamType = StreamType::screen;

    // The placeholders of a new project, kept until the recording knows the screen.
    [[nodiscard]] static RecordMetaData newProject() { return {{3456.0, 2234.0}, 2, StreamType::screen}; }

    friend bool operator==(const RecordMetaData&, const RecordMetaData&) = default;
};

void to_json(nlohmann::ordered_json& j, const RecordMetaData& m);
void from_json(const nlohmann::ordered_json& j, RecordMetaData& m);

} // namespace daderuz::project
