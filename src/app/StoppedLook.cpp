/*
 * Writes the after-stop scene settings into a recording folder's description, on the main thread.
 * It reads the project info, builds a Scene3D from it, and saves the scene's snapshot. Then it
 * drops the folder's cached video config and releases its project logger.
 */
#include "app/StoppedLook.h"

#include "base/MainThread.h"
#include "base/ProjectLogger.h"
#include "project/ProjectManager.h"
#include "scene/Scene3D.h"

#include <optional>

namespace daderuz::app {

base::VoidResult writeStoppedLook(const std::filesystem::path& folder)
{
    // Stays empty if the lambda never ran; a failure with code 1 is returned in that case.
    std::optional<base::VoidResult> written;
    base::runOnMainAndWait([&] {
        auto& projects = project::ProjectManager::shared();
        const auto description = projects.readProjectInfo(folder);
        {
            const scene::Scene3D afterStop(folder, description);
            written = projects.updateSceneConfig(folder, afterStop.snapshot());
        }
        // The folder is packed and removed next: nothing of it stays cached.
        projects.removeVideoConfigCache(folder);
        // Without a description there is no display name, so no logger is released.
        if (description)
            base::ProjectLogger::shared().release(project::ProjectManager::projectDisplayName(*description));
    });
    if (!written)
        return base::fail("StoppedLook", 1, "The main thread did not run");
    return *written;
}

} // namespace daderuz::app
