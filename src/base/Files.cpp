#include "base/Files.h"

#include <fmt/format.h>

#include <atomic>
#include <cstdint>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace daderuz::base::files {

namespace {

struct FdCloser {
    int fd = -1;
    ~FdCloser()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Deletes everything inside the open folder `dirFd`; the first error wins but
// the walk goes on so as much as possible is removed.
int removeContents(int dirFd)
{
    const int listFd = ::dup(dirFd);
    if (listFd < 0)
        return errno;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(listFd), ::closedir);
    if (!dir) {
        const int err = errno;
        ::close(listFd);
        return err;
    }
    int firstError = 0;
    while (dirent* e = ::readdir(dir.get())) {
        const std::string_view name = e->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st {};
        if (::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT && !firstError)
                firstError = errno;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            FdCloser sub{::openat(dirFd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
            if (sub.fd < 0) {
                if (!firstError)
                    firstError = errno;
                continue;
            }
            if (const int err = removeContents(sub.fd); err && !firstError)
                firstError = err;
            if (::unlinkat(dirFd, e->d_name, AT_REMOVEDIR) != 0 && errno != ENOENT && !firstError)
                firstError = errno;
        } else if (::unlinkat(dirFd, e->d_name, 0) != 0 && errno != ENOENT && !firstError) {
            firstError = errno;
        }
    }
    return firstError;
}

} // namespace

Error posixError(int err, std::string_view what, const std::filesystem::path& path)
{
    return Error{kPosixDomain, err, fmt::format("{} {}: {}", what, path.string(), std::strerror(err))};
}

Result<std::string> readFile(const std::filesystem::path& file, size_t maxBytes)
{
    FdCloser fd{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
    if (fd.fd < 0)
        return std::unexpected(posixError(errno, "Cannot open", file));
    struct stat st {};
    if (::fstat(fd.fd, &st) == 0 && st.st_size > 0 && static_cast<uint64_t>(st.st_size) > maxBytes)
        return std::unexpected(posixError(EFBIG, "Refused to read the oversized", file));
    std::string out;
    if (st.st_size > 0)
        out.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd.fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(posixError(errno, "Cannot read", file));
        }
        if (n == 0)
            break;
        if (out.size() + static_cast<size_t>(n) > maxBytes) // a file that grows, or no size to go by
            return std::unexpected(posixError(EFBIG, "Refused to read the oversized", file));
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

VoidResult writeFileAtomically(const std::filesystem::path& file, std::string_view bytes)
{
    static std::atomic<unsigned> counter{0};
    const std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
    const std::filesystem::path temp =
        folder / fmt::format(".{}.{}-{}.tmp", file.filename().string(), ::getpid(), counter++);

    struct stat old {};
    const bool replacing = ::stat(file.c_str(), &old) == 0;
    FdCloser fd{::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666)};
    if (fd.fd < 0)
        return std::unexpected(posixError(errno, "Cannot create", temp));
    const auto failWith = [&](std::string_view what) {
        const int err = errno;
        ::unlink(temp.c_str());
        return std::unexpected(posixError(err, what, file));
    };
    if (replacing && ::fchmod(fd.fd, old.st_mode & 07777) != 0)
        return failWith("Cannot set the mode of");
    if (!writeAll(fd.fd, bytes))
        return failWith("Cannot write");
    if (::fsync(fd.fd) != 0)
        return failWith("Cannot flush");
    if (::close(fd.fd) != 0) {
        fd.fd = -1;
        return failWith("Cannot close");
    }
    fd.fd = -1;
    if (::rename(temp.c_str(), file.c_str()) != 0)
        return failWith("Cannot replace");
    // Make the rename itself durable; a failure here loses nothing already written.
    if (FdCloser dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)}; dir.fd >= 0)
        ::fsync(dir.fd);
    return {};
}

VoidResult removeTree(const std::filesystem::path& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT ? VoidResult{} : std::unexpected(posixError(errno, "Cannot inspect", path));
    if (!S_ISDIR(st.st_mode)) {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            return std::unexpected(posixError(errno, "Cannot delete", path));
        return {};
    }
    {
        FdCloser dir{::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
        if (dir.fd < 0)
            return std::unexpected(posixError(errno, "Cannot open", path));
        if (const int err = removeContents(dir.fd))
            return std::unexpected(posixError(err, "Cannot delete the contents of", path));
    }
    if (::rmdir(path.c_str()) != 0 && errno != ENOENT)
        return std::unexpected(posixError(errno, "Cannot delete", path));
    return {};
}

} // namespace daderuz::base::files
