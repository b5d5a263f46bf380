// The range each numeric scene setting may take, and the clamping that keeps
// a loaded project description within those ranges.
//
// A description is outside input: a hand-made one can hold any number the
// JSON reader accepts (±1e308, and values that are not finite where the
// parser lets them through). Every setting the editor lets the user change
// has a panel whose slider offers a range; a value read from a file is
// clamped into that same range, so what the editor shows, draws and exports
// is always something the user could have set. A value that is not finite
// reads as the setting's default (the reader's value for an absent key).
//
// The table below is the one source of these ranges: the panels build their
// sliders from it, the description's reader clamps with it (SceneConfig's and
// TimelineZoomGroup's from_json), and the scene's loader clamps the zoom
// blocks' times to the recording with withinRecording() once it knows the
// recording's length.
//
// Invariants of the results: every number finite and within its range; a
// block's 0 <= startTime <= endTime (<= the recording's length after
// withinRecording); a block's fixed point, when kept, finite.
//
// Plain values and pure functions; thread-safe.
#pragma once

#include "project/TimelineZoomGroup.h"

#include <numbers>
#include <vector>

namespace daderuz::project {

struct SettingRange {
    double minimum;
    double maximum;
    double fallback; // for a value that is not finite

    // `value` within [minimum, maximum]; a value that is not finite gives
    // `fallback`.
    [[nodiscard]] double clamp(double value) const;
    [[nodiscard]] float clamp(float value) const { return static_cast<float>(clamp(static_cast<double>(value))); }
};

namespace sceneRanges {

// The background panel: shadow, corners, screen size.
inline constexpr SettingRange elevation{0, 1.5, 0};
inline constexpr SettingRange cornerRadius{0, 100, 0};
inline constexpr SettingRange scale{0.5, 1.0, 1.0};
// The cursor panel: size and rotation.
inline constexpr SettingRange mouseBaseScale{1, 8, 2};
inline constexpr SettingRange rotationIntensity{0, std::numbers::pi / 2, 0.39269906};
// The camera panel: size (share of the video's height) and corners.
inline constexpr SettingRange cameraHeightRatio{0.1, 1.0, 0.3};
inline constexpr SettingRange cameraCornerRadius{0, 60, 10};
// The audio panel: microphone and system audio volume.
inline constexpr SettingRange volume{0, 1, 1};
// Reached by no panel; the scene only stores it.
inline constexpr SettingRange motionIntensity{0, 1, 0.2};
// The zoom panel: a zoom block's zoom factor.
inline constexpr SettingRange zoom{1, 4, 2};

} // namespace sceneRanges

// A zoom block read from a description made sound: zoom within its range;
// times finite (a time that is not finite reads as 0), not negative, and in
// order (reversed times are swapped); a fixed point that is not finite is
// dropped, and the block then zooms automatically.
[[nodiscard]] TimelineZoomGroup withinRanges(TimelineZoomGroup block);

// The blocks (each already withinRanges) in ascending start order, as the
// scene keeps them (equal starts keep their order), with their times clamped
// to a recording of `duration` seconds: a block reaching past the end ends
// there; a block that starts at or after the end is left out (nothing of it
// can be shown, played or chosen). A duration that is not finite and above 0
// clamps nothing.
[[nodiscard]] std::vector<TimelineZoomGroup> withinRecording(std::vector<TimelineZoomGroup> blocks,
                                                             double duration);

} // namespace daderuz::project
