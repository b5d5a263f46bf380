// The editor's timeline band: a toolbar over the horizontally scrolling
// timeline content (TimelineContent). The toolbar holds, left to right, the
// delete-and-record-again button, the playback controls, the zoom controls
// (zoom out, a slider, zoom in, the scale as "%.2f") and the export button.
//
// The band joins the timeline to the rest of the application:
//   - while shown, it runs the play loop on the application clock's
//     "TimeUpdate" and keeps `containerWidth` and the fitted scale up to
//     date with its width; when it goes (hidden by its owner or destroyed)
//     playback pauses;
//   - the zoom controls keep the scale between the lower bound (the whole
//     project in the width, without fitToWidth's 0.1 floor) and the upper
//     one (two seconds per width, at least 1.1 × the lower), both stored in
//     the model once the width is known; whenever the scale changes, from
//     whatever source, the view scrolls so that the play head keeps its
//     distance from the visible left edge (`lastPreviewOffset`);
//   - it is the export button's render request: an export is made from a
//     fresh export copy of the scene with the settings as edited now (the
//     document's snapshot()), its progress is taken from the notifications of
//     that export only, and its end clears the progress and, for a finished
//     movie, shows it in the file browser; a failed export reveals nothing
//     and hands its reason on. An export goes on when the band goes, and its
//     end still reaches the button's callbacks;
//   - delete and record again (after a confirmation): the main window opens,
//     the project's "unsaved" mark goes, old recordings are cleaned up, the
//     project's cached VideoConfig is dropped and the editor's window closes
//     without asking to save. The button is disabled while an export renders.
//
// Quitting the application while exports run ends each as failed (its
// temporary file removed) before the process goes: endRunningExports().
//
// The view model and its document must outlive the band. Main thread only.
#pragma once

#include "base/NotificationCenter.h"
#include "ui/editor/ResolutionModalView.h" // ExportButtonView's accessors need it whole
#include "ui/editor/ExportButtonView.h"
#include "ui/editor/ExportRenderRequest.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QScrollArea;
class QSlider;

namespace daderuz::ui::timeline {

class PlaybackControls;
class SymbolButton;
class TimelineContent;
class TimelineViewModel;

// What the band uses of the rest of the application; the editor's window
// passes in its own.
struct TimelineViewServices {
    std::function<void()> openMainWindow;
    // Lets the clean-up remove the project's folder (the user chose to throw it away).
    std::function<void(const std::filesystem::path& projectDirectory)> clearUnsavedMark;
    std::function<void()> cleanupOldRecordings;
    std::function<void(const std::filesystem::path& projectDirectory)> removeVideoConfigCache;
    // Closes the editor's window without asking whether to save.
    std::function<void(const QString& identifier)> closeWindow;
    std::function<void(const std::filesystem::path& movie)> revealInFileBrowser;
    ExportButtonServices exportButton;
};

class TimelineView final : public QWidget, public ExportRenderRequest {
    Q_OBJECT
public:
    static constexpr int kIdealHeight = 200;
    static constexpr int kToolbarAllowance = 40; // the content gets the band's height less this
    static constexpr double kZoomStep = 0.1;
    static constexpr int kSliderWidth = 120;
    static constexpr int kSliderSteps = 1000;

    TimelineView(TimelineViewModel& viewModel, TimelineViewServices services, QWidget* parent = nullptr);
    ~TimelineView() override;

    // ---- the parts ----
    [[nodiscard]] SymbolButton* deleteButton() const { return m_deleteButton; }
    [[nodiscard]] PlaybackControls* playbackControls() const { return m_playbackControls; }
    [[nodiscard]] SymbolButton* zoomOutButton() const { return m_zoomOutButton; }
    [[nodiscard]] QSlider* zoomSlider() const { return m_zoomSlider; }
    [[nodiscard]] SymbolButton* zoomInButton() const { return m_zoomInButton; }
    [[nodiscard]] QLabel* scaleLabel() const { return m_scaleLabel; }
    [[nodiscard]] ExportButtonView* exportButton() const { return m_exportButton; }
    [[nodiscard]] QScrollArea* scrollArea() const { return m_scrollArea; }
    [[nodiscard]] TimelineContent* content() const { return m_content; }
    // The delete confirmation while it is open.
    [[nodiscard]] QMessageBox* deleteConfirmation() const { return m_deleteConfirmation; }

    // ---- state ----
    [[nodiscard]] bool isRendering() const;
    // 0...1, of the export running now.
    [[nodiscard]] double renderProgress() const { return m_renderProgress; }
    [[nodiscard]] const std::optional<std::filesystem::path>& lastOutputURL() const { return m_lastOutputURL; }
    [[nodiscard]] bool isEditing() const { return m_isEditing; }

    // ---- zoom ----
    // Each stores its bound into the model once the width is known.
    double zoomLowerBound();
    double zoomUpperBound();
    void zoomOut();
    void zoomIn();
    // The slider's drag began (true) or ended (false).
    void setSliderEditing(bool editing);
    void keepPlayheadInPlace(double newScale);
    void attachScrollView(QScrollArea* scrollView);

    // ---- export and delete ----
    void render(const ExportRequest& request) override;
    void showDeleteConfirmation();
    void deleteAndRecordAgain();

    // Ends every export still running (each fails and removes its temporary
    // file) and waits at most `timeout` for them to end. For the quit.
    static void endRunningExports(std::chrono::milliseconds timeout = std::chrono::seconds(4));

signals:
    // Forwarded from the export button: the editor keeps itself open while true.
    void isRenderingChanged(bool isRendering);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct ExportJob;
    void buildToolbar(QWidget* toolbar);
    void retranslate();
    void widthChanged(int width);
    void startObserving();
    void stopObserving();
    void showScale();
    void startExport(const std::shared_ptr<ExportJob>& job);
    void handleProcessingProgress(const base::Notification& notification);

    TimelineViewModel& m_viewModel;
    TimelineViewServices m_services;

    SymbolButton* m_deleteButton = nullptr;
    PlaybackControls* m_playbackControls = nullptr;
    SymbolButton* m_zoomOutButton = nullptr;
    QSlider* m_zoomSlider = nullptr;
    SymbolButton* m_zoomInButton = nullptr;
    QLabel* m_scaleLabel = nullptr;
    ExportButtonView* m_exportButton = nullptr;
    QScrollArea* m_scrollArea = nullptr;
    TimelineContent* m_content = nullptr;
    QPointer<QMessageBox> m_deleteConfirmation;
    QPointer<QScrollArea> m_timelineScrollView;

    double m_renderProgress = 0;
    std::optional<std::filesystem::path> m_lastOutputURL;
    bool m_isEditing = false;
    bool m_observing = false;
    bool m_settingSlider = false;
    base::NotificationCenter::Token m_progressObserver;
    // The exports this band started and that have not ended.
    std::vector<std::shared_ptr<ExportJob>> m_jobs;
};

} // namespace daderuz::ui::timeline
