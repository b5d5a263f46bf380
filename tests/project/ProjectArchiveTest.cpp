#include "project/ProjectArchive.h"

#include "ProjectTestSupport.h"
#include "project/ProjectManager.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <optional>
#include <thread>
#include <sys/stat.h>

using namespace daderuz;
using namespace daderuz::project;
namespace fs = std::filesystem;

namespace {

class ProjectArchiveTest : public test::ProjectManagerFixture {
protected:
    // A small real movie of a few pictures, made once.
    static const std::string& movie()
    {
        static const std::string bytes = [] {
            const fs::path file = test::makeTempFolder("movie") / "small.mp4";
            EXPECT_TRUE(test::makeMovie(file, "testsrc2=size=64x48:rate=10", 0.5));
            return test::readText(file);
        }();
        return bytes;
    }

    // A project folder with every kind of member.
    fs::path makeProject()
    {
        const auto folder = manager->setupNewProject();
        EXPECT_TRUE(folder);
        test::writeText(*folder / "recorded_output.mp4", movie());
        test::writeText(*folder / "recorded_output_mouse.json", "[]");
        test::writeText(*folder / "cursors.json", "{}");
        test::writeText(*folder / "cursors" / "c_1.png", "png");
        test::writeText(*folder / "log" / "project.log", "line\n");
        fs::create_directories(*folder / "empty");
        return *folder;
    }

    static std::string tarList(const fs::path& archive)
    {
        std::string out;
        EXPECT_EQ(test::run("tar tf '" + archive.string() + "'", &out), 0);
        return out;
    }

    // Opens `archive` into a fresh folder of the manager; the folder and the result.
    std::pair<fs::path, base::VoidResult> open(const fs::path& archive)
    {
        const auto folder = manager->setupOldProject();
        EXPECT_TRUE(folder);
        return {*folder, manager->openOldProject(archive, *folder)};
    }
};

// Makes the header of `member` in the tar archive `tar` declare `bytes`:
// the size field in base 256, then the header's checksum (the sum of its
// bytes, the field as blanks).
bool declareSize(std::string& tar, const std::string& member, unsigned long long bytes)
{
    const size_t header = tar.find(member);
    if (header == std::string::npos || header % 512 != 0)
        return false;
    std::string size(12, '\0');
    size[0] = static_cast<char>(0x80);
    for (int i = 0; i < 8; ++i) // big-endian in bytes 4..11
        size[11 - i] = static_cast<char>((bytes >> (8 * i)) & 0xff);
    tar.replace(header + 124, 12, size);
    tar.replace(header + 148, 8, std::string(8, ' '));
    unsigned sum = 0;
    for (size_t i = 0; i < 512; ++i)
        sum += static_cast<unsigned char>(tar[header + i]);
    char field[8];
    std::snprintf(field, sizeof field, "%06o", sum);
    tar.replace(header + 148, 7, std::string(field, 6) + '\0');
    return true;
}

// `bytes` offered at `archive` through a named pipe, as a download still
// arriving is: no length to go by until the pipe ends.
class PipeFeeder {
public:
    PipeFeeder(const fs::path& archive, std::string bytes)
    {
        std::signal(SIGPIPE, SIG_IGN); // a reader that stops early ends the feeding, not the test
        EXPECT_EQ(::mkfifo(archive.c_str(), 0600), 0);
        m_thread = std::thread([archive, bytes = std::move(bytes)] { test::writeText(archive, bytes); });
    }
    ~PipeFeeder() { m_thread.join(); }

private:
    std::thread m_thread;
};

void expectError(const base::VoidResult& r, int code, const std::string& message)
{
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().domain, "ProjectManager");
    EXPECT_EQ(r.error().code, code);
    EXPECT_EQ(r.error().message, message);
}

} // namespace

