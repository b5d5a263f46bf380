/*
 * Fills the registry's view factories with lambdas that each construct a new view on every call;
 * only the editor factory holds state, the editor services moved in once and passed to every
 * editor it makes.
 */
#include "ui/ViewFactories.h"

#include "project/LanguageManager.h"
#include "record/PermissionManager.h"
#include "ui/account/LoginView.h"
#include "ui/editor/VideoEditView.h"
#include "ui/recording/ContentView.h"
#include "ui/recording/PermissionView.h"
#include "ui/recording/RecordingControlBar.h"
#include "ui/recording/ScreenAreaSelectorWindow.h"
#include "ui/settings/SettingsView.h"

namespace daderuz::ui {

shell::WindowManager::ViewFactories viewFactories(EditorServices editor)
{
    shell::WindowManager::ViewFactories f;
    f.contentView = [] { return new ContentView(); };
    // The shared permission and language managers are looked up on each call, when the view is
    // made, not when the factories are built.
    f.permissionView = [] { return new PermissionView(record::PermissionManager::shared(), project::LanguageManager::shared()); };
    f.loginView = [] { return new LoginView(); };
    f.settingsView = [] { return new SettingsView(); };
    f.recordingControlBar = [](const QString& time) { return new RecordingControlBar(time); };
    // The moved-in services live inside this lambda, so they last as long as the factories; each
    // call hands the stored services to the new VideoEditView.
    f.videoEditView = [editor = std::move(editor)](const std::filesystem::path& folder,
                                                   const std::optional<std::filesystem::path>& archive,
                                                   const base::Result<project::ProjectInfo>& description) {
        return new VideoEditView(folder, archive, description, editor);
    };
    f.screenAreaSelector = [](const QRectF& frame, double width, double height) {
        return new ScreenAreaSelectorWindow(frame, width, height);
    };
    return f;
}

} // namespace daderuz::ui
