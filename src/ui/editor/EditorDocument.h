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
// snapshot() is the settings' stored form: what a save writes and what the
// export copy is made from.
//
// Owned by the editor window, made after its scene and gone before it. Main
// thread only.
#pragma once

#include "project/CursorType.h"
#include "project/SceneConfig.h"
#include "project/SceneSettingsTable.h"
#include "project/StreamType.h"
#include "scene/SceneSettingValues.h"

#include <QImage>
#include <QObject>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace daderuz::scene {
class Scene3D;
}

namespace daderuz::ui {

class EditorDocument : public QObject {
    Q_OBJECT
public:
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

signals:
    // Once after every applied edit.
    void changed();

private:
    // plain: a redraw when the scene asked for one; style: a redraw always and
    // a late one; cursor: a late redraw besides.
    enum class EditKind { plain, style, cursor };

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

    scene::Scene3D& m_scene;
};

} // namespace daderuz::ui
