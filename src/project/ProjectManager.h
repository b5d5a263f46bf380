// Owner of the project folders: makes a new dated folder for every recording
// and every opened archive, writes and rewrites "project.json", keeps one
// shared VideoConfig per folder, deletes the folders of earlier runs, packs
// and unpacks archives, and builds a project's display name.
//
// Folders live in the per-user project root ($XDG_CACHE_HOME/Daderuz/
// tempRecord, mode 0700), each named by the local date and time of its making
// ("yyyy-MM-dd HH:mm:ss"). A name is never reused: when the folder of this
// second exists already, the manager waits for the next second.
//
// Every folder made or opened in this run is protected and locked (see
// FolderLock; the locks live in a folder beside the root). The clean-up
// deletes what is neither protected nor locked by another running instance,
// never following a symbolic link; hidden entries stay.
//
// A recording that did not stop (the process was killed) must not be lost:
// while a recording runs, a mark "<folder name>.recording" lies beside its
// lock (outside the folder, so it never enters an archive) and its files are
// kept complete as it goes. Nor may a finished recording whose user has not
// chosen yet what becomes of it: from its stop until its editor saves or
// discards it (or the timeline throws it away to record again), a mark
// "<folder name>.unsaved" lies beside the lock, and the clean-up never
// removes that folder. At launch a folder with either mark that nobody holds
// is packed into "<name> (recovered).vorx" in the user's videos folder, the
// recovery notifier is told, and only then may the folder go; a folder that
// cannot be packed stays. A recovered archive opens as the recording would
// have after its stop: a missing description or mouse-event file is made
// anew from what the recording left (never an archive the application
// refuses), an event file that a crash emptied or cut keeps the whole records
// it holds, and the stopped-look writer (set by the application, which knows
// the scene) writes the look and the automatic zoom blocks that the editor
// shows after a stop. A folder without a screen movie cannot become a
// project: it stays, with its mark, and the log says why.
//
// The cache of VideoConfig objects is keyed by cacheKey(folder), the folder's
// percent-encoded path; every user of the cache goes through that function.
//
// Thread-safe: the protected set, the cache and the locks are guarded by one
// mutex, so the recording engine's tasks and the main thread may call any
// method. Two rewrites of the same "project.json" must not run at once (the
// callers never do that: the recording start writes the screen facts, the
// editor's save the scene settings).
#pragma once

