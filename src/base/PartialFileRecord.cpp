#include "base/PartialFileRecord.h"

#include "base/Log.h"
#include "base/Paths.h"

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace daderuz::base::files {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRecordSuffix = ".record";
// A record being written: renamed to its final name once complete.
constexpr std::string_view kNewSuffix = ".new";

struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// The records' folder when it is ours (made when missing); empty otherwise.
fs::path ownFolder()
{
    const fs::path folder = PartialFileRecord::folder();
    if (!paths::makePrivateDir(QString::fromLocal8Bit(folder.c_str())))
        return {};
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return {};
    return folder;
}

bool looksTemporary(const fs::path& file)
{
    const std::string name = file.filename().string();
    return name.starts_with('.') && name.find(".partial") != std::string::npos;
}

// What tells one file from another: its device and inode, and its birth
// time where the file system keeps one (an inode number is reused).
struct Identity {
    unsigned long long dev = 0;
    unsigned long long ino = 0;
    unsigned long long bornNs = 0; // 0: not known
    bool regularOfOurs = false;
};

std::optional<Identity> identify(int dirFd, const char* path, int flags)
{
    struct statx sx {};
    if (::statx(dirFd, path, flags | AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_UID | STATX_INO | STATX_BTIME, &sx) != 0)
        return std::nullopt;
    Identity id;
    id.dev = ::makedev(sx.stx_dev_major, sx.stx_dev_minor);
    id.ino = sx.stx_ino;
    if (sx.stx_mask & STATX_BTIME)
        id.bornNs = static_cast<unsigned long long>(sx.stx_btime.tv_sec) * 1000000000ull + sx.stx_btime.tv_nsec;
    id.regularOfOurs = S_ISREG(sx.stx_mode) && sx.stx_uid == ::geteuid();
    return id;
}

// Removes the recorded temporary if `file` still holds it. False when it is
// there but cannot be removed now (the record is kept for a later launch).
bool removeTemporary(const fs::path& file, const Identity& recorded, int& removed)
{
    const auto now = identify(AT_FDCWD, file.c_str(), 0);
    if (!now)
        return true; // gone (renamed over its target, removed, its medium gone)
    if (!now->regularOfOurs || now->dev != recorded.dev || now->ino != recorded.ino ||
        (now->bornNs && recorded.bornNs && now->bornNs != recorded.bornNs) || !looksTemporary(file))
        return true; // another file lies there now: not ours to remove
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
        LOGW("Cannot remove the leftover temporary file {}: {}", file.string(), std::strerror(errno));
        return false;
    }
    LOGI("Removed the leftover temporary file {} of a save that did not end", file.string());
    ++removed;
    return true;
}

} // namespace

fs::path PartialFileRecord::folder()
{
    return fs::path(paths::cacheDir().toLocal8Bit().toStdString()) / "partial";
}

PartialFileRecord::PartialFileRecord(int fd, fs::path file) : m_fd(fd), m_file(std::move(file)) {}

PartialFileRecord::~PartialFileRecord()
{
    ::unlink(m_file.c_str());
    ::close(m_fd); // releases the lock
}

std::unique_ptr<PartialFileRecord> PartialFileRecord::make(const fs::path& temporary, int fd)
{
    static std::atomic<unsigned> counter{0};
    const fs::path folder = ownFolder();
    std::error_code ec;
    const fs::path absolute = fs::absolute(temporary, ec);
    const auto id = identify(fd, "", AT_EMPTY_PATH);
    if (folder.empty() || ec || !id) {
        LOGW("Cannot record the temporary file {}: a save cut short would leave it behind", temporary.string());
        return nullptr;
    }
    const std::string name = fmt::format("{}-{}", ::getpid(), counter++);
    const fs::path writing = folder / ("." + name + std::string(kNewSuffix));
    const fs::path record = folder / (name + std::string(kRecordSuffix));
    Fd out;
    for (int attempt = 0; attempt < 2 && out.fd < 0; ++attempt) {
        out.fd = ::open(writing.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (out.fd < 0 && errno == EEXIST)
            ::unlink(writing.c_str()); // left by a writer of the same process id, long gone
    }
    const std::string text = fmt::format("{} {} {}\n{}", id->dev, id->ino, id->bornNs, absolute.string());
    bool written = out.fd >= 0 && ::flock(out.fd, LOCK_EX) == 0;
    for (std::string_view rest = text; written && !rest.empty();) {
        const ssize_t n = ::write(out.fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR)
            continue;
        written = n > 0;
        if (written)
            rest.remove_prefix(static_cast<size_t>(n));
    }
    if (!written || ::rename(writing.c_str(), record.c_str()) != 0) {
        LOGW("Cannot record the temporary file {} in {}: {}", temporary.string(), folder.string(),
             std::strerror(errno));
        ::unlink(writing.c_str());
        return nullptr;
    }
    auto made = std::unique_ptr<PartialFileRecord>(new PartialFileRecord(out.fd, record));
    out.fd = -1;
    return made;
}

int PartialFileRecord::removeLeftovers()
{
    int removed = 0;
    const fs::path folder = ownFolder();
    if (folder.empty())
        return removed;
    std::vector<std::string> names;
    {
        std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
        if (!dir)
            return removed;
        while (dirent* e = ::readdir(dir.get())) {
            const std::string_view name = e->d_name;
            if (name.ends_with(kRecordSuffix) || (name.starts_with('.') && name.ends_with(kNewSuffix)))
                names.emplace_back(name);
        }
    }
    for (const std::string& name : names) {
        const fs::path recordFile = folder / name;
        Fd record{::open(recordFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
        if (record.fd < 0 || ::flock(record.fd, LOCK_EX | LOCK_NB) != 0)
            continue; // its writer is still at work
        // Still the file under that name (another clean-up may have gone first)?
        struct stat held {};
        struct stat named {};
        if (::fstat(record.fd, &held) != 0 || ::lstat(recordFile.c_str(), &named) != 0 ||
            held.st_dev != named.st_dev || held.st_ino != named.st_ino || !S_ISREG(held.st_mode))
            continue;
        if (name.ends_with(kRecordSuffix)) {
            char buf[PATH_MAX + 64];
            const ssize_t n = ::pread(record.fd, buf, sizeof buf, 0);
            std::istringstream in(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0));
            Identity recorded;
            std::string path;
            if (in >> recorded.dev >> recorded.ino >> recorded.bornNs && in.get() == '\n' && std::getline(in, path) &&
                !path.empty() && !removeTemporary(path, recorded, removed))
                continue;
        }
        ::unlink(recordFile.c_str());
    }
    return removed;
}

} // namespace daderuz::base::files