TEST_F(ProjectArchiveTest, RoundTripGivesAnIdenticalTreeAndAPlainTar)
{
    const fs::path project = makeProject();
    const fs::path archive = test::makeTempFolder("out") / "My Demo.vorx";
    ASSERT_TRUE(manager->exportProject(project, archive));

    const std::string listing = tarList(archive);
    for (const char* entry : {"./\n", "./project.json\n", "./cursors/\n", "./cursors/c_1.png\n", "./log/\n",
                              "./log/project.log\n", "./empty/\n", "./recorded_output.mp4\n"})
        EXPECT_NE(listing.find(entry), std::string::npos) << entry << " missing from\n" << listing;
    EXPECT_EQ(listing.find(".lock"), std::string::npos);
    EXPECT_EQ(std::distance(fs::directory_iterator(archive.parent_path()), fs::directory_iterator()), 1)
        << "no temporary file stays beside the archive";

    const auto [folder, opened] = open(archive);
    ASSERT_TRUE(opened) << opened.error().describe();
    EXPECT_EQ(test::snapshot(folder), test::snapshot(project));
    EXPECT_TRUE(manager->protectedDirectories().contains(folder.string()));
    // The entry made by setupOldProject stays: opening does not probe the movie's size.
    EXPECT_EQ(manager->videoConfig(folder)->inputWidth(), 3456);

    // The system tar reads it the same way.
    const fs::path byTar = test::makeTempFolder("bytar");
    ASSERT_EQ(test::run("tar xf '" + archive.string() + "' -C '" + byTar.string() + "'"), 0);
    EXPECT_EQ(test::snapshot(byTar), test::snapshot(project));
}

TEST_F(ProjectArchiveTest, ArchivesThatAreNotTarOrLackMembersAreRefused)
{
    const fs::path dir = test::makeTempFolder("bad");
    test::writeText(dir / "text.vorx", "this is not a tar archive, just some text that is long enough");
    const auto before = manager->protectedDirectories();
    auto [f1, notTar] = open(dir / "text.vorx");
    expectError(notTar, 1, "Failed to extract TAR file");
    auto [f2, missingFile] = open(dir / "nowhere.vorx");
    expectError(missingFile, 1, "Failed to extract TAR file");

    const auto pack = [&](const std::string& name, std::initializer_list<const char*> members) {
        const fs::path src = test::makeTempFolder("src");
        for (const char* m : members)
            test::writeText(src / m, std::string(m) == "recorded_output.mp4" ? movie() : "x");
        EXPECT_TRUE(ProjectArchive::pack(src, dir / name));
        return dir / name;
    };
    auto [f3, noMovie] = open(pack("nomovie.vorx", {"project.json", "recorded_output_mouse.json"}));
    expectError(noMovie, 2, "Missing required file: recorded_output.mp4");
    EXPECT_TRUE(fs::exists(f3 / "project.json")); // unpacked files stay
    auto [f4, neither] = open(pack("neither.vorx", {"project.json"}));
    expectError(neither, 2, "Missing required file: recorded_output.mp4");
    auto [f5, noMouse] = open(pack("nomouse.vorx", {"project.json", "recorded_output.mp4"}));
    expectError(noMouse, 2, "Missing required file: recorded_output_mouse.json");
    auto [f6, minimal] = open(pack("min.vorx", {"project.json", "recorded_output.mp4", "recorded_output_mouse.json"}));
    EXPECT_TRUE(minimal);

    // Failures protect nothing beyond the folders setupOldProject made.
    for (const auto& f : {f1, f2, f3, f4, f5})
        EXPECT_TRUE(manager->protectedDirectories().contains(f.string()));
    const fs::path elsewhere = test::makeTempFolder("elsewhere") / "new";
    expectError(manager->openOldProject(dir / "nomovie.vorx", elsewhere), 2,
                "Missing required file: recorded_output.mp4");
    EXPECT_FALSE(manager->protectedDirectories().contains(elsewhere.string()));
}

// A screen movie with no picture is refused as a missing one is: the editor
// would have nothing to show, no length and no timeline.
TEST_F(ProjectArchiveTest, AScreenMovieWithoutAPictureIsRefused)
{
    const fs::path dir = test::makeTempFolder("nopicture");
    const fs::path soundOnly = dir / "sound.mp4";
    ASSERT_EQ(test::run("ffmpeg -nostdin -loglevel error -y -f lavfi -i 'sine=frequency=440:duration=1' -c:a aac '"
                        + soundOnly.string() + "'"),
              0);
    // Cut before its first picture: the container's head without any frame.
    const std::string head = movie().substr(0, std::min<std::size_t>(movie().size(), 600));
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"cut before its first picture", head},
        {"sound only", test::readText(soundOnly)},
        {"not media", std::string(200000, 'm')},
    };
    for (const auto& c : cases) {
        const fs::path src = test::makeTempFolder("src");
        test::writeText(src / "project.json", "{}");
        test::writeText(src / "recorded_output_mouse.json", "[]");
        test::writeText(src / "recorded_output.mp4", c.bytes);
        const fs::path archive = dir / "project.vorx";
        ASSERT_TRUE(ProjectArchive::pack(src, archive)) << c.name;
        SCOPED_TRACE(c.name);
        auto [folder, opened] = open(archive);
        expectError(opened, 2, "The recording holds no picture: recorded_output.mp4");
    }
}

