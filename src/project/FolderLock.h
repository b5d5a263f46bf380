// A lock that marks a project folder as in use by a running instance.
//
// The lock is an flock()ed file "<folder name>.lock" holding the owner's
// process id, kept in a lock folder beside the project root (never inside the
// project folder, so it never enters an archive). The kernel drops the lock
// when its owner exits, so a crashed instance leaves nothing locked. Another
// instance's clean-up skips a folder whose lock it cannot take.
//
// Deleting a lock file while a second process waits on it would let both think
// they hold the lock; tryAcquire therefore checks after locking that the path
// still names the file it locked, and retries otherwise.
//
// The descriptor is close-on-exec, so child processes never inherit the lock.
// Not thread-safe itself; owners guard it.
#pragma once

#include "base/Result.h"

#include <filesystem>
#include <memory>
#include <string>

namespace daderuz::project {

class FolderLock {
public:
    // Takes the lock of `folderName` in `lockFolder` without waiting; null when
    // another holder (another process, or another FolderLock) has it.
    [[nodiscard]] static base::Result<std::unique_ptr<FolderLock>> tryAcquire(const std::filesystem::path& lockFolder,
                                                                              const std::string& folderName);

    ~FolderLock(); // releases the lock, keeps the file
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Deletes the lock file while the lock is still held (the folder is gone).
    void removeLockFile();

    [[nodiscard]] const std::filesystem::path& file() const { return m_file; }

    static constexpr const char* kSuffix = ".lock";

private:
    FolderLock(int fd, std::filesystem::path file);
    int m_fd = -1;
    std::filesystem::path m_file;
};

} // namespace daderuz::project
