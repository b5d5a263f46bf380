#include "ui/editor/ArchiveSave.h"

#include "base/MainThread.h"
#include "project/ProjectManager.h"

namespace daderuz::ui {

ArchiveSave& ArchiveSave::shared()
{
    static ArchiveSave instance;
    return instance;
}

ArchiveSave::ArchiveSave() = default;

ArchiveSave::~ArchiveSave() { m_queue.stop(); }

base::VoidResult ArchiveSave::save(const Job& job)
{
    auto& projects = project::ProjectManager::shared();
    if (auto written = projects.updateSceneConfig(job.projectDirectory, job.settings); !written)
        return written;
    if (auto packed = projects.exportProject(job.projectDirectory, job.archive); !packed)
        return packed;
    // The archive holds the project now: nothing is lost if it goes.
    projects.clearUnsavedMark(job.projectDirectory);
    return {};
}

void ArchiveSave::start(Job job, QObject* context, Done done)
{
    {
        std::lock_guard lock(m_mutex);
        ++m_running;
    }
    QPointer<QObject> receiver(context);
    const bool queued = m_queue.async([this, job = std::move(job), receiver, done = std::move(done)] {
        base::VoidResult result = base::fail("ArchiveSave", 1, "The save ended unexpectedly");
        base::runGuarded([&] { result = save(job); }, "archive save");
        // The receiver is only looked at on the main thread, where it lives.
        base::runOnMain([receiver, done, result] {
            if (receiver)
                done(result);
        });
        std::lock_guard lock(m_mutex);
        --m_running;
        m_idle.notify_all();
    });
    if (!queued) {
        {
            std::lock_guard lock(m_mutex);
            --m_running;
        }
        m_idle.notify_all();
        done(base::fail("ArchiveSave", 2, "The application is quitting"));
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
