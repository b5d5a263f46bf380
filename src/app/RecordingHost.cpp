/*
 * Answers the recording engine's host calls with windows and messages. A finished stop opens the
 * project editor and then closes the recording windows. A stop with no picture, an incomplete stop
 * and a cancel all close the recording windows and reopen the main window. Failures and warnings
 * go through tellUser.
 */
#include "app/RecordingHost.h"

#include "app/UserMessage.h"
#include "project/LanguageManager.h"
#include "record/RecordEngine.h"
#include "shell/WindowIdentifiers.h"
#include "shell/WindowManager.h"

namespace daderuz::app {

namespace {

namespace ids = shell::windows;

void closeRecordingWindows()
{
    auto& windows = shell::WindowManager::shared();
    windows.closeWindow(QString::fromLatin1(ids::kRecordingControlBar));
    // The preview session is stopped before the preview window is closed.
    windows.stopPreviewSession();
    windows.closeWindow(QString::fromLatin1(ids::kCameraPreview));
    windows.closeWindow(QString::fromLatin1(ids::kAreaSelection));
}

// Back to the start, as after a cancel.
void backToMainWindow()
{
    closeRecordingWindows();
    shell::WindowManager::shared().openMainWindow();
}

} // namespace

// Each call hands the engine a new host object, held by shared pointer.
void RecordingHost::install() { record::RecordEngine::shared().setHost(std::make_shared<RecordingHost>()); }

void RecordingHost::recordingFailed(const base::Error& reason)
{
    // The engine's reason goes on its own line after the localized start-failed text, under the
    // recording warning title.
    showWarning(project::localized(QStringLiteral("recording_warning_title")),
                project::localized(QStringLiteral("recording_start_failed")) + QStringLiteral("\n") +
                    QString::fromStdString(reason.message));
}

void RecordingHost::recordingStopped(const record::StopReport& report)
{
    switch (report.outcome) {
    case record::StopReport::Outcome::finished:
        // The editor first, so that the application never shows no window.
        shell::WindowManager::shared().openProjectWindow(report.projectFolder);
        closeRecordingWindows();
        break;
    case record::StopReport::Outcome::noPicture:
    case record::StopReport::Outcome::incomplete:
        backToMainWindow();
        break;
    }
}

// The project folder is not needed: a cancel always leads back to the main window.
void RecordingHost::recordingCanceled(const std::filesystem::path&) { backToMainWindow(); }

void RecordingHost::showWarning(const QString& title, const QString& message)
{
    (void)tellUser(MessageKind::warning, title, message);
}

} // namespace daderuz::app