#include "base/Result.h"
#include "platform/MediaProbe.h"
#include "project/ProjectFiles.h"
#include "project/ProjectInfo.h"
#include "project/VideoConfig.h"

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace daderuz::project {

class FolderLock;

class ProjectManager {
public:
    using Path = std::filesystem::path;
    using Clock = std::chrono::system_clock;

    static constexpr const char* appNameStr = "Daderuz";
    static constexpr const char* tempRecordDirName = "tempRecord";

    // Required members of an opened archive, in the order they are checked.
    static constexpr std::array<const char*, 3> kRequiredFiles{files::kDescription, files::kScreen, files::kMouse};

    struct Options {
        Path projectRoot;                       // holds the project folders
        Path lockFolder;                        // holds the folder locks, beside the root
        std::function<Clock::time_point()> now; // wall clock (folder names, dates)
        std::function<void(Clock::time_point)> sleepUntil;
        std::shared_ptr<platform::MediaProbe> mediaProbe;
        // Where recovered recordings go; empty: the user's videos folder
        // (the desktop's, else ~/Videos, as the open and save panels start in),
        // looked up when needed.
        Path recoveryFolder;

        // The real clock, the platform's probe and the per-user folders.
        [[nodiscard]] static Options standard();
    };

    // The one instance of the application (standard options).
    static ProjectManager& shared();

    explicit ProjectManager(Options options);
    ~ProjectManager();
    ProjectManager(const ProjectManager&) = delete;
    ProjectManager& operator=(const ProjectManager&) = delete;

    [[nodiscard]] const Path& projectRoot() const { return m_options.projectRoot; }

    // ---- folders ----

    // Cleans up, makes a folder, writes the first "project.json" and caches a
    // fresh VideoConfig. None (logged) when the folder or its description
    // cannot be made; a folder whose description failed is removed again.
    [[nodiscard]] std::optional<Path> setupNewProject();
    // A new empty folder for an archive about to be opened, with a cached
    // default VideoConfig; none (logged) on failure.
    [[nodiscard]] std::optional<Path> setupOldProject();
    // Deletes every entry of the root that this run did not make or open, no
    // other running instance uses and no "unsaved" or "recording" mark keeps
    // (those are the launch's recovery's). Failures are passed over.
    void cleanupOldRecordings();
    // A new dated folder, protected and locked; none when it cannot be made.
    [[nodiscard]] std::optional<Path> makeProjectDirectory();
    // The plain paths of the folders protected in this run.
    [[nodiscard]] std::set<std::string> protectedDirectories() const;
    // Removes a folder of this run that will not be used (an archive that
    // failed to open): its files, cache entry, protection and lock.
    void discardProjectDirectory(const Path& folder);

    // ---- recordings that did not stop ----

    static constexpr const char* kRecordingMarkSuffix = ".recording";
    // Told (on the thread that packed it) of each recovered archive.
    using RecoveryNotifier = std::function<void(const Path& archive)>;
    void setRecoveryNotifier(RecoveryNotifier notifier);
    // The recording in `folder` is under way / has stopped with its files
    // finished (or its folder removed).
    void markRecordingUnderWay(const Path& folder);
    void markRecordingStopped(const Path& folder);
    static constexpr const char* kUnsavedMarkSuffix = ".unsaved";
    // The finished recording in `folder` waits for its user's choice / the
    // user chose (saved it, discarded it, or recorded again).
    void markRecordingUnsaved(const Path& folder);
    void clearUnsavedMark(const Path& folder);
    [[nodiscard]] bool isMarkedUnsaved(const Path& folder) const;
    // Writes into `folder`'s description the scene settings and zoom blocks
    // its editor shows after a stop. Called on the thread that recovers.
    using StoppedLookWriter = std::function<base::VoidResult(const Path& folder)>;
    void setStoppedLookWriter(StoppedLookWriter writer);
    // Packs every folder of a recording that did not stop or was never saved
    // or discarded, and that no running instance holds, then removes it; the
    // archives made. Blocking.
    std::vector<Path> recoverInterruptedRecordings();
    // The folder recovered archives go to.
    [[nodiscard]] Path recoveryFolder() const;

    // ---- recording parameters ----

    // The folder's shared VideoConfig, loaded from its movies on first use.
    [[nodiscard]] std::shared_ptr<VideoConfig> videoConfig(const Path& folder);
    // A new VideoConfig filled from the folder's movies (sizes and durations;
    // frame rates keep their defaults). Does not touch the cache.
    [[nodiscard]] std::shared_ptr<VideoConfig> loadVideoConfig(const Path& folder) const;
    void removeVideoConfigCache(const Path& folder);

    // ---- the project description ----

    // Writes the description of a new project dated `date` (now when none).
    [[nodiscard]] base::VoidResult writeInitialProjectInfo(const Path& folder,
                                                           std::optional<std::chrono::sys_seconds> date = {});
    [[nodiscard]] base::VoidResult updateRecordMetaData(const Path& folder, RecordMetaData::Size screenSize,
                                                        std::int64_t scaleFactor, StreamType streamType);
    // Replaces the scene settings with a scene's snapshot; name, date, format
    // version and screen facts stay; "motion_intensity" is always the default.
    [[nodiscard]] base::VoidResult updateSceneConfig(const Path& folder, const SceneConfig& snapshot);
    [[nodiscard]] base::Result<ProjectInfo> readProjectInfo(const Path& folder) const;

    // name + " (" + local recording date + ")" [+ " " + percent-encoded archive path].
    [[nodiscard]] base::Result<std::string> projectDisplayName(const Path& folder,
                                                               const std::optional<Path>& archive = {}) const;
    // The same from a description already read (an open reads it once).
    [[nodiscard]] static std::string projectDisplayName(const ProjectInfo& info,
                                                        const std::optional<Path>& archive = {});
    // <folder>/log, made when missing (a failure is ignored).
    [[nodiscard]] Path logDirectory(const Path& folder) const;
    // The project's log sink (the logger's projectLogger(for:)): the one cached
    // under the folder's display name, writing into its log directory. When the
    // display name cannot be read, a message on standard output and a new
    // sink that is not cached. The display name of a folder is read once:
    // the parts of an open project that ask for its log (the preview's
    // loaders, the export) would otherwise each read a description that may
    // take tens of megabytes. (A folder never changes its project.)
    [[nodiscard]] base::ProjectLogSinkPtr projectLogger(const Path& folder) const;
    // The same from the result of reading the folder's description.
    [[nodiscard]] base::ProjectLogSinkPtr projectLogger(const Path& folder,
                                                        const base::Result<ProjectInfo>& description) const;

    // ---- archives ----

    // Packs the folder into `archive`, replacing it only when packing succeeds.
    [[nodiscard]] base::VoidResult exportProject(const Path& folder, const Path& archive);
    // Unpacks `archive` into `folder` (made when missing), checks the required
    // members and that the screen movie holds a picture, caches a VideoConfig
    // and protects the folder.
    [[nodiscard]] base::VoidResult openOldProject(const Path& archive, const Path& folder);
    // Whether `movie` opens and its first picture decodes.
    [[nodiscard]] static bool hasPicture(const Path& movie);
    [[nodiscard]] base::VoidResult createArchive(const Path& folder, const Path& archive);
    [[nodiscard]] base::VoidResult extractArchive(const Path& archive, const Path& folder);

    // ---- names ----

    // The date text "yyyy-MM-dd HH:mm:ss" of now / of a time, in the current time zone.
    [[nodiscard]] std::string currentDateString() const;
    [[nodiscard]] static std::string dateText(std::chrono::sys_seconds time);
    // The path without a trailing separator (the form of protectedDirectories).
    [[nodiscard]] static std::string plainPath(const Path& folder);
    // The path as a file URL holds it: a blank is %20, non-ASCII bytes are
    // UTF-8 escapes; separators and sub-delimiters stay.
    [[nodiscard]] static std::string percentEncodedPath(const Path& path);
    // The key of a folder in the VideoConfig cache.
    [[nodiscard]] static std::string cacheKey(const Path& folder) { return percentEncodedPath(folder); }

private:
    struct MadeFolder {
        Path folder;
        std::chrono::sys_seconds date;
    };
    std::optional<MadeFolder> makeDatedFolder();
    std::optional<Path> setupProject(bool isNew);
    base::VoidResult rewriteProjectInfo(const Path& folder, const std::function<void(ProjectInfo&)>& change);
    void protect(const Path& folder, std::unique_ptr<FolderLock> lock);
    bool prepareRoot() const;
    void removeStaleLocks();
    [[nodiscard]] Path markFile(const Path& folder, const char* suffix) const;
    [[nodiscard]] bool hasMark(const std::string& name, const char* suffix) const;
    // Packs the marked folder `name` (its lock held by the caller): the
    // archive, or an empty path when the folder held nothing; none when it
    // could not be packed (it must stay).
    std::optional<Path> packInterrupted(const std::string& name);
    // Gives an interrupted recording's folder every file an archive needs to
    // open, made as the stop would have made it; false (logged) when it has
    // no screen movie.
    bool makeOpenable(const Path& folder);
    std::chrono::sys_seconds nowSeconds() const;

    Options m_options;
    mutable std::mutex m_mutex; // guards the six fields below
    RecoveryNotifier m_recoveryNotifier;
    StoppedLookWriter m_stoppedLookWriter;
    std::set<std::string> m_protectedDirectories;
    std::map<std::string, std::shared_ptr<VideoConfig>> m_videoConfigCache;
    std::map<std::string, std::unique_ptr<FolderLock>> m_locks; // by plain path
    mutable std::map<std::string, std::string> m_logNames;     // display names, by plain path
};

} // namespace daderuz::project
