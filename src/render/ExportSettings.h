// The settings of one export: where the movie goes, its size, its frame rate
// and its quality. Made only by ExportSettings::make(), which checks every
// field once, where the user's or the command line's choice comes in (the
// export button, the benchmark tools); the renderer and the encoder take the
// value as it is and check nothing again.
//
// Invariants of a made value: a destination with a file name; width and
// height whole, even and between 2 and platform::kMaxExportSide (one rule,
// evenExportSide, for the dialog's size, the drawing target and the movie);
// a frame rate above 0 and at most 240 (the movie's time line has 240 ticks a
// second); a quality (the bit-rate factor: 0.3, 0.7 or 1.0 from the dialog)
// above 0 and at most 1.
//
// A plain value: copy it freely, any thread.
#pragma once

#include "base/Result.h"

#include <filesystem>

namespace daderuz::render {

inline constexpr const char* kExportSettingsDomain = "ExportSettings";

enum class ExportSettingsError : int {
    noDestination = 1,
    invalidSize = 2,
    invalidFrameRate = 3,
    invalidQuality = 4,
};

class ExportSettings {
public:
    struct Size {
        double width = 0;
        double height = 0;
    };

    static constexpr double kMaxFrameRate = 240;

    // The movie's size for a requested size: the recording's when either side
    // is 0, else the requested height and the recording's aspect ratio; each
    // side then cut to a whole even number (1113.84 × 720 → 1112 × 720). A
    // side that makes no movie comes out as 0.
    [[nodiscard]] static Size movieSize(Size requested, Size recording);

    // The one way to make settings: the movie size from `requested` and the
    // recording's size (movieSize), then every field checked. The error names
    // the first field that makes no movie, in words a user can read.
    [[nodiscard]] static base::Result<ExportSettings> make(std::filesystem::path destination, Size requested,
                                                           Size recording, double frameRate, double quality);

    [[nodiscard]] const std::filesystem::path& destination() const { return m_destination; }
    [[nodiscard]] int width() const { return m_width; }
    [[nodiscard]] int height() const { return m_height; }
    [[nodiscard]] double frameRate() const { return m_frameRate; }
    [[nodiscard]] double quality() const { return m_quality; }

    friend bool operator==(const ExportSettings&, const ExportSettings&) = default;

private:
    ExportSettings() = default;

    std::filesystem::path m_destination;
    int m_width = 0;
    int m_height = 0;
    double m_frameRate = 0;
    double m_quality = 0;
};

} // namespace daderuz::render