TEST_F(ProjectArchiveTest, HostileEntriesAreRefusedAndNothingIsWrittenOutside)
{
    const fs::path work = test::makeTempFolder("hostile");
    const fs::path outsideFile = work / "outside.txt";
    test::writeText(outsideFile, "original");
    test::writeText(work / "src" / "inner" / "placeholder", "");
    test::writeText(work / "src" / "x", "climbed");
    const fs::path absTarget = work / "abs-target.txt";
    test::writeText(absTarget, "absolute");

    // "../x" and "/abs" entries, written by GNU tar with -P so it keeps the names.
    ASSERT_EQ(test::run("cd '" + (work / "src" / "inner").string() + "' && tar -cPf ../../climb.vorx ../x"), 0);
    ASSERT_EQ(test::run("tar -cPf '" + (work / "abs.vorx").string() + "' '" + absTarget.string() + "'"), 0);
    fs::remove(absTarget);
    // A link "project.json -> outside.txt" followed by a file of the same name
    // that would be written through it.
    fs::create_directories(work / "l1");
    fs::create_symlink(outsideFile, work / "l1" / "project.json");
    test::writeText(work / "l2" / "project.json", "overwritten");
    ASSERT_EQ(test::run("tar -cf '" + (work / "link.vorx").string() + "' -C '" + (work / "l1").string() +
                        "' ./project.json && tar -rf '" + (work / "link.vorx").string() + "' -C '" +
                        (work / "l2").string() + "' ./project.json"),
              0);
    // A hard link and a FIFO.
    test::writeText(work / "h" / "a", "a");
    fs::create_hard_link(work / "h" / "a", work / "h" / "b");
    ASSERT_EQ(test::run("tar -cf '" + (work / "hard.vorx").string() + "' -C '" + (work / "h").string() + "' ."), 0);
    fs::create_directories(work / "p");
    ASSERT_EQ(test::run("mkfifo '" + (work / "p" / "fifo").string() + "' && tar -cf '" + (work / "fifo.vorx").string() +
                        "' -C '" + (work / "p").string() + "' ."),
              0);

    const auto outsideBefore = test::snapshot(work);
    for (const char* name : {"climb.vorx", "abs.vorx", "link.vorx", "hard.vorx", "fifo.vorx"}) {
        const fs::path parent = test::makeTempFolder("target");
        const fs::path folder = parent / "project";
        const auto r = manager->openOldProject(work / name, folder);
        expectError(r, 1, "Failed to extract TAR file");
        EXPECT_EQ(test::snapshot(work), outsideBefore) << name;
        EXPECT_FALSE(fs::exists(absTarget)) << name;
        for (const auto& e : test::snapshot(parent))
            EXPECT_TRUE(e.first.starts_with("project")) << name << " wrote " << e.first;
        for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it)
            EXPECT_FALSE(it->is_symlink()) << name << " made a link " << it->path();
    }
    EXPECT_EQ(test::readText(outsideFile), "original");
}

TEST_F(ProjectArchiveTest, FailedSaveLeavesTheOldArchiveIntact)
{
    const fs::path project = makeProject();
    test::writeText(project / "recorded_output.mp4", std::string(200000, 'm')); // packing reads no movie
    const fs::path outDir = test::makeTempFolder("save");
    const fs::path archive = outDir / "demo.vorx";
    test::writeText(archive, "the old archive");

    // Packing stops half way: no file of the child may exceed 64 KiB, the movie is 200 KB.
    const int status = test::runInChild(
        [&] {
            const auto r = manager->exportProject(project, archive);
            return !r && r.error().code == 1 && r.error().message == "Failed to create TAR file" ? 0 : 1;
        },
        64 * 1024);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(test::readText(archive), "the old archive");
    EXPECT_EQ(std::distance(fs::directory_iterator(outDir), fs::directory_iterator()), 1);

    // A folder removed meanwhile fails before the archive is touched.
    fs::remove_all(project);
    expectError(manager->exportProject(project, archive), 1, "Project directory does not exist");
    EXPECT_EQ(test::readText(archive), "the old archive");
}

