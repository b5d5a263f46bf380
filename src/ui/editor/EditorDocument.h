// The editor's document: the one way in for an edit of the project's scene.
//
// The panels (and their pickers) never change the scene themselves: they ask
// the document (request...), which checks the value against the setting's
// row of the settings table (a number outside the range the panel offers is
// brought into it, one that is not finite is refused and changes nothing),
// applies it to the scene, asks the preview for exactly one redraw and
// announces the edit once (changed()); an edit that changes nothing draws and
// announces nothing. The views read and watch the settings through
// settings(), which gives them no way to write.
//
// A style edit of the background (its sliders, resets and swatches) also asks
// for one late redraw (kLateStyleRedrawMs), and a cursor-style choice for one
// after kLateCursorRedrawMs, as the picture in flight may not show the last
// step yet; the late redraws end with the document.
//
// The zoom blocks are edited the same way (requestZoomBlock..., requestAdd...,
// requestRemove...): the document refuses an edit naming no block or holding
// a time or point that is not a number, brings a zoom into the range its
// panel offers (1 to 4) and times into the recording, keeps the list in start
// order, and leaves the scene untouched when the edit changes nothing (no
// camera path is recomputed for it). The views read and watch the blocks
// through zoomBlocks(); selecting a block is the timeline's affair and no
// edit. An edit of the blocks is announced as changed(Edit::zoomBlocks).
//
// snapshot() is the settings' stored form: what a save writes and what the
// export copy is made from (makeExportRenderer).
//
// Owned by the editor window, made after its scene and gone before it. Main
// thread only.
#pragma once

#include "base/Published.h"
#include "base/Result.h"
#include "project/CursorType.h"
#include "project/SceneConfig.h"
#include "project/SceneSettingsTable.h"
#include "project/StreamType.h"
#include "scene/SceneSettingValues.h"

#include <QImage>
#include <QObject>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace daderuz::project {
class VideoConfig;
}
namespace daderuz::render {
class Renderer;
struct ExportSettings;
}
namespace daderuz::scene {
class Scene3D;
}

namespace daderuz::ui {

class EditorDocument : public QObject {
    Q_OBJECT
public:
    // What an edit changed: the scene's settings, or its zoom blocks.
    enum class Edit { settings, zoomBlocks };
    Q_ENUM(Edit)

    static constexpr int kLateStyleRedrawMs = 500;
    static constexpr int kLateCursorRedrawMs = 200;

    explicit EditorDocument(scene::Scene3D& scene, QObject* parent = nullptr);
    ~EditorDocument() override;

    // ---- reading ----

    [[nodiscard]] const scene::SceneSettingValues& settings() const;
    // Every setting in its stored form (save and export copy).
    [[nodiscard]] project::SceneConfig snapshot() const;
    [[nodiscard]] project::StreamType streamType() const;
    // The screen size a fresh scene of this project starts with.
    [[nodiscard]] double initialScale() const;
    [[nodiscard]] bool hasCameraVideo() const;
    [[nodiscard]] bool hasMicrophoneAudio() const;
    [[nodiscard]] bool hasSystemAudio() const;
    // The picture of a cursor kind as loaded (null when there is none).
    [[nodiscard]] QImage cursorImage(const project::CursorType& type) const;
    // The cursor styles of our own the user may choose, in their order.
    [[nodiscard]] static std::vector<project::CursorType> builtInCursorTypes();
    // The zoom blocks in start order, to read and to watch (onChange).
    [[nodiscard]] const base::Published<project::ZoomBlocks>& zoomBlocks() const;
    // The recording's parameters (its size, rate and length).
    [[nodiscard]] const std::shared_ptr<project::VideoConfig>& videoConfig() const;

    // ---- the preview's sound (no edit) ----

    // The audio players jump to `seconds` and play, or pause there, or only
    // jump; a track the project lacks is skipped.
    void playAudio(double seconds);
    void pauseAudio(double seconds);
    void seekAudio(double seconds);

    // ---- export ----

