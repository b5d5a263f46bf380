// The button in the timeline's toolbar that runs the interactive side of an
// export: it checks the stored login, pauses playback and opens the options
// dialog (ResolutionModalView), asks for the movie file (FileSavePanel),
// hands the request on (ExportRenderRequest), keeps the one-second clock the
// dialog shows, and announces the end with the total time.
//
// Label: while the signed-in verdict (AuthViewModel::isValid) is true, the
// export symbol and "Export Video", or a spinner and "Verifying..." during a
// login check; while it is false, the film symbol and "Login to export
// video". A click checks the token with the account service whatever the
// label says: a valid token opens the dialog and pauses the timeline, any
// other answer opens the login window. The button is disabled while the
// check runs and while an export renders.
//
// An export: the dialog's export button proposes
// "recording_yyyy-MM-dd_HH-mm-ss.mp4" (local time now); a chosen file makes
// the state "preparing" and the request is handed on with the size of the
// chosen resolution (unrounded), the frame rate and the quality. Its start
// makes it "rendering" (start time, elapsed 0, clock running). Its end stops
// the clock, keeps the total and, 0.5 s later, posts
// "ShowExportCompleteNotification" {"message": "导出完成，总耗时: MM:SS"}.
// The user is told where the finished movie is: the dialog, while open,
// says so until the next export is asked for; with the dialog closed, a
// message says it where the desktop has no file manager to show the movie.
// A failure, before or after the start, clears preparing and rendering,
// stops the clock, shows the reason (in the dialog, or in a message when the
// dialog is closed) and posts nothing; the button then works again. One
// export at a time: from the choice of its file until it ends, no other is
// started (the dialog's export button is disabled meanwhile). A dialog opened
// anew starts without the reason of an earlier failure.
//
// The timeline model and the render request must outlive the button; the
// callbacks of a request check that the button still exists. Main thread
// only.
#pragma once

#include "base/Clock.h"
#include "base/UserDefaults.h"
#include "ui/editor/ExportButtonServices.h"
#include "ui/editor/ExportDialogState.h"
#include "ui/editor/ExportOptions.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPointer>
#include <QSizeF>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

namespace daderuz::ui::timeline {
class TimelineViewModel;
}

namespace daderuz::ui {

class ExportRenderRequest;
class ResolutionModalView;
class Spinner;

class ExportButtonView : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr QSize kIdealSize{150, 18};
    static constexpr int kTickIntervalMs = 1000;
    static constexpr int kNoticeDelayMs = 500;

    enum class Label { exportVideo, verifying, loginToExport };

    ExportButtonView(timeline::TimelineViewModel& viewModel, ExportRenderRequest& onRender, double aspectRatio,
                     QSizeF originalSize, ExportButtonServices services, QWidget* parent = nullptr);
    ~ExportButtonView() override;

    [[nodiscard]] QSize sizeHint() const override { return kIdealSize; }

    [[nodiscard]] Label label() const;
    [[nodiscard]] bool isLoading() const { return m_isLoading; }
    // The options dialog while it is open (one closed a moment ago may not
    // be deleted yet: it is no longer there for the user).
    [[nodiscard]] ResolutionModalView* resolutionModal() const;
    [[nodiscard]] const ExportDialogState& state() const { return m_state; }
    // Seconds the export that finished last took.
    [[nodiscard]] const std::optional<double>& totalExportTime() const { return m_totalExportTime; }
    // The one-second clock while an export renders.
    [[nodiscard]] const QTimer& timer() const { return m_timer; }
    // The pending end notice, 0.5 s after an export finished.
    [[nodiscard]] const QTimer& noticeTimer() const { return m_noticeTimer; }

    // One tick of the one-second clock: the elapsed time from the start.
    void tick();

signals:
    // The editor keeps itself open while this is true.
    void isRenderingChanged(bool isRendering);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void checkTokenAndOpen();
    void tokenChecked(bool valid);
    void setLoading(bool loading);
    void showResolutionModal();
    void requestExport(ExportOptions options);
    void destinationChosen(ExportOptions options, const std::optional<std::filesystem::path>& file);
    void exportBegan();
    void exportFinished(const QString& movie);
    // Where a finished movie is: in the dialog while it is open, else in a
    // message where no file manager can show it.
    void tellWhereTheMovieIs(const QString& movie);
    // A message over the editor (plain text), deleted when closed.
    void showMessage(QMessageBox::Icon icon, const QString& text, const QString& name);
    void exportFailed(const QString& reason);
    void stopClock();
    void postNotice();
    void showLabel();
    void placeSpinner();
    // Where the symbol (or spinner) of `leadSide` and the text start, centred together.
    [[nodiscard]] int contentLeft(int leadSide) const;

    timeline::TimelineViewModel& m_viewModel;
    ExportRenderRequest& m_onRender;
    const double m_aspectRatio;
    const QSizeF m_originalSize;
    ExportButtonServices m_services;

    ExportDialogState m_state;
    QPointer<ResolutionModalView> m_resolutionModal;
    bool m_isLoading = false;
    std::optional<double> m_totalExportTime;
    QTimer m_timer;
    QTimer m_noticeTimer;
    QString m_pendingNotice;
    // Counts the requests handed on; only the current one drives the state.
    int m_exportGeneration = 0;

    Spinner* m_spinner;
    QString m_symbol;
};

} // namespace daderuz::ui
