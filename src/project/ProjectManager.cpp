/*
 * Keeps the temporary project folders under a private cache root. It makes dated, locked folders
 * for recordings, clears out old ones, packs recordings that did not stop into archives, caches
 * each folder's video parameters, and reads and rewrites the folder's description. Each folder is
 * named by its local second ("yyyy-MM-dd HH:mm:ss"). Beside it, in the lock folder, lie its lock
 * file and possibly a "recording" or "unsaved" mark. The marks decide whether clean-up removes the
 * folder or recovery packs it. The protected set, the locks, the config cache, the log names and
 * both callbacks are shared under m_mutex, while probing, removal, packing and callbacks run
 * outside it.
 */
#include "project/ProjectManager.h"

#include "base/Files.h"
#include "base/Log.h"
#include "base/Paths.h"
#include "base/ProjectLogger.h"
#include "platform/MovieReader.h"
#include "project/FolderLock.h"
#include "project/ProjectArchive.h"
#include "project/ProjectManagerError.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace daderuz::project {

namespace fs = std::filesystem;

namespace {

// Each failed attempt sleeps until the next second. Five attempts therefore try five consecutive
// seconds' names.
constexpr int kFolderAttempts = 5; // seconds to wait at most for a free folder name

// A folder we keep private: a real directory (not a link) owned by us.
bool isOwnDirectory(const fs::path& path)
{
    struct stat st {};
    // lstat does not follow links, so a link to a directory fails S_ISDIR here.
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// The visible entry names of a folder; none when it cannot be listed.
std::optional<std::vector<std::string>> visibleEntries(const fs::path& folder)
{
    // The deleter closes the stream on every return, including the early one.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir)
        return std::nullopt;
    std::vector<std::string> names;
    // The leading-dot test drops ".", ".." and every hidden entry, so hidden folders in the root
    // are never cleaned or recovered.
    while (dirent* e = ::readdir(dir.get()))
        if (e->d_name[0] != '.')
            names.emplace_back(e->d_name);
    return names;
}

// This uses the local 8-bit encoding, the same one prepareRoot and cleanupOldRecordings use in the
// other direction with fromLocal8Bit.
fs::path localPath(const QString& path) { return fs::path(path.toLocal8Bit().toStdString()); }

} // namespace

ProjectManager::Options ProjectManager::Options::standard()
{
    const fs::path app = localPath(base::paths::cacheDir()); // .../Daderuz
    Options o;
    o.projectRoot = app / tempRecordDirName;
    // The lock folder is a sibling of the project root, named after it with ".locks", so it
    // survives the removal of any project folder.
    o.lockFolder = app / (std::string(tempRecordDirName) + ".locks");
    o.now = [] { return Clock::now(); };
    o.sleepUntil = [](Clock::time_point t) { std::this_thread::sleep_until(t); };
    o.mediaProbe = platform::MediaProbe::create();
    return o;
}

ProjectManager& ProjectManager::shared()
{
    // A function-local static is built once, on the first call; C++ makes that first construction
    // thread-safe.
    static ProjectManager instance(Options::standard());
    return instance;
}

ProjectManager::ProjectManager(Options options) : m_options(std::move(options)) {}

ProjectManager::~ProjectManager() = default;

// ---- names ----

std::chrono::sys_seconds ProjectManager::nowSeconds() const
{
    // Flooring rather than rounding keeps a time such as hh:mm:00.9 in second 00, the same second
    // that dateText turns into the folder's name.
    return std::chrono::floor<std::chrono::seconds>(m_options.now());
}

// The format always gives 19 characters plus the terminator, which fits the 32-byte buffer.
// localtime_r need not reread the zone by itself, hence the tzset first.
std::string ProjectManager::dateText(std::chrono::sys_seconds time)
{
    ::tzset(); // follow a time-zone change made while running
    const std::time_t t = static_cast<std::time_t>(time.time_since_epoch().count());
    std::tm local{};
    ::localtime_r(&t, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
    return buf;
}

std::string ProjectManager::currentDateString() const { return dateText(nowSeconds()); }

// Gives the one spelling of a folder used as the key of the protected set, the locks and the log
// names. For example, "/tmp/a/./b/" becomes "/tmp/a/b/" after normalising and "/tmp/a/b" after the
// trailing slash is stripped. A lone "/" stays. Relative and absolute spellings of one folder stay
// different.
std::string ProjectManager::plainPath(const Path& folder)
{
    std::string s = folder.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

std::string ProjectManager::percentEncodedPath(const Path& path)
{
    // Unreserved characters and sub-delimiters are kept, along with '/', ':' and '@'. Every other
    // byte, including each byte of a multi-byte UTF-8 character, becomes %XX in upper-case
    // hexadecimal; a space, for example, becomes "%20".
    static constexpr std::string_view kKept = "-._~/!$&'()*+,;=:@";
    const std::string plain = plainPath(path);
    std::string out;
    out.reserve(plain.size());
    for (const unsigned char c : plain) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            kKept.find(static_cast<char>(c)) != std::string_view::npos)
            out += static_cast<char>(c);
        else
            out += fmt::format("%{:02X}", c);
    }
    return out;
}

// ---- folders ----

bool ProjectManager::prepareRoot() const
{
    const QString root = QString::fromLocal8Bit(m_options.projectRoot.c_str());
    const QString locks = QString::fromLocal8Bit(m_options.lockFolder.c_str());
    if (!base::paths::makePrivateDir(root) || !base::paths::makePrivateDir(locks))
        return false;
    // A root of ours that others may enter (made by hand, or by an older
    // version under another umask) is made private.
    for (const fs::path& folder : {m_options.projectRoot, m_options.lockFolder}) {
        struct stat st {};
        // A folder is made private only when it is our own real directory with some group or other
        // bit set; 0755, for example, becomes 0700. A chmod that fails is left silent, and the
        // check below still decides.
        if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
            (st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) == 0)
            LOGI("Made {} private (it was open to others)", folder.string());
    }
    // A root that is a link or someone else's folder is never written into.
    return isOwnDirectory(m_options.projectRoot) && isOwnDirectory(m_options.lockFolder);
}