    // A renderer of the project as edited now: an export copy of the scene
    // made from snapshot(), sharing the scene's VideoConfig.
    [[nodiscard]] base::Result<std::shared_ptr<render::Renderer>>
    makeExportRenderer(const render::ExportSettings& settings, const std::filesystem::path& projectDirectory) const;

    // ---- edits (each: checked, applied, one redraw, one announcement) ----

    // Sets setting S; false (and nothing changes) for a number that is not finite.
    template <project::SceneSetting S>
    bool request(typename project::SceneSettingTraits<S>::Value value)
    {
        return requestChecked<S>(std::move(value), EditKind::plain);
    }
    // The same for the background's style, with the late redraw.
    template <project::SceneSetting S>
    bool requestStyle(typename project::SceneSettingTraits<S>::Value value)
    {
        return requestChecked<S>(std::move(value), EditKind::style);
    }
    // Hides the cursor, or shows the node of its effective kind again.
    void requestCursorHidden(bool hidden);
    // Draws `type` in place of the recorded cursor (none: the recorded one).
    void requestForcedCursorType(std::optional<project::CursorType> type);
    // The camera overlay's shape (a CameraShape raw value), placed anew.
    void requestCameraShape(std::string shape);

    // ---- zoom-block edits (each: checked, applied, one redraw, one announcement) ----
    //
    // Each returns false, changing nothing, for an index that names no block
    // or a number that is not one; true otherwise (also when the value was
    // the block's already, which changes nothing).

    // A new automatic block of `duration` seconds from `startTime`, sorted in;
    // refused unless it starts within the recording and lasts a while, and
    // when the project holds as many blocks as a description may
    // (project::kMaxZoomBlocks).
    bool requestAddZoomBlock(double startTime, float zoom, double duration);
    // Whether the project holds fewer blocks than a description may, so that
    // an add can still be applied; and how many it may hold.
    [[nodiscard]] bool canAddZoomBlock() const;
    [[nodiscard]] static std::size_t maxZoomBlocks();
    bool requestRemoveZoomBlock(std::ptrdiff_t index);
    // New times of a block (a move or a trim): within the recording, the
    // start not after the end nor past a neighbour's start.
    bool requestZoomBlockTimes(std::ptrdiff_t index, double startTime, double endTime);
    bool requestToggleZoomBlockDisabled(std::ptrdiff_t index);
    // Every block enabled or disabled.
    bool requestAllZoomBlocksDisabled(bool disabled);
    // The block's zoom, brought within 1 to 4.
    bool requestZoomBlockZoom(std::ptrdiff_t index, float zoom);
    // Automatic (false) or manual (true) focus; the point stays.
    bool requestZoomBlockManual(std::ptrdiff_t index, bool manual);
    // The point a manual block zooms into, in pixels of the recording.
    bool requestZoomBlockFocus(std::ptrdiff_t index, double x, double y);

signals:
    // Once after every applied edit.
    void changed(EditorDocument::Edit what);

private:
    // plain: a redraw when the scene asked for one; style: a redraw always and
    // a late one; cursor: a late redraw besides; zoomBlocks: a redraw when the
    // block list changed (the scene draws nothing for it by itself).
    enum class EditKind { plain, style, cursor, zoomBlocks };

    template <project::SceneSetting S>
    bool requestChecked(typename project::SceneSettingTraits<S>::Value value, EditKind kind)
    {
        auto checked = project::withinRange(std::move(value), project::SceneSettingTraits<S>::kRange);
        if (!checked)
            return false;
        auto& setting = mutableSettings().published<S>();
        edit([&] { setting.set(std::move(*checked)); }, kind);
        return true;
    }
    [[nodiscard]] scene::SceneSettingValues& mutableSettings();
    // Runs `change` with the scene's own redraw requests caught, then asks the
    // preview for one redraw and announces once when anything changed.
    void edit(const std::function<void()>& change, EditKind kind = EditKind::plain);
    void redraw();
    [[nodiscard]] bool isBlockIndex(std::ptrdiff_t index) const;

    scene::Scene3D& m_scene;
};

} // namespace daderuz::ui
