/*
 * Tests the file helpers and the partial-file records. removeTree must delete symbolic links
 * without following them. Atomic writes must keep the target's mode and leave no temporary behind,
 * and a size cap must be checked before reading. Temporary names are built beside a target within
 * the 255-byte name limit, and the startup cleanup removes temporaries left by killed writers.
 * Each case works in its own folder, which freshFolder empties under the test's fresh home.
 * killedWriter forks a child that opens and records a temporary, then dies by SIGKILL so that no
 * destructor runs.
 */
#include "base/Files.h"
#include "base/PartialFileRecord.h"

#include "support/TestEnv.h"

#include <QString>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
namespace files = daderuz::base::files;

namespace {
fs::path freshFolder(const char* name)
{
    const fs::path p = fs::path(daderuz::test::freshHome().toStdString()) / "files" / name;
    // Removing first makes the folder empty even when an earlier run of the same test left files
    // there.
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}
} // namespace

TEST(Files, RemoveTreeDeletesLinksButNeverWhatTheyPointAt)
{
    const fs::path base = freshFolder("remove");
    fs::create_directories(base / "outside" / "deep");
    std::ofstream(base / "outside" / "keep.txt") << "keep";
    fs::create_directories(base / "tree" / "sub");
    std::ofstream(base / "tree" / "sub" / "a.txt") << "a";
    // These links point at a folder and a file outside the tree: removeTree must delete the links
    // themselves, while outside/keep.txt and outside/deep must survive.
    fs::create_directory_symlink(base / "outside", base / "tree" / "dirlink");
    fs::create_symlink(base / "outside" / "keep.txt", base / "tree" / "sub" / "filelink");

    ASSERT_TRUE(files::removeTree(base / "tree").has_value());
    // symlink_status is used so that a dangling link left at this path would still count as
    // existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(base / "tree")));
    EXPECT_TRUE(fs::exists(base / "outside" / "keep.txt"));
    EXPECT_TRUE(fs::exists(base / "outside" / "deep"));

    // A link given as the tree itself goes, its target stays.
    fs::create_directory_symlink(base / "outside", base / "toplink");
    ASSERT_TRUE(files::removeTree(base / "toplink").has_value());
    EXPECT_TRUE(fs::exists(base / "outside" / "keep.txt"));
    // A path that does not exist counts as success, not as an error.
    EXPECT_TRUE(files::removeTree(base / "missing").has_value());
}

TEST(Files, AtomicWriteReplacesTheFileKeepsItsModeAndLeavesNoTemporaryFile)
{
    for (const auto durability : {files::Durability::powerLoss, files::Durability::killedProcess}) {
        SCOPED_TRACE(static_cast<int>(durability));
        const fs::path base = freshFolder("atomic");
        const fs::path file = base / "data.json";
        ASSERT_TRUE(files::writeFileAtomically(file, "first", durability).has_value());
        ::chmod(file.c_str(), 0640);
        ASSERT_TRUE(files::writeFileAtomically(file, "second", durability).has_value());
        EXPECT_EQ(files::readFile(file).value(), "second");
        struct stat st {};
        ::stat(file.c_str(), &st);
        EXPECT_EQ(st.st_mode & 0777, 0640u);
        // Only data.json remains in the folder, so no temporary was left behind.
        EXPECT_EQ(std::distance(fs::directory_iterator(base), fs::directory_iterator()), 1);

        // A missing parent folder fails with the POSIX error ENOENT; the path is not created.
        const auto missing = files::writeFileAtomically(base / "no" / "such" / "x", "data", durability);
        ASSERT_FALSE(missing.has_value());
        EXPECT_EQ(missing.error().domain, "POSIX");
        EXPECT_EQ(missing.error().code, ENOENT);
    }
}

TEST(Files, AReadBeyondItsCapIsRefusedWithoutAllocatingTheFile)
{
    const fs::path base = freshFolder("cap");
    const fs::path sparse = base / "huge";
    // truncate makes a sparse 30 GiB file that takes no disk space, so the EFBIG refusal has to
    // come from the reported size rather than from reading the file.
    ASSERT_EQ(daderuz::test::run("truncate -s 30G '" + sparse.string() + "'"), 0);
    const auto refused = files::readFile(sparse, files::kMaxCursorListBytes);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, EFBIG);
    std::ofstream(base / "small") << "fits";
    // The cap is inclusive: four bytes pass a cap of 4 and fail a cap of 3.
    EXPECT_EQ(files::readFile(base / "small", 4).value(), "fits");
    EXPECT_FALSE(files::readFile(base / "small", 3));
}

