/*
 * Runs project saves on a serial background queue and counts them, so callers can tell when none
 * is pending. save() works in a fixed order: it writes the description, checks the folder and
 * packs the archive, and only then clears the unsaved mark. start() raises the count on the
 * calling thread, queues save(), passes the result to the main thread and lowers the count
 * afterwards. waitUntilIdle() sleeps on the condition variable until the count reaches zero.
 * reasonInWords() turns a failure's system error number or error domain into words for the user.
 */
#include "ui/editor/ArchiveSave.h"

#include "base/Files.h"
#include "base/Json.h"
#include "base/Log.h"
#include "base/MainThread.h"
#include "project/LanguageManager.h"
#include "project/ProjectArchive.h"
#include "project/ProjectManagerError.h"
#include "project/ProjectManager.h"

#include <cerrno>
#include <chrono>
#include <cstring>

namespace daderuz::ui {

ArchiveSave::ArchiveSave() = default;

ArchiveSave::~ArchiveSave() { m_queue.stop(); }

namespace {

// The settings into "project.json"; a description that cannot be read is
// replaced by one made from what the save knows.
base::VoidResult writeDescription(const ArchiveSave::Job& job)
{
    auto& projects = project::ProjectManager::shared();
    // A readable description keeps its own fields and only takes the new settings; an unreadable
    // one is rebuilt below.
    const auto old = projects.readProjectInfo(job.projectDirectory);
    if (old)
        return projects.updateSceneConfig(job.projectDirectory, job.settings);
    LOGW("The description of {} cannot be read ({}): it is written anew with the editor's settings",
         job.projectDirectory.string(), old.error().describe());
    project::ProjectInfo fresh;
    fresh.recordingDate = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    // An archive path with an empty stem names the project "Untitled".
    fresh.name = job.archive.stem().empty() ? "Untitled" : job.archive.stem().string();
    fresh.sceneConfig = job.settings.snapshotForSaving(); // as updateSceneConfig() writes it
    fresh.formatVersion = project::ProjectInfo::kFormatVersion;
    return fresh.write(job.projectDirectory);
}

} // namespace

ArchiveSave::Outcome ArchiveSave::save(const Job& job)
{
    auto& projects = project::ProjectManager::shared();
    if (auto written = writeDescription(job); !written) {
        const base::Error& e = written.error();
        // Only a POSIX-domain error carries a system error number; any other error gives cause 0,
        // which reasonInWords() explains from the error itself.
        return std::unexpected(Failure{e, e.domain == base::files::kPosixDomain ? e.code : 0});
    }
    // The project manager's exportProject, with the cause of a failure kept.
    std::error_code ec;
    if (!std::filesystem::is_directory(job.projectDirectory, ec))
        return std::unexpected(Failure{project::ProjectManagerError::projectDirectoryMissing()});
    int cause = 0;
    if (auto packed = project::ProjectArchive::pack(job.projectDirectory, job.archive, &cause); !packed)
        return std::unexpected(Failure{packed.error(), cause});
    // The archive holds the project now: nothing is lost if it goes.
    projects.clearUnsavedMark(job.projectDirectory);
    return {};
}

QString ArchiveSave::reasonInWords(const Failure& failure)
{
    const auto text = [](const char* key) { return project::localized(QString::fromLatin1(key)); };
    switch (failure.cause) {
    // Known system error numbers get their own localized sentence. Other positive numbers fall
    // back to the system's text, and cause 0 falls back to the error.
    case ENOSPC:
    case EDQUOT:
        return text("save_reason_disk_full");
    case EROFS:
        return text("save_reason_read_only");
    case EACCES:
    case EPERM:
        return text("save_reason_no_permission");
    case ENAMETOOLONG:
        return text("save_reason_name_too_long");
    default:
        break;
    }
    if (failure.cause > 0)
        return QString::fromLocal8Bit(std::strerror(failure.cause));
    if (failure.error.domain == base::json::kDomain
        && failure.error.code == static_cast<int>(base::json::ErrorCode::encoding))
        return text("save_reason_settings_unwritable");
    return QString::fromStdString(failure.error.message);
}

void ArchiveSave::start(Job job, QObject* context, Done done)
{
    {
        std::lock_guard lock(m_mutex);
        // Counted before queueing, so isBusy() and waitUntilIdle() see the save at once, before
        // the queue has run it.
        ++m_running;
    }
    QPointer<QObject> receiver(context);
    const bool queued = m_queue.async([this, job = std::move(job), receiver, done = std::move(done)] {
        // The result that stands if save() never assigns one inside runGuarded.
        Outcome result = std::unexpected(Failure{{"ArchiveSave", 1, "The save ended unexpectedly"}});
        base::runGuarded([&] { result = save(job); }, "archive save");
        // The receiver is only looked at on the main thread, where it lives.
        base::runOnMain([receiver, done, result] {
            if (receiver)
                done(result);
        });
        // Lowered only after the handler has been handed to runOnMain, so waitUntilIdle() cannot
        // return before that hand-off.
        std::lock_guard lock(m_mutex);
        --m_running;
        m_idle.notify_all();
    });
    // A job the queue refuses undoes its count and reports at once on the calling thread, without
    // the context check the queued path makes.
    if (!queued) {
        {
            std::lock_guard lock(m_mutex);
            --m_running;
        }
        m_idle.notify_all();
        done(std::unexpected(Failure{{"ArchiveSave", 2, "The application is quitting"}}));
    }
}

bool ArchiveSave::isBusy() const
{
    std::lock_guard lock(m_mutex);
    return m_running > 0;
}

void ArchiveSave::waitUntilIdle()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_running == 0; });
}

} // namespace daderuz::ui
