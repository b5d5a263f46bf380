#include "EditorWindowRig.h"

#include "base/PartialFileRecord.h"
#include "project/LanguageManager.h"
#include "scene/Scene3D.h"
#include "support/SmallFileSystem.h"
#include "ui/editor/ArchiveSave.h"
#include "ui/editor/EditorDocument.h"

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <memory>
#include <thread>
#include <vector>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace daderuz;
using namespace daderuz::test;
using ui::ExitAction;
using ui::SaveFailureChoice;

namespace {

// A small file system of its own (the tests run as root, for whom no
// permission refuses a write), holding an archive saved earlier.
class ArchivePlace {
public:
    static constexpr const char* kOldBytes = "the archive saved earlier";

    explicit ArchivePlace(const char* size, std::string name = "kept.vorx")
        : m_fileSystem(SmallFileSystem::mount(dir(), size)), m_name(std::move(name))
    {
    }
    ~ArchivePlace()
    {
        for (auto it = m_mounts.rbegin(); it != m_mounts.rend(); ++it)
            run("umount -l '" + *it + "'");
    }

    [[nodiscard]] bool mounted() const { return m_fileSystem != nullptr; }
    [[nodiscard]] fs::path dir() const { return m_dir.path().toStdString(); }
    [[nodiscard]] fs::path archive() const { return dir() / m_name; }
    [[nodiscard]] bool mount(const std::string& options, const fs::path& what, const fs::path& where)
    {
        if (run("mount " + options + " '" + what.string() + "' '" + where.string() + "' 2>/dev/null") != 0)
            return false;
        m_mounts.push_back(where.string());
        return true;
    }
    [[nodiscard]] std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    [[nodiscard]] unsigned long long freeBlocks() const
    {
        struct statvfs st {};
        return ::statvfs(dir().c_str(), &st) == 0 ? st.f_bfree : 0;
    }
    // Fills the place but for a few kilobytes.
    [[nodiscard]] bool fill() const
    {
        const std::string filler = "'" + (dir() / "filler").string() + "'";
        return run("dd if=/dev/zero of=" + filler + " bs=64k 2>/dev/null; truncate -s -4k " + filler) == 0;
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<SmallFileSystem> m_fileSystem; // unmounted after the mounts over it
    std::string m_name;
    std::vector<std::string> m_mounts;
};

QString words(const char* key) { return project::localized(QString::fromLatin1(key)); }

bool anyPartial(const std::vector<std::string>& names)
{
    return std::any_of(names.begin(), names.end(), [](const std::string& n) { return n.find(".partial") != n.npos; });
}

// The scene settings an archive holds, read by opening it as the tray does.
std::optional<project::ProjectInfo> descriptionIn(const fs::path& archive)
{
    const fs::path folder = openedArchive(archive);
    auto info = projects().readProjectInfo(folder);
    projects().discardProjectDirectory(folder);
    return info ? std::optional(*info) : std::nullopt;
}

// A save of `job` in a child process, killed (SIGKILL) while it writes its
// temporary beside the archive in `dir`. True when it was caught so.
bool killSaveHalfWay(const ui::ArchiveSave::Job& job, const fs::path& dir)
{
    const pid_t child = ::fork();
    if (child == 0) {
        (void)ui::ArchiveSave::save(job);
        ::_exit(0);
    }
    const auto writing = [&] {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir, ec))
            if (e.path().filename().string().find(".partial") != std::string::npos && e.file_size(ec) > 0)
                return true;
        return false;
    };
    bool caught = false;
    for (const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         !caught && std::chrono::steady_clock::now() < limit;) {
        caught = writing();
        if (!caught)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    return caught && WIFSIGNALED(status);
}

} // namespace

