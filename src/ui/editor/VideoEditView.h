// The editor window's view: one per opened project. It joins the live
// preview of the project's scene (with the preview-rate menu above it), the
// side panel beside it and the timeline band below it (EditorLayout), and
// runs the window's exit: the close button asks whether to save, and saving
// writes the scene settings into "project.json" and packs the project folder
// into its archive.
//
// Made by the window registry with the project folder, for a project opened
// from an archive the archive, and the services the application gives every
// editor (EditorServices: the queue of saves, the export button's). It works out the project's identifier
// with the registry's rule (so that it finds its own window), takes the
// project's recording parameters from the project manager's cache, the
// project's log, and makes the project's scene: from the description's
// settings when the project came from an archive, as a fresh recording
// otherwise.
//
// Ownership: the view owns the scene and the project's TimelineViewModel,
// which every timeline view, the zoom panel and the export button share;
// every widget, timer and callback that holds either is a child of the view
// or carries the view as its context, and the destructor deletes the
// children before the model and the scene go.
//
// The side panel shows the zoom configuration of the selected zoom block
// while the timeline's selection names a block of the scene, else the style
// sidebar (which keeps its selected tab meanwhile). The preview shows the
// scene at the model's `currentTime`.
//
// Shown the first time: checks the sign-in token, listens for
// "ShowExitConfirmation" naming its identifier, installs a
// VideoEditWindowDelegate on its window, and refreshes the preview at once
// (drawing it while the window is mapped) and 0.1, 0.2, 0.5, 0.7 and 1.0 s
// later.
//
// Exit: the delegate turns the close button into "ShowExitConfirmation";
// the view answers with the exit dialog (ExitDialogs) unless an export runs,
// a save runs, or a step of the exit is already open. "Discard and Exit"
// closes; "Save and Exit" saves over the archive the project came from, or
// first asks for the archive's place (cancelling returns to the question).
// The save runs off the main thread (ArchiveSave) while the view shows that
// it saves and takes no input; a failed save keeps the editor and the
// project as they were, logs the failure, shows its reason in words and
// offers to try again, to save elsewhere (the archive's save panel, also for
// a project opened from an archive), to discard, or to go back. Closing:
// the "unsaved" mark goes, the project manager cleans up, forgets the
// project's VideoConfig, and the registry closes the window. The project's
// log closes with the last editor writing into it, however it closes.
//
// The timeline band (TimelineView) below holds the export button; while an
// export runs, closing is not offered.
//
// A project opened from an archive whose description cannot be read (not
// JSON, a number beyond a double, a bad date, too large, more zoom blocks
// than a project holds) opens with the default look, as the scene makes it;
// once shown, the editor says so in a message naming the archive and the
// reason, and its exit dialog says that saving writes the settings shown.
//
// The preview rate: the menu stores 30, 40 or 60 under "pfps"; whenever the
// stored rate changes while the view is shown, the application clock takes
// the new period at once and the project log notes it.
//
// Main thread only.
#pragma once

#include "base/Log.h"
#include "base/NotificationCenter.h"
#include "base/ObserverList.h"
#include "base/Result.h"
#include "base/UserDefaults.h"
#include "project/ProjectInfo.h"
#include "ui/editor/ArchiveSave.h"
#include "ui/editor/EditorLayout.h"
#include "ui/editor/EditorServices.h"
#include "ui/editor/ExitDialog.h"
#include "ui/editor/MetalViewCoordinator.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <filesystem>
#include <memory>
#include <optional>

class QLabel;
class QMessageBox;
class QToolButton;

namespace daderuz::project {
class VideoConfig;
}
namespace daderuz::scene {
class Scene3D;
}
namespace daderuz::ui::timeline {
class TimelineView;
class TimelineViewModel;
struct TimelineViewServices;
class ZoomConfigView;
}

namespace daderuz::ui {

class EditSidebarView;
class EditorDocument;
class MetalView;
class VideoEditWindowDelegate;

class VideoEditView : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kIdealSize{1200, 800};
    // The preview rates the menu offers.
    static constexpr std::array<int, 3> kPreviewRates{30, 40, 60};

    VideoEditView(std::filesystem::path projectDirectory, std::optional<std::filesystem::path> originalFile,
                  EditorServices services, QWidget* parent = nullptr);
    // With the project's description as the window registry read it: the
    // view and its scene decode it no further.
    VideoEditView(std::filesystem::path projectDirectory, std::optional<std::filesystem::path> originalFile,
                  const base::Result<project::ProjectInfo>& description, EditorServices services,
                  QWidget* parent = nullptr);
    ~VideoEditView() override;