// The folder is recorded under its plain path so clean-up and recovery in this process skip it. A
// given lock is kept in m_locks until discardProjectDirectory takes it, and a later lock for the
// same path replaces the earlier one.
void ProjectManager::protect(const Path& folder, std::unique_ptr<FolderLock> lock)
{
    std::lock_guard guard(m_mutex);
    const std::string plain = plainPath(folder);
    m_protectedDirectories.insert(plain);
    if (lock)
        m_locks[plain] = std::move(lock);
}

std::set<std::string> ProjectManager::protectedDirectories() const
{
    std::lock_guard guard(m_mutex);
    return m_protectedDirectories;
}

void ProjectManager::discardProjectDirectory(const Path& folder)
{
    // The folder is forgotten even when removal fails, so a later clean-up may try again.
    if (auto removed = base::files::removeTree(folder); !removed)
        LOGW("Cannot remove the unused project folder {}: {}", folder.string(), removed.error().message);
    std::unique_ptr<FolderLock> lock;
    {
        // The lock is moved out under the mutex, and its lock file is removed after the mutex is
        // released.
        std::lock_guard guard(m_mutex);
        const std::string plain = plainPath(folder);
        m_videoConfigCache.erase(cacheKey(folder));
        m_protectedDirectories.erase(plain);
        if (auto it = m_locks.find(plain); it != m_locks.end()) {
            lock = std::move(it->second);
            m_locks.erase(it);
        }
    }
    if (lock)
        lock->removeLockFile();
}

// The lock is taken before mkdir, so two instances that reach the same second cannot both claim
// the name. A lock held elsewhere and an existing folder both mean waiting for the next second's
// name. An error from tryAcquire or mkdir ends the search at once. The new folder is 0700 and is
// returned protected, together with the second that names it.
std::optional<ProjectManager::MadeFolder> ProjectManager::makeDatedFolder()
{
    if (!prepareRoot()) {
        LOGW("The project root {} cannot be made or is not a private folder", m_options.projectRoot.string());
        return std::nullopt;
    }
    for (int attempt = 0; attempt < kFolderAttempts; ++attempt) {
        const auto now = nowSeconds();
        const std::string name = dateText(now);
        auto lock = FolderLock::tryAcquire(m_options.lockFolder, name);
        // An error is told apart from a lock held elsewhere, which tryAcquire reports as an empty
        // lock.
        if (!lock) {
            LOGW("Cannot lock the project folder {}: {}", name, lock.error().message);
            return std::nullopt;
        }
        if (*lock) {
            const fs::path folder = m_options.projectRoot / name;
            if (::mkdir(folder.c_str(), 0700) == 0) {
                protect(folder, std::move(*lock));
                return MadeFolder{folder, now};
            }
            if (errno != EEXIST) {
                LOGW("{}", base::files::posixError(errno, "Cannot make", folder).message);
                return std::nullopt;
            }
        }
        // This second's name is taken: the next second gives a fresh one.
        m_options.sleepUntil(now + std::chrono::seconds(1));
    }
    LOGW("No free project folder name in {} s", kFolderAttempts);
    return std::nullopt;
}

// Unlike setupProject, this writes no description and caches no video configuration.
std::optional<fs::path> ProjectManager::makeProjectDirectory()
{
    auto made = makeDatedFolder();
    if (!made)
        return std::nullopt;
    return made->folder;
}

