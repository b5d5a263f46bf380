/*
 * Holds an exclusive, non-blocking flock on a per-folder lock file for as long as a FolderLock
 * lives. tryAcquire gives an error on failure, an empty pointer when another process holds the
 * lock, or a lock. The destructor closes the descriptor, which releases the lock. removeLockFile
 * uses that open descriptor, so it must run before destruction, and it unlinks the path only while
 * the path still names the locked file.
 */
#include "project/FolderLock.h"

#include "base/Files.h"

#include <fmt/format.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace daderuz::project {

FolderLock::FolderLock(int fd, std::filesystem::path file) : m_fd(fd), m_file(std::move(file)) {}

FolderLock::~FolderLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void FolderLock::removeLockFile()
{
    struct stat mine = {};
    struct stat named = {};
    // Only delete the file this lock holds, never a successor's.
    if (::fstat(m_fd, &mine) == 0 && ::lstat(m_file.c_str(), &named) == 0 && mine.st_ino == named.st_ino &&
        mine.st_dev == named.st_dev)
        ::unlink(m_file.c_str());
}

base::Result<std::unique_ptr<FolderLock>> FolderLock::tryAcquire(const std::filesystem::path& lockFolder,
                                                                 const std::string& folderName)
{
    const std::filesystem::path file = lockFolder / (folderName + kSuffix);
    // Each retry follows a file deleted or swapped between open and flock. After eight such races
    // it gives up with EAGAIN.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return std::unexpected(base::files::posixError(errno, "Cannot open the lock", file));
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            ::close(fd);
            // A lock held elsewhere is a success with an empty pointer rather than an error, so
            // callers can tell a busy folder from a failure.
            if (err == EWOULDBLOCK)
                return std::unique_ptr<FolderLock>();
            return std::unexpected(base::files::posixError(err, "Cannot lock", file));
        }
        struct stat locked = {};
        struct stat named = {};
        // A holder that unlinks the file in removeLockFile leaves a waiter locking an orphaned
        // inode. The mismatch makes the loop open the path afresh.
        if (::fstat(fd, &locked) != 0 || ::lstat(file.c_str(), &named) != 0 || locked.st_ino != named.st_ino ||
            locked.st_dev != named.st_dev) {
            ::close(fd); // the file was deleted or replaced while we locked it
            continue;
        }
        const std::string pid = fmt::format("{}\n", ::getpid());
        // The id is informative only: the lock is held whether it is written or not.
        (void)(::ftruncate(fd, 0) == 0 && ::pwrite(fd, pid.data(), pid.size(), 0) >= 0);
        return std::unique_ptr<FolderLock>(new FolderLock(fd, file));
    }
    return std::unexpected(base::files::posixError(EAGAIN, "Cannot settle the lock", file));
}

} // namespace daderuz::project
