#include "project/ProjectArchive.h"

#include "base/Files.h"
#include "base/Log.h"
#include "base/PartialFileRecord.h"
#include "project/ProjectManagerError.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace daderuz::project {

namespace fs = std::filesystem;

namespace {

struct WriteDeleter {
    void operator()(archive* a) const { archive_write_free(a); }
};
struct ReadDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct EntryDeleter {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};
using WritePtr = std::unique_ptr<archive, WriteDeleter>;
using ReadPtr = std::unique_ptr<archive, ReadDeleter>;
using EntryPtr = std::unique_ptr<archive_entry, EntryDeleter>;

struct Fd {
    int fd = -1;
    ~Fd() { reset(); }
    void reset()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

std::string archiveMessage(archive* a)
{
    const char* s = archive_error_string(a);
    return s ? s : "unknown error";
}

// ---- packing ----

class Packer {
public:
    Packer(archive* out, fs::path root) : m_out(out), m_root(std::move(root)) {}

    // Adds the folder open at `dirFd` as `name` ("." for the root) and all it holds.
    bool addFolder(int dirFd, const std::string& name, const struct stat& st)
    {
        if (!writeHeader(name == "." ? "./" : "./" + name + "/", st))
            return false;
        const int listFd = ::dup(dirFd);
        std::unique_ptr<DIR, int (*)(DIR*)> dir(listFd >= 0 ? ::fdopendir(listFd) : nullptr, ::closedir);
        if (!dir) {
            if (listFd >= 0)
                ::close(listFd);
            return failed("Cannot list " + name, errno);
        }
        std::vector<std::string> names;
        while (dirent* e = ::readdir(dir.get()))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.emplace_back(e->d_name);
        std::sort(names.begin(), names.end()); // the same folder always packs the same way
        for (const std::string& child : names) {
            const std::string childName = name == "." ? child : name + "/" + child;
            struct stat cst {};
            if (::fstatat(dirFd, child.c_str(), &cst, AT_SYMLINK_NOFOLLOW) != 0)
                return failed("Cannot inspect " + childName, errno);
            if (S_ISDIR(cst.st_mode)) {
                Fd sub{::openat(dirFd, child.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
                if (sub.fd < 0)
                    return failed("Cannot open " + childName, errno);
                if (!addFolder(sub.fd, childName, cst))
                    return false;
            } else if (S_ISREG(cst.st_mode)) {
                if (!addFile(dirFd, child, childName))
                    return false;
            } else {
                LOGW("Not packing {}: only folders and regular files go into a project archive", childName);
            }
        }
        return true;
    }

    [[nodiscard]] const std::string& reason() const { return m_reason; }
    // The system's error number behind the failure, 0 when there is none.
    [[nodiscard]] int error() const { return m_error; }

private:
    bool addFile(int dirFd, const std::string& child, const std::string& name)
    {
        Fd fd{::openat(dirFd, child.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
        if (fd.fd < 0)
            return failed("Cannot open " + name, errno);
        struct stat st {};
        if (::fstat(fd.fd, &st) != 0)
            return failed("Cannot inspect " + name, errno);
        if (!writeHeader("./" + name, st))
            return false;
        std::vector<char> buf(1 << 16);
        la_int64_t left = st.st_size;
        while (left > 0) {
            const ssize_t n = ::read(fd.fd, buf.data(), static_cast<size_t>(std::min<la_int64_t>(left, buf.size())));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return failed("Cannot read " + name, errno);
            if (n == 0)
                return failed("File shrank while packing: " + name, 0, false);
            if (archive_write_data(m_out, buf.data(), static_cast<size_t>(n)) != n)
                return failed("Cannot write " + name + ": " + archiveMessage(m_out), archive_errno(m_out), false);
            left -= n;
        }
        if (archive_write_finish_entry(m_out) < ARCHIVE_WARN)
            return failed("Cannot finish " + name + ": " + archiveMessage(m_out), archive_errno(m_out), false);
        return true;
    }

    bool writeHeader(const std::string& entryName, const struct stat& st)
    {
        EntryPtr entry(archive_entry_new());
        archive_entry_copy_stat(entry.get(), &st);
        archive_entry_set_nlink(entry.get(), S_ISDIR(st.st_mode) ? 2 : 1);
        if (S_ISDIR(st.st_mode))
            archive_entry_set_size(entry.get(), 0);
        archive_entry_copy_pathname(entry.get(), entryName.c_str());
        if (archive_write_header(m_out, entry.get()) < ARCHIVE_WARN)
            return failed("Cannot add " + entryName + ": " + archiveMessage(m_out), archive_errno(m_out), false);
        return true;
    }

    // `err`: the system's error number; `named`: whether `what` needs its words.
    bool failed(std::string what, int err, bool named = true)
    {
        m_reason = err && named ? what + ": " + std::strerror(err) : std::move(what);
        m_error = err;
        return false;
    }

    archive* m_out;
    fs::path m_root;
    std::string m_reason;
    int m_error = 0;
};

// The file a save replaces: the archive itself, or the file its symbolic
// links lead to (the link stays a link). None after too many links (a loop).
std::optional<fs::path> followLinks(fs::path at)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return at;
        std::error_code ec;
        const fs::path to = fs::read_symlink(at, ec);
        if (ec)
            return at;
        at = to.is_absolute() ? to : at.parent_path() / to;
    }
    return std::nullopt;
}

// ---- unpacking ----

// The entry's name relative to the folder, without "." components; empty for
// the folder itself; none when the name is absolute or climbs out with "..".
std::optional<std::string> relativeEntryName(const char* raw)
{
    if (!raw || !*raw || raw[0] == '/')
        return std::nullopt;
    std::string out;
    std::string_view rest = raw;
    while (!rest.empty()) {
        const size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        if (part.empty() || part == ".")
            continue;
        if (part == "..")
            return std::nullopt;
        if (!out.empty())
            out += '/';
        out += part;
    }
    return out;
}

// Whether `head` (shorter than a header) is the beginning of the header of
// the folder itself: the name "./", padded with zeros.
bool beginsLikeTheFolderHeader(std::string_view head)
{
    constexpr std::string_view name = "./";
    constexpr size_t kNameField = 100;
    const size_t named = std::min(head.size(), name.size());
    return head.substr(0, named) == name.substr(0, named)
        && std::ranges::all_of(head.substr(named, kNameField - named), [](char c) { return c == 0; });
}

// The archive's bytes as the tar reader asks for them, from a file or a pipe
// alike. Each read fills a slot of its own (a pipe's short reads are joined)
// unless the input ends, and the last slots stay: once the reader has passed
// the end-of-archive blocks, they can still be looked at. The reader never
// asks for more than a header (or an extension of one) beyond the bytes it
// has consumed, so the blocks it passed last lie in the last two slots.
class ArchiveSource {
public:
    explicit ArchiveSource(int fd) : m_fd(fd)
    {
        for (auto& slot : m_slots)
            slot.bytes = std::make_unique<char[]>(kSlotBytes);
    }

    static la_ssize_t read(archive* reader, void* self, const void** buffer)
    {
        auto* source = static_cast<ArchiveSource*>(self);
        const la_ssize_t n = source->fill();
        if (n < 0) {
            archive_set_error(reader, source->m_error, "Cannot read the archive: %s", std::strerror(source->m_error));
            return ARCHIVE_FATAL;
        }
        *buffer = source->m_slots[source->m_current].bytes.get();
        return n;
    }

    // Whether the reader asked for bytes past the input's end: whatever it
    // failed at then, the archive ends early.
    [[nodiscard]] bool exhausted() const { return m_exhausted; }
    // The input's bytes read so far.
    [[nodiscard]] uint64_t length() const { return m_length; }
    // The input's first bytes, as far as the first read got.
    [[nodiscard]] std::string_view head() const
    {
        for (const Slot& slot : m_slots)
            if (slot.length > 0 && slot.start == 0)
                return {slot.bytes.get(), slot.length};
        return {};
    }

    enum class Block { zeros, other, missing };
    // The 512 bytes at `offset`: all zero, something else, or not all there
    // (the input ends before their end).
    Block blockAt(uint64_t offset)
    {
        while (!m_ended && m_length < offset + 512)
            if (fill() < 0)
                return Block::missing;
        if (m_length < offset + 512)
            return Block::missing;
        bool zeros = true;
        for (uint64_t at = offset; at < offset + 512; ++at) {
            const char* byte = byteAt(at);
            if (!byte)
                return Block::missing; // not held any more; cannot happen, see above
            zeros = zeros && *byte == 0;
        }
        return zeros ? Block::zeros : Block::other;
    }

private:
    static constexpr size_t kSlotBytes = 1 << 16;
    static constexpr size_t kSlots = 3;

    struct Slot {
        std::unique_ptr<char[]> bytes;
        uint64_t start = 0;
        size_t length = 0;
    };

    // Reads the next slot; its length, 0 at the input's end, -1 on an error.
    la_ssize_t fill()
    {
        if (m_ended) {
            m_exhausted = true;
            return 0;
        }
        const size_t next = (m_current + 1) % kSlots;
        Slot& slot = m_slots[next];
        size_t filled = 0;
        while (filled < kSlotBytes) {
            const ssize_t n = ::read(m_fd, slot.bytes.get() + filled, kSlotBytes - filled);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                m_error = errno;
                return -1;
            }
            if (n == 0) {
                m_ended = true;
                break;
            }
            filled += static_cast<size_t>(n);
        }
        if (filled == 0) {
            m_exhausted = true;
            return 0;
        }
        slot.start = m_length;
        slot.length = filled;
        m_length += filled;
        m_current = next;
        return static_cast<la_ssize_t>(filled);
    }

    [[nodiscard]] const char* byteAt(uint64_t at) const
    {
        for (const Slot& slot : m_slots)
            if (slot.length > 0 && at >= slot.start && at < slot.start + slot.length)
                return slot.bytes.get() + (at - slot.start);
        return nullptr;
    }

    int m_fd;
    std::array<Slot, kSlots> m_slots;
    size_t m_current = kSlots - 1;
    uint64_t m_length = 0;
    bool m_ended = false;     // read() gave 0
    bool m_exhausted = false; // and the reader asked for more
    int m_error = 0;
};

} // namespace

base::VoidResult ProjectArchive::pack(const fs::path& folder, const fs::path& archivePath, int* cause)
{
    const auto fail = [&](const std::string& reason, int err) {
        LOGE("Packing {} into {} failed: {}", folder.string(), archivePath.string(), reason);
        if (cause)
            *cause = err;
        return std::unexpected(ProjectManagerError::createFailed());
    };
    Fd dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    struct stat st {};
    if (dir.fd < 0 || ::fstat(dir.fd, &st) != 0)
        return fail(std::string("Cannot open the project folder: ") + std::strerror(errno), errno);
    const auto target = followLinks(archivePath);
    if (!target)
        return fail("Too many symbolic links lead from " + archivePath.string(), ELOOP);

    // A unique name: a leftover of a process long gone may hold one.
    static std::atomic<unsigned> counter{0};
    fs::path temp;
    Fd out;
    for (int attempt = 0; attempt < 100 && out.fd < 0; ++attempt) {
        temp = base::files::temporaryPathBeside(*target, fmt::format("{}-{}", ::getpid(), counter++));
        out.fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (out.fd < 0 && errno != EEXIST)
            break;
    }
    if (out.fd < 0)
        return fail("Cannot create " + temp.string() + ": " + std::strerror(errno), errno);
    // Until it is renamed or removed: a save killed meanwhile leaves it to the next launch.
    const auto record = base::files::PartialFileRecord::make(temp, out.fd);

    std::string reason;
    int error = 0;
    const auto failed = [&](std::string what, int err) {
        reason = std::move(what) + ": " + std::strerror(err);
        error = err;
    };
    // The new archive is of the old one's kind: no more readable by others
    // than it was, in its group where the group is ours to give.
    if (struct stat old {}; ::stat(target->c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        if (old.st_gid != ::getegid())
            (void)::fchown(out.fd, static_cast<uid_t>(-1), old.st_gid);
        if (::fchmod(out.fd, old.st_mode & 07777) != 0)
            failed("Cannot give the archive the old one's permissions", errno);
    }
    if (reason.empty()) {
        WritePtr writer(archive_write_new());
        // The GNU format, as the system tar writes by default: names are kept as
        // the file system has them, long ones included.
        archive_write_set_format_gnutar(writer.get());
        if (archive_write_open_fd(writer.get(), out.fd) != ARCHIVE_OK) {
            reason = archiveMessage(writer.get());
            error = archive_errno(writer.get());
        } else {
            Packer packer(writer.get(), folder);
            if (!packer.addFolder(dir.fd, ".", st)) {
                reason = packer.reason();
                error = packer.error();
            } else if (archive_write_close(writer.get()) != ARCHIVE_OK) {
                reason = "Cannot finish the archive: " + archiveMessage(writer.get());
                error = archive_errno(writer.get());
            }
        }
    }
    if (reason.empty() && ::fsync(out.fd) != 0)
        failed("Cannot flush the archive", errno);
    // Closed whatever happened: a removed temporary that stays open keeps
    // its space in use, and a full disk would stay full.
    const int closed = ::close(out.fd);
    const int closeError = errno;
    out.fd = -1;
    if (reason.empty() && closed != 0)
        failed("Cannot close the archive", closeError);
    if (reason.empty() && ::rename(temp.c_str(), target->c_str()) != 0)
        failed("Cannot replace " + target->string(), errno);
    if (!reason.empty()) {
        ::unlink(temp.c_str());
        return fail(reason, error);
    }
    // Make the rename itself durable; a failure here loses nothing written.
    if (Fd place{::open(target->parent_path().empty() ? "." : target->parent_path().c_str(),
                        O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
        place.fd >= 0)
        ::fsync(place.fd);
    return {};
}

base::VoidResult ProjectArchive::unpack(const fs::path& archivePath, const fs::path& folder)
{
    // Every refusal says where: at which member, or after which one the
    // archive ends; the log keeps the library's own words besides.
    const auto refuse = [&](base::Error error, const std::string& logged) {
        LOGE("Unpacking {} failed: {}", archivePath.string(), logged);
        return std::unexpected(std::move(error));
    };
    const auto fail = [&](const std::string& reason) {
        return refuse(ProjectManagerError::extractFailed(reason), reason);
    };
    // Resolve the folder first: the link checks below refuse every link on
    // the way, including ones above the project folder.
    char resolved[PATH_MAX];
    if (!::realpath(folder.c_str(), resolved))
        return fail("cannot find the project folder " + folder.string() + ": " + std::strerror(errno));
    const fs::path base(resolved);

    // Read through a descriptor of our own: the length of a regular file
    // tells at each header whether the member's bytes are all there.
    Fd input{::open(archivePath.c_str(), O_RDONLY | O_CLOEXEC)};
    if (input.fd < 0)
        return fail(std::string("cannot open the archive: ") + std::strerror(errno));
    struct stat inputStat {};
    const bool lengthKnown = ::fstat(input.fd, &inputStat) == 0 && S_ISREG(inputStat.st_mode); // not for a pipe
    const uint64_t inputLength = lengthKnown ? static_cast<uint64_t>(inputStat.st_size) : 0;

    // The last member whose bytes are all there: an archive that stops
    // after it (or inside the next header, or its padding) ends early there.
    std::string lastWhole;
    const auto endsEarly = [&](const std::string& why) {
        return refuse(ProjectManagerError::endsEarly(lastWhole),
                      "the archive ends early" + (lastWhole.empty() ? "" : ", after " + lastWhole) + " (" + why + ")");
    };
    // A member that ends before the bytes its header declares is cut short
    // (a download that stopped, a copy onto a full disk): the project is not
    // whole, as when a file is missing.
    const auto cut = [&](const std::string& name) {
        return refuse(ProjectManagerError::incompleteFile(name), "the archive ends inside " + name);
    };
    // `logged`: the log's line, as it has always read.
    const auto refuseAt = [&](const std::string& name, const std::string& reason, const std::string& logged) {
        return refuse(ProjectManagerError::extractFailedAt(name, reason), logged);
    };

    ArchiveSource source(input.fd);
    ReadPtr reader(archive_read_new());
    archive_read_support_format_tar(reader.get());
    if (archive_read_open(reader.get(), &source, nullptr, &ArchiveSource::read, nullptr) != ARCHIVE_OK) {
        // No first header. Shorter than one, the input is a cut archive when
        // what there is begins the header of the folder itself, as every
        // project archive does; anything else is no archive.
        if (source.exhausted() && beginsLikeTheFolderHeader(source.head()))
            return endsEarly(archiveMessage(reader.get()));
        return refuse(ProjectManagerError::extractFailed("not a tar archive"), archiveMessage(reader.get()));
    }

    WritePtr disk(archive_write_disk_new());
    // Names were made relative and checked above the call; the prefix makes
    // them absolute, so the library's own absolute-name check cannot apply.
    archive_write_disk_set_options(disk.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                   ARCHIVE_EXTRACT_SECURE_NODOTDOT);

    // What the archive may unpack: the room left on the folder's disk.
    struct statvfs space {};
    const uint64_t room =
        ::statvfs(base.c_str(), &space) == 0 ? static_cast<uint64_t>(space.f_bavail) * space.f_frsize : UINT64_MAX;
    uint64_t total = 0;
    size_t members = 0;
    std::unordered_set<std::string> seen;
    for (;;) {
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(reader.get(), &entry);
        if (r == ARCHIVE_EOF)
            break;
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
            if (source.exhausted())
                return endsEarly(archiveMessage(reader.get()));
            const std::string where = lastWhole.empty() ? "the first header" : "the header after " + lastWhole;
            return fail(where + " cannot be read (" + archiveMessage(reader.get()) + ")");
        }
        const char* rawName = archive_entry_pathname(entry);
        const std::string shown = rawName ? rawName : "(unnamed)";
        const auto name = relativeEntryName(rawName);
        if (!name)
            return refuseAt(shown, "an absolute name or one that climbs out of the folder",
                            "Refusing entry with an absolute or climbing name: " + shown);
        if (++members > kMaxMembers)
            return refuseAt(*name, fmt::format("more than {} members", kMaxMembers),
                            fmt::format("Refusing an archive of more than {} members", kMaxMembers));
        if (archive_entry_sparse_count(entry) > 0)
            return refuseAt(*name, "a sparse file", "Refusing a sparse member: " + shown);
        const auto type = archive_entry_filetype(entry);
        const std::string notFileOrFolder = "Refusing entry that is not a folder or a regular file: " + shown;
        if (archive_entry_hardlink(entry) || archive_entry_symlink(entry))
            return refuseAt(*name, "a link", notFileOrFolder);
        if (type != AE_IFREG && type != AE_IFDIR)
            return refuseAt(*name, "neither a folder nor a regular file", notFileOrFolder);
        // A second copy would replace the first, and which is the project's
        // is not known.
        if (!name->empty() && !seen.insert(*name).second)
            return refuse(ProjectManagerError::listedTwice(*name), "listed twice: " + *name);
        const la_int64_t size = archive_entry_size(entry);
        const uint64_t declared = type == AE_IFREG && size > 0 ? static_cast<uint64_t>(size) : 0;
        // Where the member's bytes begin: its header (and any extension of
        // the header before it) has been read.
        const la_int64_t dataStart = archive_filter_bytes(reader.get(), 0);
        if (lengthKnown && dataStart >= 0 && declared > inputLength - std::min(inputLength, uint64_t(dataStart)))
            return cut(*name);
        total += size > 0 ? static_cast<uint64_t>(size) : 0;
        if (total > room)
            return refuseAt(*name, fmt::format("the files need more than the disk has free ({} bytes)", room),
                            fmt::format("Refusing an archive that unpacks to more than the {} bytes free", room));
        if (name->empty()) {
            if (type == AE_IFDIR)
                continue; // the folder itself
            return refuseAt(shown, "a file named like the folder", "Refusing a file named like the folder: " + shown);
        }
        const std::string target = (base / *name).string();
        archive_entry_copy_pathname(entry, target.c_str());
        if (archive_write_header(disk.get(), entry) < ARCHIVE_WARN)
            return refuseAt(*name, "cannot unpack: " + archiveMessage(disk.get()),
                            "Cannot unpack " + shown + ": " + archiveMessage(disk.get()));
        if (type == AE_IFREG) {
            const void* block = nullptr;
            size_t length = 0;
            la_int64_t offset = 0;
            uint64_t received = 0;
            for (;;) {
                // Its last call also reads past the member's padding.
                const int d = archive_read_data_block(reader.get(), &block, &length, &offset);
                if (d == ARCHIVE_EOF)
                    break;
                if (d < ARCHIVE_WARN) {
                    if (source.exhausted() && received < declared)
                        return cut(*name);
                    if (source.exhausted())
                        break; // whole, its padding cut: the archive ends early, after it
                    return refuseAt(*name, "cannot read: " + archiveMessage(reader.get()),
                                    "Cannot read " + shown + ": " + archiveMessage(reader.get()));
                }
                if (archive_write_data_block(disk.get(), block, length, offset) < ARCHIVE_WARN)
                    return refuseAt(*name, "cannot write: " + archiveMessage(disk.get()),
                                    "Cannot write " + shown + ": " + archiveMessage(disk.get()));
                received = std::max(received, static_cast<uint64_t>(offset) + length);
            }
            if (received < declared)
                return cut(*name);
        }
        if (archive_write_finish_entry(disk.get()) < ARCHIVE_WARN)
            return refuseAt(*name, "cannot finish: " + archiveMessage(disk.get()),
                            "Cannot finish " + shown + ": " + archiveMessage(disk.get()));
        lastWhole = *name;
        if (source.exhausted())
            return endsEarly("inside the padding of " + *name);
    }
    // The reader also takes a clean end of the input, or a single zero
    // block, for the end of the archive: only its two zero blocks are.
    const auto endAt = static_cast<uint64_t>(archive_read_header_position(reader.get()));
    const ArchiveSource::Block first = source.blockAt(endAt);
    const ArchiveSource::Block second =
        first == ArchiveSource::Block::zeros ? source.blockAt(endAt + 512) : ArchiveSource::Block::missing;
    if (first == ArchiveSource::Block::missing || second == ArchiveSource::Block::missing)
        return endsEarly(fmt::format("no end-of-archive blocks at {} of {} bytes", endAt, source.length()));
    if (first != ArchiveSource::Block::zeros || second != ArchiveSource::Block::zeros)
        return fail("the end of the archive" + (lastWhole.empty() ? "" : " after " + lastWhole) + " is damaged");
    if (archive_write_close(disk.get()) < ARCHIVE_WARN)
        return fail("cannot finish unpacking: " + archiveMessage(disk.get()));
    return {};
}

} // namespace daderuz::project