std::optional<fs::path> ProjectManager::setupProject(bool isNew)
{
    // Clean-up runs before the new folder exists, so it cannot touch it.
    if (isNew)
        cleanupOldRecordings();
    const auto made = makeDatedFolder();
    if (!made) {
        LOGE("Failed to create project directory");
        return std::nullopt;
    }
    // On failure here the folder is removed, so no folder without a description is handed out.
    if (isNew) {
        if (auto written = writeInitialProjectInfo(made->folder, made->date); !written) {
            LOGE("Failed to write the description of the new project {}: {}", made->folder.string(),
                 written.error().describe());
            (void)base::files::removeTree(made->folder);
            return std::nullopt;
        }
    }
    // The config is cached before any movie exists, so a later videoConfig returns it instead of
    // probing.
    auto config = std::make_shared<VideoConfig>();
    config->filePaths().setProjectDirectory(made->folder);
    {
        std::lock_guard guard(m_mutex);
        m_videoConfigCache[cacheKey(made->folder)] = std::move(config);
    }
    // Every folder name contains a space between date and time, which the link needs encoded.
    LOGV("Project created at: file://{}/", percentEncodedPath(made->folder));
    return made->folder;
}

std::optional<fs::path> ProjectManager::setupNewProject() { return setupProject(true); }

std::optional<fs::path> ProjectManager::setupOldProject() { return setupProject(false); }

// The checks run in order. Folders protected in this process are skipped, and non-directories are
// unlinked. Without a usable lock folder nothing more happens. Marked folders are left for
// recovery. Any other folder is removed only while this process holds its lock, so one in use by
// another instance stays. Stale locks are swept at the end.
void ProjectManager::cleanupOldRecordings()
{
    if (!isOwnDirectory(m_options.projectRoot))
        return; // missing, or not ours to clean
    const auto names = visibleEntries(m_options.projectRoot);
    if (!names)
        return;
    // Without the lock folder, no folder can be told free of other instances.
    const bool canLock = base::paths::makePrivateDir(QString::fromLocal8Bit(m_options.lockFolder.c_str())) &&
                         isOwnDirectory(m_options.lockFolder);
    for (const std::string& name : *names) {
        const fs::path entry = m_options.projectRoot / name;
        const std::string plain = plainPath(entry);
        {
            std::lock_guard guard(m_mutex);
            if (m_protectedDirectories.contains(plain)) {
                LOGV("Skipping protected directory: {}", plain);
                continue;
            }
        }
        struct stat st {};
        if (::lstat(entry.c_str(), &st) != 0)
            continue;
        if (!S_ISDIR(st.st_mode)) {
            ::unlink(entry.c_str()); // files and links themselves; a link is never followed
            continue;
        }
        if (!canLock)
            continue;
        // A recording its user has not saved or discarded yet, or one that
        // did not stop, stays; the launch's recovery packs it once no
        // instance holds it (never here: giving it the look of a stopped
        // recording takes the main thread, which a recording's start must
        // not wait for).
        if (hasMark(name, kUnsavedMarkSuffix) || hasMark(name, kRecordingMarkSuffix)) {
            LOGV("Skipping unsaved or interrupted recording: {}", plain);
            continue;
        }
        auto lock = FolderLock::tryAcquire(m_options.lockFolder, name);
        if (!lock || !*lock) {
            LOGV("Skipping directory in use by another instance: {}", plain);
            continue;
        }
        if (auto removed = base::files::removeTree(entry); !removed) {
            LOGW("The clean-up could not remove all of {}: {}", plain, removed.error().message);
            continue; // its lock file stays with what is left
        }
        (*lock)->removeLockFile();
    }
    if (canLock)
        removeStaleLocks();
}

// ---- recordings that did not stop ----

void ProjectManager::setRecoveryNotifier(RecoveryNotifier notifier)
{
    // The notifier is copied out under the mutex in packInterrupted and called outside it.
    std::lock_guard guard(m_mutex);
    m_recoveryNotifier = std::move(notifier);
}

// Marks live in the lock folder, named by the folder's last component plus the suffix, so they can
// be found by name even after the folder has gone.
fs::path ProjectManager::markFile(const Path& folder, const char* suffix) const
{
    return m_options.lockFolder / (folder.filename().string() + suffix);
}