TEST(Files, TemporaryNamesFitBesideAnyValidNameAndKeepTheirUniquePart)
{
    const fs::path base = freshFolder("temporary");
    // Each é is two bytes, so the loop stops at 123 of them, 246 bytes.
    std::string accented; // 2-byte characters, so that a cut may fall inside one
    while (accented.size() < 246)
        accented += "\xC3\xA9";
    // Each case pairs a target name of at most 255 bytes with the ending its temporary must have:
    // extensions are kept whole where they fit, the 252-byte one is cut to 238 bytes, and a name
    // with no extension ends in .partial.
    const struct {
        const char* what;
        std::string name;
        std::string ending; // of the temporary's name: the extension kept whole where it fits
    } cases[] = {
        {"short", "demo.vorx", ".partial.vorx"},
        {"244 bytes", std::string(239, 'n') + ".vorx", ".partial.vorx"},
        {"the longest name", std::string(250, 'n') + ".vorx", ".partial.vorx"},
        {"accented", accented + ".mp4", ".partial.mp4"},
        {"one long extension", "a." + std::string(252, 'e'), ".4242-7.partial." + std::string(238, 'e')},
        {"no extension", std::string(255, 'n'), ".partial"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_LE(c.name.size(), 255u);
        // The second argument is the unique part, which must appear in the name; a different one
        // below must give a different path.
        const fs::path temp = files::temporaryPathBeside(base / c.name, "4242-7");
        const std::string name = temp.filename().string();
        EXPECT_EQ(temp.parent_path(), base);
        EXPECT_LE(name.size(), 255u);
        EXPECT_TRUE(name.starts_with("."));
        EXPECT_NE(name.find(".4242-7.partial"), std::string::npos) << name;
        EXPECT_TRUE(name.ends_with(c.ending)) << name;
        // A round trip through QString's UTF-8 decoding changes any invalid sequence, so equality
        // shows that no two-byte character was cut in half.
        EXPECT_EQ(QString::fromUtf8(name.c_str()).toUtf8().toStdString(), name) << "no character cut in two";
        EXPECT_NE(temp, files::temporaryPathBeside(base / c.name, "4242-8"));
        // The file system takes it, beside the target.
        std::ofstream(base / c.name) << "target";
        // Creating it with O_EXCL while the target exists shows that the file system accepts the
        // name and that it differs from the target.
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        EXPECT_GE(fd, 0) << std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        fs::remove(temp);
        fs::remove(base / c.name);
    }
}

namespace {

// A writer that records its temporary and is killed (SIGKILL) before it
// renamed or removed it; `before` runs in it just before the kill.
void killedWriter(const fs::path& temporary, const std::function<void()>& before = {})
{
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        // make is given the path and its open descriptor; if it fails, the child aborts instead of
        // being killed, and the parent reports that.
        auto record = files::PartialFileRecord::make(temporary, fd);
        if (before)
            before();
        ::raise(record ? SIGKILL : SIGABRT);
        ::_exit(1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Only death by SIGKILL means the record was made; an abort or exit code 1 fails here.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer could not record its file";
}

} // namespace

TEST(PartialFileRecord, TheLaunchRemovesOnlyTheTemporariesOfWritersThatAreGone)
{
    const fs::path base = freshFolder("leftovers");
    const fs::path records = files::PartialFileRecord::folder();
    // Killed while writing: its temporary goes.
    const fs::path killed = base / ".killed.1-0.partial.vorx";
    killedWriter(killed);
    // Killed after renaming its temporary over the target: the target stays.
    const fs::path renamedTarget = base / "renamed.vorx";
    const fs::path renamed = base / ".renamed.1-1.partial.vorx";
    // Renamed before the kill: the recorded temporary no longer exists, and the target it became
    // must not be touched.
    killedWriter(renamed, [&] { fs::rename(renamed, renamedTarget); });
    // Killed, and the user has since put a file of the same name there: it stays.
    const fs::path replaced = base / ".replaced.1-2.partial.vorx";
    killedWriter(replaced);
    std::ofstream(base / "users") << "the user's";
    // A different file now has the temporary's name, and cleanup must keep it.
    fs::rename(base / "users", replaced);
    // Still writing (this process): its temporary stays.
    const fs::path live = base / ".live.1-3.partial.vorx";
    const int liveFd = ::open(live.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(liveFd, 0);
    // This process is alive, so its record marks a writer that is still working.
    auto liveRecord = files::PartialFileRecord::make(live, liveFd);
    ASSERT_TRUE(liveRecord);

    // Of the four temporaries only the killed writer's is removed, so the count is 1.
    EXPECT_EQ(files::PartialFileRecord::removeLeftovers(), 1);
    EXPECT_FALSE(fs::exists(killed));
    EXPECT_TRUE(fs::exists(renamedTarget));
    EXPECT_TRUE(fs::exists(replaced));
    EXPECT_TRUE(fs::exists(live));
    // The records of the three writers that are gone are removed as well, leaving only the live
    // one.
    EXPECT_EQ(std::distance(fs::directory_iterator(records), fs::directory_iterator()), 1)
        << "only the live writer's record stays";

    // The writer ends as a save does: its temporary renamed, its record gone.
    fs::rename(live, base / "live.vorx");
    // Destroying the record removes its entry from the records folder, as the emptiness check
    // below shows.
    liveRecord.reset();
    ::close(liveFd);
    EXPECT_TRUE(fs::is_empty(records));
    // With no records left, a second pass removes nothing and leaves the renamed file in place.
    EXPECT_EQ(files::PartialFileRecord::removeLeftovers(), 0);
    EXPECT_TRUE(fs::exists(base / "live.vorx"));
}