// A new recording whose chosen place cannot take the archive: the editor,
// the project and the old archive stay, and the user saves elsewhere.
TEST(EditorWindowSaveFailure, AFailedSaveKeepsTheEditorTheProjectAndTheOldArchiveAndOffersAnotherPlace)
{
    DZ_REQUIRE_RIG(onXServer(), "an X server (scripts/test starts Xvfb)");
    const struct {
        const char* what;
        const char* size;
        std::function<bool(ArchivePlace&)> spoil;
        std::vector<std::string> left; // what the place holds afterwards
    } cases[] = {
        {"a read-only folder", "1m",
         [](ArchivePlace& p) { return run("mount -o remount,ro '" + p.dir().string() + "'") == 0; },
         {"kept.vorx"}},
        {"a full disk", "1m", [](ArchivePlace& p) { return p.fill(); }, {"filler", "kept.vorx"}},
        // Renaming over a mount point is refused (EBUSY) after the whole
        // archive was written beside it.
        {"a refused rename", "64m",
         [](ArchivePlace& p) { return p.mount("--bind", p.archive(), p.archive()); }, {"kept.vorx"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ArchivePlace place(c.size);
        DZ_REQUIRE_RIG(place.mounted(), "mount -t tmpfs (root)");
        std::ofstream(place.archive()) << ArchivePlace::kOldBytes;
        ASSERT_TRUE(c.spoil(place));

        const auto folder = newRecording();
        ui::VideoEditView* editor = openEditor(folder);
        ASSERT_NE(editor, nullptr);
        ScriptedDialogs& dialogs = scriptDialogs(*editor);
        QPointer<QWidget> window = editor->window();
        window->close();
        dialogs.answerExit(ExitAction::save);
        dialogs.answerLocation(place.archive());
        ASSERT_TRUE(pumpUntil([&] { return dialogs.failureOpen(); }, 20000));

        EXPECT_EQ(fileBytes(place.archive()), ArchivePlace::kOldBytes);
        EXPECT_EQ(place.entries(), c.left) << "no temporary file stays behind";
        EXPECT_TRUE(fs::exists(folder / "recorded_output.mp4"));
        EXPECT_TRUE(projects().isMarkedUnsaved(folder));
        EXPECT_FALSE(editor->isSaving());
        ASSERT_FALSE(window.isNull());
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(registry().window(editor->identifier()), window.data());
        EXPECT_NE(projectLog(folder).find("[ERROR] Failed to save the project to file://"), std::string::npos);
        ASSERT_EQ(dialogs.failures.size(), 1);
        EXPECT_FALSE(dialogs.failures.front().isEmpty());

        // Told, the user saves somewhere else.
        dialogs.answerFailure(SaveFailureChoice::saveElsewhere);
        ASSERT_EQ(dialogs.proposedNames.size(), 2);
        EXPECT_EQ(dialogs.exitAsked, 1) << "the failure itself offers the ways out";
        QTemporaryDir elsewhere;
        const fs::path second = fs::path(elsewhere.path().toStdString()) / "second.vorx";
        dialogs.answerLocation(second);
        EXPECT_TRUE(pumpUntil([&] { return window.isNull(); }, 20000));
        EXPECT_TRUE(fs::is_regular_file(second));
        EXPECT_FALSE(projects().isMarkedUnsaved(folder));
    }
}

// "Save and Exit" of a project opened from an archive, over the places and
// kinds of archive a user meets. Each save ends in an archive holding the
// editor's settings, beside which no temporary file stays; one that fails
// says why in words, keeps the old archive, frees what it took, and lets the
// user try again or save elsewhere.
TEST(EditorWindowSaveFailure, SaveAndExitOverEveryKindOfArchiveEndsSavedWithTheEditorsSettings)
{
    DZ_REQUIRE_RIG(onXServer(), "an X server (scripts/test starts Xvfb)");
    constexpr gid_t kOtherGroup = 4242;
    const std::string longName = std::string(239, 'n') + ".vorx"; // 244 bytes: a valid file name
    struct Case {
        const char* what;
        std::string name = "kept.vorx";
        const char* size = "64m"; // of the place's file system
        // Before the project is opened from the archive, and after.
        std::function<bool(ArchivePlace&)> prepare = [](auto&) { return true; };
        std::function<bool(ArchivePlace&, const fs::path& folder)> before = [](auto&, auto&) { return true; };
        // The reason a failed save shows; the choice then made (after `mend`).
        const char* failure = nullptr;
        std::function<void(ArchivePlace&)> mend = [](auto&) {};
        SaveFailureChoice then = SaveFailureChoice::retry;
        // Before "Save and Exit": a save of the same project killed half way.
        bool killedFirst = false;
        // Where the archive was opened from (the name, unless a link leads there).
        std::string openedAs = {};
        std::function<void(ArchivePlace&)> check = [](auto&) {};
    };
    const Case cases[] = {
        {.what = "a read-only place",
         .before = [](ArchivePlace& p, auto&) { return run("mount -o remount,ro '" + p.dir().string() + "'") == 0; },
         .failure = "save_reason_read_only",
         .then = SaveFailureChoice::saveElsewhere},
        {.what = "a full disk, space freed afterwards",
         .before = [](ArchivePlace& p, auto&) { return p.fill(); },
         .failure = "save_reason_disk_full",
         .mend = [](ArchivePlace& p) { fs::remove(p.dir() / "filler"); }},
        {.what = "an unreadable description",
         .before = [](ArchivePlace&, const fs::path& folder) {
             std::ofstream(folder / "project.json") << "{ \"name\": ";
             return true;
         },
         .check = [](ArchivePlace& p) {
             const auto saved = descriptionIn(p.archive());
             ASSERT_TRUE(saved);
             EXPECT_EQ(saved->name, "kept") << "named after its archive";
         }},
        {.what = "a private archive of another group",
         .before = [&](ArchivePlace& p, auto&) {
             return ::chmod(p.archive().c_str(), 0600) == 0 && ::chown(p.archive().c_str(), -1, kOtherGroup) == 0;
         },
         .check = [&](ArchivePlace& p) {
             struct stat st {};
             ASSERT_EQ(::stat(p.archive().c_str(), &st), 0);
             EXPECT_EQ(st.st_mode & 07777, 0600u);
             EXPECT_EQ(st.st_gid, kOtherGroup);
         }},
        {.what = "a link to the archive",
         .prepare = [](ArchivePlace& p) {
             return ::symlink(p.archive().filename().c_str(), (p.dir() / "link.vorx").c_str()) == 0;
         },
         .openedAs = "link.vorx",
         .check = [](ArchivePlace& p) {
             EXPECT_TRUE(fs::is_symlink(p.dir() / "link.vorx")) << "the link stays a link";
             EXPECT_EQ(fs::read_symlink(p.dir() / "link.vorx"), p.archive().filename());
         }},
        {.what = "a 244-byte name", .name = longName},
        {.what = "a save killed half way before", .size = "3g", .killedFirst = true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ArchivePlace place(c.size, c.name);
        DZ_REQUIRE_RIG(place.mounted(), "mount -t tmpfs (root)");
        const fs::path recording = newRecording();
        ASSERT_TRUE(projects().exportProject(recording, place.archive()));
        const std::string oldBytes = fileBytes(place.archive());
        const fs::path openedFrom = c.openedAs.empty() ? place.archive() : place.dir() / c.openedAs;
        ASSERT_TRUE(c.prepare(place));
        const fs::path folder = openedArchive(openedFrom);
        ASSERT_FALSE(folder.empty());
        ASSERT_TRUE(c.before(place, folder));

        ui::VideoEditView* editor = openEditor(folder, openedFrom);
        ASSERT_NE(editor, nullptr);
        editor->scene().isCursorHidden.set(true); // an edit the archive must keep
        ScriptedDialogs& dialogs = scriptDialogs(*editor);
        QPointer<QWidget> window = editor->window();

        if (c.killedFirst) {
            // A large file makes the killed save long enough to be caught writing.
            ASSERT_EQ(run("truncate -s 2G '" + (folder / "a-large-file").string() + "'"), 0);
            ASSERT_TRUE(killSaveHalfWay({folder, editor->document().snapshot(), place.archive()}, place.dir()));
            fs::remove(folder / "a-large-file");
            EXPECT_TRUE(anyPartial(place.entries())) << "the killed save left its temporary";
            EXPECT_EQ(fileBytes(place.archive()), oldBytes);
            // What the next launch does first.
            EXPECT_EQ(base::files::PartialFileRecord::removeLeftovers(), 1);
            EXPECT_EQ(place.entries(), std::vector<std::string>{c.name});
            EXPECT_TRUE(fs::is_empty(base::files::PartialFileRecord::folder()));
        }

        const auto freeBefore = place.freeBlocks();
        window->close();
        dialogs.answerExit(ExitAction::save);
        EXPECT_TRUE(dialogs.proposedNames.isEmpty()) << "saved over the archive it came from";
        // The dialogs go with the editor: look at them only while its window stands.
        ASSERT_TRUE(pumpUntil([&] { return window.isNull() || dialogs.failureOpen(); }, 20000));
        fs::path saved = place.archive();
        QTemporaryDir elsewhere;
        if (c.failure) {
            ASSERT_FALSE(window.isNull()) << "the save was to fail";
            ASSERT_TRUE(dialogs.failureOpen()) << "the save was to fail";
            EXPECT_EQ(dialogs.failures.value(0), words(c.failure));
            EXPECT_EQ(fileBytes(place.archive()), oldBytes);
            EXPECT_FALSE(anyPartial(place.entries()));
            EXPECT_EQ(place.freeBlocks(), freeBefore) << "the failed save's temporary still takes space";
            c.mend(place);
            dialogs.answerFailure(c.then);
            if (c.then == SaveFailureChoice::saveElsewhere) {
                ASSERT_TRUE(dialogs.locationOpen()) << "the archive's save panel, also for a project from an archive";
                saved = fs::path(elsewhere.path().toStdString()) / "elsewhere.vorx";
                dialogs.answerLocation(saved);
            }
            ASSERT_TRUE(pumpUntil([&] { return window.isNull() || dialogs.failureOpen(); }, 20000));
        }
        ASSERT_TRUE(window.isNull()) << "failed: " << dialogs.failures.join(QStringLiteral(" | ")).toStdString()
                                     << "\n" << projectLog(folder);
        EXPECT_FALSE(anyPartial(place.entries()));
        if (c.then == SaveFailureChoice::saveElsewhere) {
            EXPECT_EQ(fileBytes(place.archive()), oldBytes);
        }
        const auto description = descriptionIn(saved);
        ASSERT_TRUE(description);
        EXPECT_TRUE(description->sceneConfig.isCursorHidden);
        c.check(place);
    }
}
