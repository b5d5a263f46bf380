#include "base/Files.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>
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

// A folder of ours that we could not list or enter (mode 000, 0500): given
// the owner's full access, so that it can be emptied and removed. Never
// through a link (the name was seen as a folder, and the call does not
// follow links); folders of other users are left as they are.
void makeEnterable(int dirFd, const char* name, const struct stat& st)
{
    if (st.st_uid == ::geteuid() && (st.st_mode & S_IRWXU) != S_IRWXU)
        ::fchmodat(dirFd, name, (st.st_mode & 07777) | S_IRWXU, AT_SYMLINK_NOFOLLOW);
}

struct Level {
    dev_t dev;
    ino_t ino;
    std::string name; // of the folder below this one, as this one lists it
};

// Deletes everything inside the open folder `top` (taken over and closed),
// depth first, holding one descriptor at a time whatever the depth: a
// folder is entered by name and left through "..", which must lead back to
// the very folder it came from. Entries that cannot go are passed over; the
// first error is returned and the walk goes on.
int removeContents(int top)
{
    int firstError = 0;
    const auto note = [&](int err) {
        if (err && !firstError)
            firstError = err;
    };
    std::vector<Level> path;                         // the folders above `cur`
    std::vector<std::pair<dev_t, ino_t>> passedOver; // folders that could not be entered
    FdCloser cur{top};
    for (;;) {
        // Files go at once; the first folder that can be entered is entered.
        std::optional<std::string> next;
        {
            const int listFd = ::dup(cur.fd);
            std::unique_ptr<DIR, int (*)(DIR*)> dir(listFd >= 0 ? ::fdopendir(listFd) : nullptr, ::closedir);
            if (!dir) {
                if (listFd >= 0)
                    ::close(listFd);
                note(errno);
            } else {
                while (dirent* e = ::readdir(dir.get())) {
                    const std::string_view name = e->d_name;
                    if (name == "." || name == "..")
                        continue;
                    struct stat st {};
                    if (::fstatat(cur.fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                        if (errno != ENOENT)
                            note(errno);
                        continue;
                    }
                    if (!S_ISDIR(st.st_mode)) {
                        if (::unlinkat(cur.fd, e->d_name, 0) != 0 && errno != ENOENT)
                            note(errno);
                        continue;
                    }
                    if (std::find(passedOver.begin(), passedOver.end(), std::pair(st.st_dev, st.st_ino)) !=
                        passedOver.end())
                        continue;
                    // An empty folder goes without being entered.
                    if (::unlinkat(cur.fd, e->d_name, AT_REMOVEDIR) == 0)
                        continue;
                    if (!next) {
                        makeEnterable(cur.fd, e->d_name, st);
                        next = std::string(name);
                    }
                }
            }
        }
        if (next) {
            struct stat here {};
            ::fstat(cur.fd, &here);
            const int sub = ::openat(cur.fd, next->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            struct stat st {};
            if (sub < 0 || ::fstat(sub, &st) != 0) {
                note(sub < 0 ? errno : EIO);
                if (sub >= 0)
                    ::close(sub);
                if (::fstatat(cur.fd, next->c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
                    passedOver.emplace_back(st.st_dev, st.st_ino);
                continue;
            }
            path.push_back(Level{here.st_dev, here.st_ino, *next});
            ::close(cur.fd);
            cur.fd = sub;
            continue;
        }
        // This folder is as empty as it gets: back up and remove it.
        if (path.empty())
            return firstError;
        const int parent = ::openat(cur.fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat st {};
        if (parent < 0 || ::fstat(parent, &st) != 0 || st.st_dev != path.back().dev || st.st_ino != path.back().ino) {
            // The tree was moved while we were in it: stop rather than act
            // on a folder we did not come from.
            if (parent >= 0)
                ::close(parent);
            note(parent < 0 ? errno : ESTALE);
            return firstError;
        }
        ::close(cur.fd);
        cur.fd = parent;
        struct stat gone {};
        if (::unlinkat(cur.fd, path.back().name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
            note(errno);
            if (::fstatat(cur.fd, path.back().name.c_str(), &gone, AT_SYMLINK_NOFOLLOW) == 0)
                passedOver.emplace_back(gone.st_dev, gone.st_ino);
        }
        path.pop_back();
    }
}

} // namespace

namespace {

// `text` cut to at most `bytes`, never inside a UTF-8 character.
std::string_view cutUtf8(std::string_view text, size_t bytes)
{
    if (text.size() <= bytes)
        return text;
    while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80)
        --bytes; // text[bytes] continues the character that starts before it
    return text.substr(0, bytes);
}

} // namespace

std::filesystem::path temporaryPathBeside(const std::filesystem::path& target, std::string_view unique)
{
    const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
    const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    const size_t maxName = limit > 0 ? static_cast<size_t>(limit) : 255;
    const std::string stem = target.stem().string();
    const std::string extension = target.extension().string();
    constexpr std::string_view kMarker = ".partial";
    // ".", stem, ".", unique, marker, extension
    const size_t fixed = 2 + unique.size() + kMarker.size();
    const size_t room = maxName > fixed ? maxName - fixed : 0;
    const std::string_view keptExtension = cutUtf8(extension, room);
    const std::string_view keptStem = cutUtf8(stem, room - keptExtension.size());
    return folder / fmt::format(".{}.{}{}{}", keptStem, unique, kMarker, keptExtension);
}

Error posixError(int err, std::string_view what, const std::filesystem::path& path)
{
    return Error{kPosixDomain, err, fmt::format("{} {}: {}", what, path.string(), std::strerror(err))};
}

Result<std::string> readFile(const std::filesystem::path& file, size_t maxBytes, size_t spareBytes)
{
    FdCloser fd{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
    if (fd.fd < 0)
        return std::unexpected(posixError(errno, "Cannot open", file));
    struct stat st {};
    if (::fstat(fd.fd, &st) == 0 && st.st_size > 0 && static_cast<uint64_t>(st.st_size) > maxBytes)
        return std::unexpected(posixError(EFBIG, "Refused to read the oversized", file));
    std::string out;
    out.reserve((st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0) + spareBytes);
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

VoidResult writeFileAtomically(const std::filesystem::path& file, std::string_view bytes, Durability durability)
{
    const bool flush = durability == Durability::powerLoss;
    static std::atomic<unsigned> counter{0};
    const std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
    const std::filesystem::path temp = temporaryPathBeside(file, fmt::format("{}-{}", ::getpid(), counter++));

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
    if (flush && ::fsync(fd.fd) != 0)
        return failWith("Cannot flush");
    if (::close(fd.fd) != 0) {
        fd.fd = -1;
        return failWith("Cannot close");
    }
    fd.fd = -1;
    if (::rename(temp.c_str(), file.c_str()) != 0)
        return failWith("Cannot replace");
    if (!flush)
        return {};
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
    if (st.st_uid == ::geteuid() && (st.st_mode & S_IRWXU) != S_IRWXU)
        ::fchmodat(AT_FDCWD, path.c_str(), (st.st_mode & 07777) | S_IRWXU, AT_SYMLINK_NOFOLLOW);
    {
        const int dir = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (dir < 0)
            return std::unexpected(posixError(errno, "Cannot open", path));
        if (const int err = removeContents(dir))
            return std::unexpected(posixError(err, "Cannot delete all the contents of", path));
    }
    if (::rmdir(path.c_str()) != 0 && errno != ENOENT)
        return std::unexpected(posixError(errno, "Cannot delete", path));
    return {};
}

} // namespace daderuz::base::files
