/*
 * Checks an export's choices and builds an ExportSettings from them. It tests, in order, the file
 * name, the derived movie size, the frame rate and the quality. The first problem found gives the
 * error code and a readable message.
 */
#include "render/ExportSettings.h"

#include "base/DecimalText.h"
#include "platform/ExportMovieWriter.h"

#include <fmt/format.h>

#include <cmath>
#include <utility>

namespace daderuz::render {

namespace {

// Wraps an ExportSettingsError code in an error of this file's domain.
std::unexpected<base::Error> settingsFailure(ExportSettingsError code, std::string message)
{
    return base::fail(kExportSettingsDomain, static_cast<int>(code), std::move(message));
}

// Raising kMaxFrameRate without the movie writer's time scale stops the build.
static_assert(ExportSettings::kMaxFrameRate == platform::ExportMovieWriter::kTimeScale,
              "a frame lasts at least one tick of the movie's time line");

} // namespace

ExportSettings::Size ExportSettings::movieSize(Size requested, Size recording)
{
    Size size = recording;
    // The ratio is used only when both requested sides are nonzero and the recording has a height.
    // A 1920 × 1080 recording asked for 720 high gives 1280 × 720.
    if (requested.width != 0 && requested.height != 0 && recording.height > 0)
        size = Size{recording.width / recording.height * requested.height, requested.height};
    return Size{double(platform::evenExportSide(size.width)), double(platform::evenExportSide(size.height))};
}

base::Result<ExportSettings> ExportSettings::make(std::filesystem::path destination, Size requested, Size recording,
                                                  double frameRate, double quality)
{
    using base::decimalText;
    const std::filesystem::path name = destination.filename();
    // A path ending in a separator has an empty file name, so it is rejected like "." and "..".
    if (name.empty() || name == "." || name == "..")
        return settingsFailure(ExportSettingsError::noDestination,
                               fmt::format("The export has no movie file to write: \"{}\"", destination.string()));
    const Size movie = movieSize(requested, recording);
    // movieSize gives 0 for a side that makes no movie, so this one test catches both too small
    // and too large. The message quotes the requested size, not the computed one.
    if (movie.width < 2 || movie.height < 2)
        return settingsFailure(ExportSettingsError::invalidSize,
                               fmt::format("The export size {}x{} is too small or too large",
                                           decimalText(requested.width), decimalText(requested.height)));
    // The range is open at 0 and closed at 240: exactly 240 passes, while 0 and negative rates
    // fail.
    if (!std::isfinite(frameRate) || !(frameRate > 0) || frameRate > kMaxFrameRate)
        return settingsFailure(ExportSettingsError::invalidFrameRate,
                               fmt::format("The export frame rate {} is not within 0 to 240", decimalText(frameRate)));
    if (!std::isfinite(quality) || !(quality > 0) || quality > 1)
        return settingsFailure(ExportSettingsError::invalidQuality,
                               fmt::format("The export quality {} is not within 0 to 1", decimalText(quality)));
    ExportSettings settings;
    settings.m_destination = std::move(destination);
    // After movieSize the sides are even whole numbers, so the conversions lose nothing.
    settings.m_width = int(movie.width);
    settings.m_height = int(movie.height);
    settings.m_frameRate = frameRate;
    settings.m_quality = quality;
    return settings;
}

} // namespace daderuz::render
