/*
 * Counts the opens under way and shows one shared note while any is pending. Each open queues its
 * unpacking on m_queue, and every outcome hops back to the main thread and calls openingEnded().
 * openingEnded() lowers the count and closes the note only when the count reaches zero. The note
 * is held through a QPointer, so it reads as null once Qt deletes it, whether it was closed or
 * deleted at quit.
 */
#include "app/ArchiveOpening.h"

#include "app/OpenFailureMessage.h"
#include "base/ControlCharacters.h"
#include "base/Log.h"
#include "base/MainThread.h"
#include "platform/WindowSystem.h"
#include "project/LanguageManager.h"
#include "project/ProjectManager.h"
#include "shell/WindowManager.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

namespace daderuz::app {

namespace {

// Above ordinary windows, as the status menu's open panel.
constexpr int kNoteLevel = 3;

} // namespace

ArchiveOpening& ArchiveOpening::shared()
{
    static ArchiveOpening instance;
    return instance;
}

ArchiveOpening::~ArchiveOpening() { m_queue.stop(); }

void ArchiveOpening::open(const std::filesystem::path& archive)
{
    // The count goes up before the work is queued. With two archives opening, the count is 2; the
    // first to finish brings it to 1 and the note stays until the second ends.
    ++m_opening;
    showNote();
    const bool queued = m_queue.async([this, archive] {
        project::ProjectManager& projects = project::ProjectManager::shared();
        const auto folder = projects.setupOldProject();
        if (!folder) {
            LOGE("Failed to create project directory");
            // Every path, failed or not, hops to the main thread before it touches the count or
            // the note, since both are main-thread only.
            base::runOnMain([this, archive] {
                openingEnded();
                showOpenFailure(archive, "Failed to create project directory");
            });
            return;
        }
        if (auto opened = projects.openOldProject(archive, *folder); !opened) {
            // The reason may quote names out of the archive.
            LOGE("Failed to open kemo file: {}", base::escapeControlCharacters(opened.error().message));
            // Only the project folder made for this open is discarded; the archive itself is not
            // touched.
            projects.discardProjectDirectory(*folder); // nothing of a failed open stays behind
            base::runOnMain([this, archive, reason = opened.error().message] {
                openingEnded();
                showOpenFailure(archive, reason);
            });
            return;
        }
        base::runOnMain([this, folder = *folder, archive] {
            openingEnded();
            shell::WindowManager::shared().openProjectWindow(folder, archive);
        });
    });
    // When the queue refuses the task, no callback will ever run, so the count is lowered here and
    // the note does not stay up.
    if (!queued)
        openingEnded(); // the process ends
}

void ArchiveOpening::showNote()
{
    // A second open while the note is up reuses it rather than stacking another window.
    if (m_note)
        return;
    auto* note = new QLabel(project::localized(QStringLiteral("opening_project")), nullptr,
                            Qt::Window | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    note->setObjectName(QStringLiteral("openingNote"));
    note->setAttribute(Qt::WA_DeleteOnClose);
    note->setAttribute(Qt::WA_ShowWithoutActivating);
    // No window owns it: a quit while it is shown deletes it too.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, note, &QObject::deleteLater);
    note->setTextFormat(Qt::PlainText);
    note->setAlignment(Qt::AlignCenter);
    note->setMargin(24);
    note->setStyleSheet(QStringLiteral("background: rgba(255, 255, 255, 235); font-size: 18px;"));
    note->adjustSize();
    // Centres the note in the primary screen's available area; without a screen it stays where Qt
    // put it.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = note->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        note->move(frame.topLeft());
    }
    platform::WindowSystem::shared().setLevel(note, kNoteLevel);
    note->show();
    m_note = note;
}

void ArchiveOpening::openingEnded()
{
    // Closing triggers WA_DeleteOnClose. A note already deleted at quit reads as null through the
    // QPointer, so close() is skipped.
    if (--m_opening > 0 || !m_note)
        return;
    m_note->close();
    m_note = nullptr;
}

} // namespace daderuz::app
