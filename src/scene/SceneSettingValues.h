// The scene settings as the scene holds them: one published value per row of
// the settings table (project/SceneSettingsTable.h), starting at the row's
// fresh-scene value. The scene draws from them and wires its change actions
// to them; the editor's document changes them and its views watch them.
//
// snapshot() is the stored form of every setting, the one thing a save and
// an export copy take from the editor; apply() sets every setting from a
// stored form, in the table's order, each with its announcements.
//
// Main thread only, like the values.
#pragma once

#include "base/Published.h"
#include "project/SceneConfig.h"
#include "project/SceneSettingsTable.h"

namespace daderuz::scene {

struct SceneSettingValues {
    template <project::SceneSetting S>
    using Value = typename project::SceneSettingTraits<S>::Value;

    SceneSettingValues() = default;
    SceneSettingValues(const SceneSettingValues&) = delete;
    SceneSettingValues& operator=(const SceneSettingValues&) = delete;

#define DADERUZ_PUBLISHED_SETTING(name, StoredType, SceneType, key, presence, storedDefault, sceneDefault, ...) \
    base::Published<SceneType> name{SceneType(sceneDefault)};
    DADERUZ_SCENE_SETTINGS(DADERUZ_PUBLISHED_SETTING)
#undef DADERUZ_PUBLISHED_SETTING

    // The published value of setting S.
    template <project::SceneSetting S>
    [[nodiscard]] base::Published<Value<S>>& published();
    template <project::SceneSetting S>
    [[nodiscard]] const base::Published<Value<S>>& published() const
    {
        return const_cast<SceneSettingValues*>(this)->published<S>();
    }

    // Every setting in its stored form; changes nothing.
    [[nodiscard]] project::SceneConfig snapshot() const
    {
        project::SceneConfig c;
#define DADERUZ_SNAPSHOT_SETTING(name, ...) c.name = project::toStored(name.get());
        DADERUZ_SCENE_SETTINGS(DADERUZ_SNAPSHOT_SETTING)
#undef DADERUZ_SNAPSHOT_SETTING
        return c;
    }

    // Sets every setting from `config` in the table's order. A camera
    // position name outside the nine gives bottomLeft. No range is checked.
    void apply(const project::SceneConfig& config)
    {
#define DADERUZ_APPLY_SETTING(name, StoredType, SceneType, ...) \
    name.set(project::toScene<SceneType>(config.name));
        DADERUZ_SCENE_SETTINGS(DADERUZ_APPLY_SETTING)
#undef DADERUZ_APPLY_SETTING
    }

protected:
    ~SceneSettingValues() = default;
};

#define DADERUZ_PUBLISHED_ACCESS(name, ...)                                                                   \
    template <>                                                                                              \
    inline base::Published<SceneSettingValues::Value<project::SceneSetting::name>>&                          \
    SceneSettingValues::published<project::SceneSetting::name>()                                             \
    {                                                                                                        \
        return name;                                                                                         \
    }
DADERUZ_SCENE_SETTINGS(DADERUZ_PUBLISHED_ACCESS)
#undef DADERUZ_PUBLISHED_ACCESS

} // namespace daderuz::scene