    [[nodiscard]] const std::filesystem::path& projectDirectory() const { return m_projectDirectory; }
    [[nodiscard]] const std::optional<std::filesystem::path>& originalFile() const { return m_originalFile; }
    [[nodiscard]] const QString& identifier() const { return m_identifier; }
    [[nodiscard]] VideoEditWindowDelegate* windowDelegate() const { return m_delegate; }
    [[nodiscard]] const std::shared_ptr<project::VideoConfig>& videoConfig() const { return m_videoConfig; }
    [[nodiscard]] const base::ProjectLogSinkPtr& logger() const { return m_logger; }
    [[nodiscard]] scene::Scene3D& scene() const { return *m_scene; }
    [[nodiscard]] EditorDocument& document() const { return *m_document; }
    [[nodiscard]] timeline::TimelineViewModel& timelineViewModel() const { return *m_timelineViewModel; }
    [[nodiscard]] double inputAspectRatio() const { return m_inputAspectRatio; }
    // Null where the platform draws no GL widgets.
    [[nodiscard]] MetalView* metalView() const { return m_metalView; }
    [[nodiscard]] QWidget* sidePanel() const { return m_sidePanel; }
    [[nodiscard]] EditSidebarView* sidebar() const { return m_sidebar; }
    // The zoom configuration while a selected block exists, else null.
    [[nodiscard]] timeline::ZoomConfigView* zoomConfigView() const;
    [[nodiscard]] timeline::TimelineView* timelineBand() const { return m_timelineBand; }
    [[nodiscard]] QToolButton* previewRateMenu() const { return m_rateMenu; }
    [[nodiscard]] EditorLayout currentLayout() const;

    // An export of this editor runs: closing is not offered meanwhile.
    [[nodiscard]] bool isRendering() const { return m_isRendering; }
    void setRendering(bool rendering) { m_isRendering = rendering; }

    [[nodiscard]] bool showExitConfirmation() const { return m_exitStep == ExitStep::question; }
    [[nodiscard]] bool isSaving() const { return m_exitStep == ExitStep::saving; }
    [[nodiscard]] ExitDialogs& exitDialogs() const { return *m_dialogs; }
    // The message that the description could not be read, while it is shown.
    [[nodiscard]] QMessageBox* descriptionMessage() const { return m_descriptionMessage; }
    void setExitDialogs(std::unique_ptr<ExitDialogs> dialogs);
    // The exit dialog's three ways out.
    void handleExit(ExitAction action);

    // What choosing a rate in the preview-rate menu does.
    void choosePreviewRate(int rate);
    [[nodiscard]] int previewFPS() const { return m_previewFPS; }

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    [[nodiscard]] QSize sizeHint() const override { return kIdealSize; }

private:
    enum class ExitStep { none, question, archiveLocation, saving, failure };

    void buildPreviewColumn();
    void buildSidePanel();
    void showSidePanelContent();
    void applyLayout();
    void runShowActions();
    void installDelegate();
    void onShowExitConfirmation(const base::Notification& notification);
    void openExitDialog();
    void showDescriptionUnread();
    [[nodiscard]] QString projectName() const;
    void askArchiveLocation(const QString& proposedName);
    void save(const std::filesystem::path& archive);
    void saveEnded(const std::filesystem::path& archive, const ArchiveSave::Outcome& result);
    void saveFailed(const std::filesystem::path& archive, const ArchiveSave::Failure& failure);
    void setSavingShown(bool saving);
    void closeEditor();
    // What the timeline band asks of the application, for this editor.
    [[nodiscard]] timeline::TimelineViewServices timelineServices() const;
    void releaseProjectLog();
    void storedPreviewRateChanged();
    void showPreviewRate();

    std::filesystem::path m_projectDirectory;
    std::optional<std::filesystem::path> m_originalFile;
    EditorServices m_services;
    QString m_identifier;
    std::optional<std::string> m_logName; // the project's log sink's key, when the description was read
    // Why the description of a project opened from an archive could not be
    // read; none when it was, or when the project is a fresh recording.
    std::optional<base::Error> m_unreadDescription;
    std::shared_ptr<project::VideoConfig> m_videoConfig;
    base::ProjectLogSinkPtr m_logger;
    double m_inputAspectRatio = 16.0 / 9.0;
    // The preview's movie loaders and drawing, started before the scene is
    // built so that the first pictures decode and the GL context is made
    // meanwhile; handed to the preview.
    MetalViewCoordinator::Loaders m_previewLoaders;
    // Declared before everything that holds them, so they are destroyed last.
    std::unique_ptr<scene::Scene3D> m_scene;
    // The one way in for an edit of the scene; gone before it.
    std::unique_ptr<EditorDocument> m_document;
    std::unique_ptr<timeline::TimelineViewModel> m_timelineViewModel;
    base::ObserverId m_scenesObserver = 0;

    bool m_isRendering = false;
    bool m_shown = false;
    ExitStep m_exitStep = ExitStep::none;
    int m_previewFPS = 0;
    std::unique_ptr<ExitDialogs> m_dialogs;
    base::UserDefaults::ObserverToken m_previewRateObservation;

    VideoEditWindowDelegate* m_delegate = nullptr;
    QWidget* m_rateRow = nullptr;
    QLabel* m_rateLabel = nullptr;
    QToolButton* m_rateMenu = nullptr;
    MetalView* m_metalView = nullptr;
    QWidget* m_previewStandIn = nullptr; // where no preview can be drawn
    QWidget* m_sidePanel = nullptr;
    EditSidebarView* m_sidebar = nullptr;
    QPointer<QWidget> m_zoomPanel; // the scroll area holding the ZoomConfigView
    timeline::TimelineView* m_timelineBand = nullptr;
    QLabel* m_savingNote = nullptr;
    QPointer<QMessageBox> m_descriptionMessage;
};

} // namespace daderuz::ui