TEST_F(ProjectArchiveTest, ArchivesBeyondSaneLimitsAreRefusedBeforeTheyFillAnything)
{
    const fs::path work = test::makeTempFolder("limits");
    // A sparse member of 30 GB in a few kilobytes of archive, as "project.json".
    test::writeText(work / "sparse" / "recorded_output.mp4", "m");
    ASSERT_EQ(test::run("truncate -s 30G '" + (work / "sparse" / "project.json").string() + "' && tar --sparse -cf '" +
                        (work / "sparse.vorx").string() + "' -C '" + (work / "sparse").string() + "' ."),
              0);
    // A member whose header claims more than any disk here has free, its
    // data cut short: as a file it is cut, through a pipe (no length to go
    // by at its header) too large.
    test::writeText(work / "big" / "project.json", std::string(1024, ' '));
    ASSERT_EQ(test::run("tar -cf '" + (work / "big.tar").string() + "' -C '" + (work / "big").string() + "' ."), 0);
    std::string big = test::readText(work / "big.tar");
    ASSERT_TRUE(declareSize(big, "./project.json", 1ull << 50)); // 1 PiB
    test::writeText(work / "big.vorx", big);
    // More members than a project has.
    for (size_t i = 0; i <= ProjectArchive::kMaxMembers; ++i)
        test::writeText(work / "many" / ("f" + std::to_string(i)), "");
    ASSERT_TRUE(ProjectArchive::pack(work / "many", work / "many.vorx"));

    const struct {
        const char* name;
        int code = 1;
        const char* message = "Failed to extract TAR file";
    } cases[] = {
        {"sparse.vorx"},
        {"big.vorx", 2, "Incomplete file in the archive: project.json"},
        {"big through a pipe.vorx"},
        {"many.vorx"},
    };
    for (const auto& c : cases) {
        const fs::path folder = test::makeTempFolder("target") / "project";
        std::optional<PipeFeeder> pipe;
        if (!fs::exists(work / c.name))
            pipe.emplace(work / c.name, big);
        expectError(manager->openOldProject(work / c.name, folder), c.code, c.message);
        std::error_code ec;
        EXPECT_FALSE(fs::exists(folder / "project.json") && fs::file_size(folder / "project.json", ec) > (1u << 20))
            << c.name;
    }
}

// An archive cut short (a download that stopped, a copy onto a full disk) is
// refused like one that lacks a file, naming the member it ends inside;
// where the archive is a file, before any of that member is written.
TEST_F(ProjectArchiveTest, ACutArchiveIsRefusedNamingTheMemberItEndsInside)
{
    const fs::path work = test::makeTempFolder("cut");
    ASSERT_TRUE(ProjectArchive::pack(makeProject(), work / "whole.vorx"));
    const std::string whole = test::readText(work / "whole.vorx");
    const size_t movieHeader = whole.find("./recorded_output.mp4");
    const size_t mouseHeader = whole.find("./recorded_output_mouse.json");
    ASSERT_NE(movieHeader, std::string::npos);
    ASSERT_NE(mouseHeader, std::string::npos);
    std::string declaresMore = whole;
    ASSERT_TRUE(declareSize(declaresMore, "./recorded_output.mp4", 60ull << 30)); // 60 GiB, more than is free here
    const struct {
        const char* what;
        std::string bytes;
        const char* member;
        bool throughPipe = false;
    } cases[] = {
        {"cut inside the movie", whole.substr(0, movieHeader + 512 + movie().size() / 2), "recorded_output.mp4"},
        {"cut after the last member's header", whole.substr(0, mouseHeader + 512), "recorded_output_mouse.json"},
        {"a member declaring 60 GiB", declaresMore, "recorded_output.mp4"},
        {"cut inside the movie, through a pipe", whole.substr(0, movieHeader + 512 + movie().size() / 2),
         "recorded_output.mp4", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path archive = work / (std::string(c.what) + ".vorx");
        std::optional<PipeFeeder> pipe;
        if (c.throughPipe)
            pipe.emplace(archive, c.bytes);
        else
            test::writeText(archive, c.bytes);
        auto [folder, opened] = open(archive);
        expectError(opened, 2, std::string("Incomplete file in the archive: ") + c.member);
        if (!c.throughPipe) {
            EXPECT_FALSE(fs::exists(folder / c.member));
        }
    }
}