bool ProjectManager::hasMark(const std::string& name, const char* suffix) const
{
    struct stat st {};
    const fs::path mark = m_options.lockFolder / (name + suffix);
    // Only a regular file counts as a mark; a link or folder with a mark's name does not.
    return ::lstat(mark.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void ProjectManager::markRecordingUnderWay(const Path& folder)
{
    // The mark is an empty file; only its presence carries meaning.
    if (auto written = base::files::writeFileAtomically(markFile(folder, kRecordingMarkSuffix), ""); !written)
        LOGW("Cannot mark the recording {} as under way: {}", folder.string(), written.error().message);
}

// A mark that is already missing makes the unlink fail harmlessly.
void ProjectManager::markRecordingStopped(const Path& folder)
{
    ::unlink(markFile(folder, kRecordingMarkSuffix).c_str());
}

void ProjectManager::markRecordingUnsaved(const Path& folder)
{
    if (auto written = base::files::writeFileAtomically(markFile(folder, kUnsavedMarkSuffix), ""); !written)
        LOGW("Cannot mark the recording {} as unsaved: {}", folder.string(), written.error().message);
}

void ProjectManager::clearUnsavedMark(const Path& folder)
{
    ::unlink(markFile(folder, kUnsavedMarkSuffix).c_str());
}

bool ProjectManager::isMarkedUnsaved(const Path& folder) const
{
    return hasMark(folder.filename().string(), kUnsavedMarkSuffix);
}

// The recovery folder from the options wins whenever it is set. The home folder is used only when
// the videos location is unknown or cannot be made.
fs::path ProjectManager::recoveryFolder() const
{
    if (!m_options.recoveryFolder.empty())
        return m_options.recoveryFolder;
    // The folder "Open Project" and the save panel start in, so that a
    // recovered archive is where its user looks first (the desktop's videos
    // folder, else ~/Videos, made when missing).
    const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (!videos.isEmpty() && QDir().mkpath(videos))
        return localPath(videos);
    return localPath(QDir::homePath());
}

namespace {

// A name that stays one file name in the recovery folder: no separators, no
// leading dot, not empty, not too long for a file name.
std::string recoveredName(std::string name, const std::string& fallback)
{
    // Replaces '/' and control bytes with '-', then strips leading dots and spaces so the archive
    // is not hidden. The 180-byte cap plus the longest suffix, " (recovered 999).vorx" (21 bytes),
    // stays below a 255-byte file name.
    for (char& c : name)
        if (c == '/' || static_cast<unsigned char>(c) < 0x20)
            c = '-';
    while (!name.empty() && (name.front() == '.' || name.front() == ' '))
        name.erase(0, 1);
    if (name.size() > 180) {
        name.resize(180);
        // For example, if a three-byte character starts at byte 178, resize keeps bytes 178 and
        // 179. The loop drops the continuation byte 179 (10xxxxxx), the next test drops the lead
        // byte 178 (at least 0xC0), and 178 bytes remain.
        while (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0x80)
            name.pop_back(); // never half a UTF-8 character
        if (!name.empty() && static_cast<unsigned char>(name.back()) >= 0xC0)
            name.pop_back();
    }
    // A name that ends up empty falls back to the folder's name.
    return name.empty() ? fallback : name;
}

} // namespace

void ProjectManager::setStoppedLookWriter(StoppedLookWriter writer)
{
    std::lock_guard guard(m_mutex);
    m_stoppedLookWriter = std::move(writer);
}

namespace {

// The local time a project folder's name ("yyyy-MM-dd HH:mm:ss") gives; none
// for another name.
std::optional<std::chrono::sys_seconds> folderDate(const std::string& name)
{
    // Any character after the seconds is read by %c and raises the count to 7, so only a name that
    // ends right there is accepted.
    std::tm local{};
    char rest = 0;
    if (std::sscanf(name.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &local.tm_year, &local.tm_mon, &local.tm_mday,
                    &local.tm_hour, &local.tm_min, &local.tm_sec, &rest) != 6)
        return std::nullopt;
    local.tm_year -= 1900;
    local.tm_mon -= 1;
    // A value of -1 lets mktime decide whether daylight saving applies at that local time.
    local.tm_isdst = -1;
    const std::time_t t = std::mktime(&local);
    if (t == static_cast<std::time_t>(-1))
        return std::nullopt;
    return std::chrono::sys_seconds(std::chrono::seconds(t));
}

} // namespace

namespace {

// The records at the start of a recording's event file (a JSON list of
// records) that a crash emptied or cut, as a list of their own; none when
// the file reads as a list as it is.
struct WholeRecords {
    // text is the rebuilt list and count is the number of records it holds.
    std::string text;
    size_t count = 0;
};

// Returns nothing for text that is already a list. Any other text, an empty file included, gets a
// result: with no '[' there are no ends, the search stops at once, and the result is "[]" with 0
// records.
std::optional<WholeRecords> wholeRecordsOf(std::string_view text)
{
    constexpr std::string_view kBlank = " \t\r\n";
    const auto isList = [&](std::string_view t) {
        const size_t first = t.find_first_not_of(kBlank);
        return first != std::string_view::npos && t[first] == '[' && nlohmann::json::accept(t);
    };
    if (isList(text))
        return std::nullopt;
    // Where each record of the list ends, as far as the text goes (brackets
    // inside strings left aside).
    std::vector<size_t> ends;
    const size_t open = text.find_first_not_of(kBlank);
    // Depth is 1 inside the outer list, so a record's closing bracket returns to 1 and marks its
    // end. Top-level scalars mark no end. Closing the outer list drops the depth to 0 and stops
    // the scan.
    if (open != std::string_view::npos && text[open] == '[') {
        int depth = 0;
        bool inString = false;
        bool escaped = false;
        for (size_t i = open; i < text.size(); ++i) {
            const char c = text[i];
            if (inString) {
                if (escaped)
                    escaped = false;
                else if (c == '\\')
                    escaped = true;
                else if (c == '"')
                    inString = false;
            } else if (c == '"') {
                inString = true;
            } else if (c == '[' || c == '{') {
                ++depth;
            } else if (c == ']' || c == '}') {
                if (--depth == 1)
                    ends.push_back(i + 1);
                else if (depth <= 0)
                    break;
            }
        }
    }
    // The longest run of records from the start that reads as a list. A run
    // that reads stays readable when cut at an earlier record, so the end is
    // found by halving: the first `whole` records read, the first `broken`
    // do not.
    const auto listOf = [&](size_t count) {
        // For example, for `[{"a":1},{"b":2},{"c"` the ends are 8 and 16. listOf(2) is
        // `[{"a":1},{"b":2}` plus "\n]", which reads, so the result is two records.
        return count == 0 ? std::string("[]") : std::string(text.substr(0, ends[count - 1])) + "\n]";
    };
    size_t whole = 0;
    // broken starts one past the last end so that every run, up to all records, can be tried.
    size_t broken = ends.size() + 1;
    while (broken - whole > 1) {
        const size_t middle = whole + (broken - whole) / 2;
        if (isList(listOf(middle)))
            whole = middle;
        else
            broken = middle;
    }
    return WholeRecords{listOf(whole), whole};
}

} // namespace

// Makes a folder whose recording did not stop openable, in this order: it requires the screen
// movie, writes the description anew when it cannot be read, creates an empty mouse list when the
// mouse file is missing, and cuts event files back to their whole records. False means the folder
// is kept as it is.
bool ProjectManager::makeOpenable(const Path& folder)
{
    const fs::path movie = folder / files::kScreen;
    std::error_code ec;
    if (!fs::is_regular_file(movie, ec)) {
        LOGE("The interrupted recording {} has no screen movie; it cannot become a project and is kept",
             folder.string());
        return false;
    }
    // A description that is missing or cannot be read is written anew, dated
    // by the folder's name, with the movie's size as the screen's.
    if (auto info = ProjectInfo::read(folder); !info) {
        LOGW("The interrupted recording {} gets a new description: {}", folder.string(), info.error().describe());
        // folderDate gives nothing for a name outside the dated form, and writeInitialProjectInfo
        // then takes the current second.
        auto written = writeInitialProjectInfo(folder, folderDate(folder.filename().string()));
        const auto probed = m_options.mediaProbe ? m_options.mediaProbe->probe(movie)
                                                 : base::Result<platform::MediaInfo>(platform::MediaInfo{});
        // The probed size is written with a scale of 1 and the screen as stream type, and only
        // when the movie has video. A failed probe keeps the new description's defaults.
        if (written && probed && probed->hasVideo)
            written = updateRecordMetaData(folder,
                                           {static_cast<double>(probed->videoWidth),
                                            static_cast<double>(probed->videoHeight)},
                                           1, StreamType::screen);
        if (!written) {
            LOGE("Cannot write the description of the interrupted recording {}: {}; it is kept", folder.string(),
                 written.error().describe());
            return false;
        }
    }
    // No mouse events were written: the stop writes "[]" then.
    if (!fs::exists(folder / files::kMouse, ec)) {
        LOGW("The interrupted recording {} has no mouse events; an empty list stands in", folder.string());
        if (auto written = base::files::writeFileAtomically(folder / files::kMouse, "[]"); !written) {
            LOGE("Cannot write the mouse events of the interrupted recording {}: {}; it is kept", folder.string(),
                 written.error().message);
            return false;
        }
    }
    // An event file that a crash of the system emptied or cut (its saves
    // while recording are not flushed to the disk) would give the editor no
    // event at all: its whole records are kept as a list.
    for (const char* name : {files::kMouse, files::kKeyboard}) {
        const fs::path file = folder / name;
        if (!fs::exists(file, ec))
            continue;
        // The read is capped, so an event file above kMaxEventFileBytes is skipped rather than
        // read.
        const auto bytes = base::files::readFile(file, base::files::kMaxEventFileBytes);
        if (!bytes)
            continue; // the editor says why it cannot read it
        const auto whole = wholeRecordsOf(*bytes);
        if (!whole)
            continue;
        LOGW("The interrupted recording {} has a cut {}; its first {} records are whole and kept", folder.string(),
             name, whole->count);
        if (auto written = base::files::writeFileAtomically(file, whole->text); !written) {
            LOGE("Cannot write the events of the interrupted recording {}: {}; it is kept", folder.string(),
                 written.error().message);
            return false;
        }
    }
    return true;
}

// Returns nothing when the folder is kept, an empty path when nothing was recorded, or the new
// archive's path. The marks are cleared only after a pack succeeds, so a failed one leaves them
// and the next recovery tries again.
std::optional<fs::path> ProjectManager::packInterrupted(const std::string& name)
{
    const fs::path folder = m_options.projectRoot / name;
    const auto entries = visibleEntries(folder);
    // An empty folder counts as nothing recorded. A folder that cannot be listed goes on to the
    // normal path.
    if (entries && entries->empty()) {
        markRecordingStopped(folder); // nothing was recorded
        clearUnsavedMark(folder);
        return fs::path();
    }
    if (!makeOpenable(folder))
        return std::nullopt;
    // The writer is copied out under the mutex and run outside it, because it may take long.
    StoppedLookWriter writeLook;
    {
        std::lock_guard guard(m_mutex);
        writeLook = m_stoppedLookWriter;
    }
    if (writeLook) {
        // Without it the archive still opens, with the description as the start wrote it.
        if (auto written = writeLook(folder); !written)
            LOGW("Cannot give the interrupted recording {} the look of a stopped one: {}", folder.string(),
                 written.error().describe());
    }
    const auto info = ProjectInfo::read(folder);
    // The archive's name comes from the description as it now stands, else from the folder's name.
    const std::string base = recoveredName(info ? info->name : name, name);
    const fs::path target = recoveryFolder();
    fs::path archive;
    // Candidates are "<name> (recovered).vorx", then "<name> (recovered 2).vorx" and so on. lstat
    // makes even a dangling link count as a taken name.
    for (int n = 1; n < 1000; ++n) {
        archive = target / (n == 1 ? base + " (recovered).vorx" : fmt::format("{} (recovered {}).vorx", base, n));
        struct stat st {};
        if (::lstat(archive.c_str(), &st) != 0)
            break;
    }
    if (auto packed = ProjectArchive::pack(folder, archive); !packed) {
        LOGE("Cannot save the interrupted recording {} as {}: {}; it is kept", folder.string(), archive.string(),
             packed.error().describe());
        return std::nullopt;
    }
    LOGI("Saved the interrupted recording {} as {}", folder.string(), archive.string());
    markRecordingStopped(folder);
    clearUnsavedMark(folder);
    // The notifier is called outside the mutex, once the marks are cleared.
    RecoveryNotifier notify;
    {
        std::lock_guard guard(m_mutex);
        notify = m_recoveryNotifier;
    }
    if (notify)
        notify(archive);
    return archive;
}

// A folder is packed only when it has either mark, is our own real directory, is not protected in
// this process, and its lock can be taken. After it is packed or found empty, the folder and its
// lock file are removed. A folder that is kept keeps its lock file and marks for the next launch.
std::vector<fs::path> ProjectManager::recoverInterruptedRecordings()
{
    std::vector<fs::path> archives;
    if (!isOwnDirectory(m_options.projectRoot) || !isOwnDirectory(m_options.lockFolder))
        return archives;
    const auto names = visibleEntries(m_options.projectRoot);
    if (!names)
        return archives;
    for (const std::string& name : *names) {
        const fs::path entry = m_options.projectRoot / name;
        if ((!hasMark(name, kRecordingMarkSuffix) && !hasMark(name, kUnsavedMarkSuffix)) || !isOwnDirectory(entry))
            continue;
        {
            std::lock_guard guard(m_mutex);
            if (m_protectedDirectories.contains(plainPath(entry)))
                continue;
        }
        auto lock = FolderLock::tryAcquire(m_options.lockFolder, name);
        if (!lock || !*lock)
            continue; // still recording in another instance
        const auto archive = packInterrupted(name);
        if (!archive)
            continue;
        // An empty path means nothing was recorded: no archive is listed, but the folder is
        // removed all the same.
        if (!archive->empty())
            archives.push_back(*archive);
        (void)base::files::removeTree(entry);
        (*lock)->removeLockFile();
    }
    return archives;
}

// Lock files whose folder is gone and that nobody holds.
void ProjectManager::removeStaleLocks()
{
    const auto names = visibleEntries(m_options.lockFolder);
    if (!names)
        return;
    const std::string_view suffix = FolderLock::kSuffix;
    for (const std::string& file : *names) {
        // The length test excludes a file whose name is the suffix alone, which would give an
        // empty folder name.
        if (file.size() <= suffix.size() || !file.ends_with(suffix))
            continue;
        const std::string folderName = file.substr(0, file.size() - suffix.size());
        struct stat st {};
        // Any entry under that name, even a link, keeps the lock file.
        if (::lstat((m_options.projectRoot / folderName).c_str(), &st) == 0)
            continue;
        // The lock file and its marks go only when this process can take the lock, so a lock still
        // held elsewhere stays.
        if (auto lock = FolderLock::tryAcquire(m_options.lockFolder, folderName); lock && *lock) {
            markRecordingStopped(m_options.projectRoot / folderName);
            clearUnsavedMark(m_options.projectRoot / folderName);
            (*lock)->removeLockFile();
        }
    }
}

// ---- recording parameters ----

std::shared_ptr<VideoConfig> ProjectManager::videoConfig(const Path& folder)
{
    // The cache is checked, the config is loaded outside the lock, and then it is inserted. Two
    // threads may both load one folder, but try_emplace keeps the first inserted config, so every
    // caller gets the same object and the later load is dropped.
    const std::string key = cacheKey(folder);
    {
        std::lock_guard guard(m_mutex);
        if (const auto it = m_videoConfigCache.find(key); it != m_videoConfigCache.end())
            return it->second;
    }
    auto loaded = loadVideoConfig(folder); // probing may take a while: not under the lock
    std::lock_guard guard(m_mutex);
    return m_videoConfigCache.try_emplace(key, std::move(loaded)).first->second;
}

std::shared_ptr<VideoConfig> ProjectManager::loadVideoConfig(const Path& folder) const
{
    // A missing movie or a missing probe leaves the config's defaults. Only durations and, for
    // streams with video, input sizes come from probing.
    auto config = std::make_shared<VideoConfig>();
    config->filePaths().setProjectDirectory(folder);
    const auto probe = [&](const char* name) -> std::optional<platform::MediaInfo> {
        const fs::path movie = folder / name;
        std::error_code ec;
        if (!fs::exists(movie, ec) || !m_options.mediaProbe)
            return std::nullopt;
        auto info = m_options.mediaProbe->probe(movie);
        if (!info) {
            LOGW("Cannot read the movie {}: {}", movie.string(), info.error().message);
            return std::nullopt;
        }
        return *info;
    };
    if (const auto screen = probe(files::kScreen)) {
        config->updateDuration(screen->durationSec);
        if (screen->hasVideo)
            config->updateInputSize(screen->videoWidth, screen->videoHeight);
    }
    if (const auto camera = probe(files::kCamera)) {
        config->updateCameraDuration(camera->durationSec);
        if (camera->hasVideo)
            config->updateCameraInputSize(camera->videoWidth, camera->videoHeight);
    }
    return config;
}

// The next videoConfig call for this folder probes its movies again.
void ProjectManager::removeVideoConfigCache(const Path& folder)
{
    const std::string key = cacheKey(folder);
    {
        std::lock_guard guard(m_mutex);
        m_videoConfigCache.erase(key);
    }
    LOGD("Removed VideoConfig cache for project: {}", key);
}

// ---- the project description ----

base::VoidResult ProjectManager::writeInitialProjectInfo(const Path& folder,
                                                         std::optional<std::chrono::sys_seconds> date)
{
    // When the date comes from makeDatedFolder, the description's name shows the same local second
    // as the folder's name.
    const auto when = date.value_or(nowSeconds());
    ProjectInfo info;
    info.recordingDate = when;
    info.name = "Recording " + dateText(when);
    info.sceneConfig = SceneConfig::newProject();
    info.formatVersion = ProjectInfo::kFormatVersion;
    info.recordMetaData = RecordMetaData::newProject();
    return info.write(folder);
}

base::Result<ProjectInfo> ProjectManager::readProjectInfo(const Path& folder) const
{
    return ProjectInfo::read(folder);
}

// The one write path of an existing description: read it whole, change it,
// write it whole. Nothing is written when reading, decoding or encoding fails.
base::VoidResult ProjectManager::rewriteProjectInfo(const Path& folder, const std::function<void(ProjectInfo&)>& change)
{
    auto info = ProjectInfo::read(folder);
    if (!info)
        return std::unexpected(info.error());
    change(*info);
    return info->write(folder);
}

base::VoidResult ProjectManager::updateRecordMetaData(const Path& folder, RecordMetaData::Size screenSize,
                                                      std::int64_t scaleFactor, StreamType streamType)
{
    // The whole record metadata is replaced, so fields not given here are not kept from the old
    // one.
    return rewriteProjectInfo(folder, [&](ProjectInfo& info) {
        info.recordMetaData = RecordMetaData{screenSize, scaleFactor, streamType};
    });
}

base::VoidResult ProjectManager::updateSceneConfig(const Path& folder, const SceneConfig& snapshot)
{
    // The snapshot is taken once, before the description is read.
    const SceneConfig config = snapshot.snapshotForSaving();
    return rewriteProjectInfo(folder, [&](ProjectInfo& info) { info.sceneConfig = config; });
}

base::Result<std::string> ProjectManager::projectDisplayName(const Path& folder,
                                                             const std::optional<Path>& archive) const
{
    auto info = ProjectInfo::read(folder);
    if (!info)
        return std::unexpected(info.error());
    return projectDisplayName(*info, archive);
}

std::string ProjectManager::projectDisplayName(const ProjectInfo& info, const std::optional<Path>& archive)
{
    // For example, the name "Demo" with archive "/x/My Demo.vorx" gives "Demo (<local date>)
    // /x/My%20Demo.vorx".
    std::string name = info.name + " (" + dateText(info.recordingDate) + ")";
    if (archive)
        name += " " + percentEncodedPath(*archive);
    return name;
}

fs::path ProjectManager::logDirectory(const Path& folder) const
{
    const fs::path log = folder / "log";
    std::error_code ec;
    // symlink_status makes anything named "log", a dangling link included, count as present, so
    // nothing is created through a link. A failed creation is ignored.
    if (!fs::exists(fs::symlink_status(log, ec)))
        fs::create_directories(log, ec); // a failure shows later as a log that cannot be written
    return log;
}

base::ProjectLogSinkPtr ProjectManager::projectLogger(const Path& folder) const
{
    // A name cached by an earlier call saves reading the description again.
    std::optional<std::string> name;
    {
        std::lock_guard guard(m_mutex);
        if (const auto it = m_logNames.find(plainPath(folder)); it != m_logNames.end())
            name = it->second;
    }
    if (name)
        return base::ProjectLogger::shared().projectLogger(*name, logDirectory(folder));
    return projectLogger(folder, ProjectInfo::read(folder));
}

base::ProjectLogSinkPtr ProjectManager::projectLogger(const Path& folder,
                                                      const base::Result<ProjectInfo>& description) const
{
    auto& logger = base::ProjectLogger::shared();
    // A failed description is not cached, so the next call reads the folder again.
    if (!description) {
        fmt::print("错误：获取项目日志记录器失败: {}。创建默认日志记录器。\n", description.error().message);
        std::fflush(stdout);
        return logger.makeProjectSink(logDirectory(folder));
    }
    const std::string name = projectDisplayName(*description);
    {
        std::lock_guard guard(m_mutex);
        // The name is cached under the plain path, so other spellings of the same folder find it.
        m_logNames[plainPath(folder)] = name;
    }
    return logger.projectLogger(name, logDirectory(folder));
}

// ---- archives ----

base::VoidResult ProjectManager::createArchive(const Path& folder, const Path& archive)
{
    return ProjectArchive::pack(folder, archive);
}

base::VoidResult ProjectManager::extractArchive(const Path& archive, const Path& folder)
{
    return ProjectArchive::unpack(archive, folder);
}

base::VoidResult ProjectManager::exportProject(const Path& folder, const Path& archive)
{
    std::error_code ec;
    // A missing folder gets the manager's own error rather than the one from packing.
    if (!fs::is_directory(folder, ec))
        return std::unexpected(ProjectManagerError::projectDirectoryMissing());
    return createArchive(folder, archive);
}

bool ProjectManager::hasPicture(const Path& movie)
{
    // nextFrame yields an optional frame: both a failure and an end before the first frame mean no
    // picture.
    auto reader = platform::MovieReader::open(movie, 1);
    if (!reader)
        return false;
    const auto first = (*reader)->nextFrame();
    return first && first->has_value();
}

base::VoidResult ProjectManager::openOldProject(const Path& archive, const Path& folder)
{
    std::error_code ec;
    // An existing folder is used as it is; only a missing one is made.
    if (!fs::exists(folder, ec)) {
        fs::create_directories(folder, ec);
        if (ec)
            return std::unexpected(base::files::posixError(ec.value(), "Cannot make", folder));
    }
    if (auto unpacked = extractArchive(archive, folder); !unpacked)
        return unpacked;
    for (const char* name : kRequiredFiles) {
        struct stat st {};
        // lstat makes a link in place of a required file fail the check.
        if (::lstat((folder / name).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return std::unexpected(ProjectManagerError::missingRequiredFile(name));
    }
    // A screen movie without a picture (empty, cut before its first one,
    // sound only) would open an editor with nothing to show or edit.
    if (!hasPicture(folder / files::kScreen))
        return std::unexpected(ProjectManagerError::noPicture(files::kScreen));
    (void)videoConfig(folder);
    // The config is probed and cached first. Protected without a lock, the folder is skipped by
    // this process's clean-up and recovery.
    protect(folder, nullptr);
    return {};
}

} // namespace daderuz::project
