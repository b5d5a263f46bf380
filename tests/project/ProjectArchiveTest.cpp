#include "project/ProjectArchive.h"

#include "ProjectTestSupport.h"
#include "project/ProjectManager.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <optional>
#include <set>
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
// the size field in base 256 (negative in two's complement), then the
// header's checksum (the sum of its bytes, the field as blanks).
bool declareSize(std::string& tar, const std::string& member, long long bytes)
{
    const size_t header = tar.find(member);
    if (header == std::string::npos || header % 512 != 0)
        return false;
    std::string size(12, bytes < 0 ? '\xff' : '\0');
    size[0] = static_cast<char>(bytes < 0 ? 0xff : 0x80);
    for (int i = 0; i < 8; ++i) // big-endian in bytes 4..11
        size[11 - i] = static_cast<char>((static_cast<unsigned long long>(bytes) >> (8 * i)) & 0xff);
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

// `message` ending in "*": the description begins with what stands before it.
void expectError(const base::VoidResult& r, int code, const std::string& message)
{
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().domain, "ProjectManager");
    EXPECT_EQ(r.error().code, code);
    if (message.ends_with('*'))
        EXPECT_TRUE(r.error().message.starts_with(message.substr(0, message.size() - 1))) << r.error().message;
    else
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
    expectError(notTar, 1, "Failed to extract TAR file: not a tar archive");
    auto [f2, missingFile] = open(dir / "nowhere.vorx");
    expectError(missingFile, 1, "Failed to extract TAR file: cannot open the archive: No such file or directory");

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
    ASSERT_EQ(test::run("tar -cf '" + (work / "hard.vorx").string() + "' -C '" + (work / "h").string() + "' ./a ./b"), 0);
    fs::create_directories(work / "p");
    ASSERT_EQ(test::run("mkfifo '" + (work / "p" / "fifo").string() + "' && tar -cf '" + (work / "fifo.vorx").string() +
                        "' -C '" + (work / "p").string() + "' ."),
              0);

    const auto outsideBefore = test::snapshot(work);
    // Each refusal names the entry it refuses.
    const std::pair<const char*, std::string> cases[] = {
        {"climb.vorx", "../x: an absolute name or one that climbs out of the folder"},
        {"abs.vorx", absTarget.string() + ": an absolute name or one that climbs out of the folder"},
        {"link.vorx", "project.json: a link"},
        {"hard.vorx", "b: a link"},
        {"fifo.vorx", "fifo: neither a folder nor a regular file"},
    };
    for (const auto& [name, refusal] : cases) {
        const fs::path parent = test::makeTempFolder("target");
        const fs::path folder = parent / "project";
        const auto r = manager->openOldProject(work / name, folder);
        expectError(r, 1, "Failed to extract TAR file: " + refusal);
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
        const char* message;
    } cases[] = {
        {"sparse.vorx", 1, "Failed to extract TAR file: project.json: a sparse file"},
        {"big.vorx", 2, "Incomplete file in the archive: project.json"},
        {"big through a pipe.vorx", 1, "Failed to extract TAR file: project.json: the files need more than the disk has free*"},
        {"many.vorx", 1, "Failed to extract TAR file: f*"},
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

namespace {

// One member of a tar archive as it lies in the file: its name as a project
// folder holds it ("" for the folder itself), where its header begins, where
// its bytes end and where its padding ends.
struct LaidOutMember {
    std::string name;
    size_t header = 0;
    size_t dataEnd = 0;
    size_t end = 0;
};

// The members of the whole archive `tar` as the packer writes a small
// project (short names, octal sizes), and where its end blocks begin.
std::vector<LaidOutMember> layoutOf(const std::string& tar, size_t& endBlocks)
{
    std::vector<LaidOutMember> members;
    size_t at = 0;
    while (at + 512 <= tar.size() && tar.compare(at, 512, std::string(512, '\0')) != 0) {
        std::string name = tar.substr(at, 100).c_str();
        if (name.starts_with("./"))
            name.erase(0, 2);
        if (name.ends_with('/'))
            name.pop_back();
        const size_t size = std::stoull(tar.substr(at + 124, 12).c_str(), nullptr, 8);
        const size_t dataEnd = at + 512 + size;
        members.push_back({name, at, dataEnd, (dataEnd + 511) / 512 * 512});
        at = members.back().end;
    }
    endBlocks = at;
    return members;
}

// What opening the archive cut after `cut` bytes says: the member the cut
// falls inside when that member's bytes are not all there; else that the
// archive ends early, after the last member that is whole (the folder itself
// is none).
std::string refusalOfCut(const std::vector<LaidOutMember>& members, size_t cut)
{
    std::string after;
    for (const LaidOutMember& m : members) {
        if (cut < m.header + 512)
            break;
        if (cut < m.dataEnd)
            return "Incomplete file in the archive: " + m.name;
        if (!m.name.empty())
            after = m.name;
        if (cut < m.end)
            break;
    }
    return after.empty() ? "The archive ends early" : "The archive ends early, after " + after;
}

} // namespace

// An archive laid out as the application packs a recording (movie, system
// audio, microphone, events, cursors, log), cut anywhere (at every block
// boundary, so at every member boundary, inside every header, inside files
// and their padding, inside the end blocks), as a file and through a pipe: each
// cut is refused, saying which member it ends inside or that the archive ends
// early; only the whole archive opens.
TEST_F(ProjectArchiveTest, EveryCutOfAnArchiveIsRefusedSayingWhere)
{
    const fs::path project = makeProject();
    test::writeText(project / "recorded_output_system.m4a", std::string(700, 's'));
    test::writeText(project / "recorded_output_mic.m4a", std::string(1500, 'm'));
    test::writeText(project / "recorded_output_mouse.json", std::string(300, ' ') + "[]");
    test::writeText(project / "recorded_output_keyboard.json", "[]");
    test::writeText(project / "cursors" / "c_2.png", std::string(1024, 'p')); // no padding
    const fs::path work = test::makeTempFolder("sweep");
    ASSERT_TRUE(ProjectArchive::pack(project, work / "whole.vorx"));
    const std::string whole = test::readText(work / "whole.vorx");
    size_t endBlocks = 0;
    const std::vector<LaidOutMember> members = layoutOf(whole, endBlocks);
    ASSERT_GE(members.size(), 14u);
    ASSERT_EQ(whole.size(), endBlocks + 1024) << "the packer ends the archive with its two end blocks";

    std::set<size_t> cuts;
    for (size_t at = 0; at < whole.size(); at += 512)
        cuts.insert(at);
    for (const LaidOutMember& m : members) {
        for (size_t in : {1, 100, 257, 511}) // inside the header
            cuts.insert(m.header + in);
        if (m.dataEnd > m.header + 513) // inside the bytes: the first and the last
            cuts.insert({m.header + 513, m.dataEnd - 1});
        if (m.end > m.dataEnd + 1) // inside the padding
            cuts.insert({m.dataEnd, m.dataEnd + 1, m.end - 1});
    }
    for (size_t in : {1, 511, 513, 1023}) // inside the end blocks
        cuts.insert(endBlocks + in);

    std::vector<std::string> wrong;
    int attempt = 0;
    for (const bool throughPipe : {false, true}) {
        for (const size_t cut : cuts) {
            const std::string expected = refusalOfCut(members, cut);
            const fs::path archive = work / ("cut-" + std::to_string(attempt++) + ".vorx");
            std::optional<PipeFeeder> pipe;
            if (throughPipe)
                pipe.emplace(archive, whole.substr(0, cut));
            else
                test::writeText(archive, whole.substr(0, cut));
            const auto opened = open(archive).second;
            const std::string said = opened ? "opened" : opened.error().message;
            if (said != expected || (!opened && opened.error().code != 2))
                wrong.push_back(fmt::format("{} at {} of {}: {} (expected {})", throughPipe ? "pipe" : "file", cut,
                                            whole.size(), said, expected));
        }
    }
    // Those that opened first: they lose files without a word.
    std::ranges::stable_partition(wrong, [](const std::string& w) { return w.find(": opened (") != std::string::npos; });
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << 2 * cuts.size() << " cuts answered wrongly, first ones:\n"
                               << fmt::format("{}", fmt::join(wrong.begin(), wrong.begin() + std::min<size_t>(wrong.size(), 25), "\n"));

    // The whole archive opens whole, from a file and through a pipe.
    for (const bool throughPipe : {false, true}) {
        const fs::path archive = work / (throughPipe ? "whole-pipe.vorx" : "whole-again.vorx");
        std::optional<PipeFeeder> pipe;
        if (throughPipe)
            pipe.emplace(archive, whole);
        else
            test::writeText(archive, whole);
        const auto [folder, opened] = open(archive);
        ASSERT_TRUE(opened) << opened.error().describe();
        EXPECT_EQ(test::snapshot(folder), test::snapshot(project));
    }
}

// A member listed twice (an archive appended to, or made by hand) is refused
// naming it: the last copy would silently replace the first.
TEST_F(ProjectArchiveTest, AMemberListedTwiceIsRefused)
{
    const fs::path work = test::makeTempFolder("twice");
    ASSERT_TRUE(ProjectArchive::pack(makeProject(), work / "whole.vorx"));
    test::writeText(work / "other" / "project.json", R"({"name": "another"})");
    test::writeText(work / "other" / "recorded_output.mp4", movie());
    for (const char* member : {"project.json", "recorded_output.mp4"}) {
        SCOPED_TRACE(member);
        const fs::path archive = work / (std::string(member) + ".vorx");
        fs::copy_file(work / "whole.vorx", archive);
        // GNU tar appends after the last member, in place of the end blocks.
        ASSERT_EQ(test::run("tar -rf '" + archive.string() + "' -C '" + (work / "other").string() + "' ./" + member), 0);
        const std::string listing = tarList(archive);
        const std::string line = std::string("./") + member + "\n";
        ASSERT_NE(listing.find(line), listing.rfind(line)) << listing;
        auto [folder, opened] = open(archive);
        expectError(opened, 2, std::string("File listed twice in the archive: ") + member);
    }
}

// A damaged archive is refused saying where: after which member a header
// cannot be read, or that its end is damaged; from a file and through a
// pipe alike.
TEST_F(ProjectArchiveTest, ADamagedArchiveIsRefusedSayingWhere)
{
    const fs::path work = test::makeTempFolder("damaged");
    ASSERT_TRUE(ProjectArchive::pack(makeProject(), work / "whole.vorx"));
    const std::string whole = test::readText(work / "whole.vorx");
    const size_t mouse = whole.find("./recorded_output_mouse.json");
    ASSERT_EQ(mouse % 512, 0u);
    std::string negative = whole;
    ASSERT_TRUE(declareSize(negative, "./recorded_output_mouse.json", -1000));
    std::string badSum = whole;
    badSum[mouse + 100] ^= 1; // its mode, without a new checksum
    std::string badEnd = whole;
    badEnd.replace(badEnd.size() - 512, 512, std::string(512, 'x')); // a lone zero block
    const char* afterMovie = "Failed to extract TAR file: the header after recorded_output.mp4 cannot be read (";
    const struct {
        const char* what;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"a negative size", negative, afterMovie + std::string("Tar entry has negative size)")},
        {"a header with a wrong checksum", badSum, afterMovie + std::string("Damaged tar archive)")},
        {"a lone end block", badEnd, "Failed to extract TAR file: the end of the archive after recorded_output_mouse.json is damaged"},
        {"text", std::string(2000, 't'), "Failed to extract TAR file: not a tar archive"},
    };
    int attempt = 0;
    for (const auto& c : cases) {
        for (const bool throughPipe : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (throughPipe ? " through a pipe" : ""));
            const fs::path archive = work / ("damaged-" + std::to_string(attempt++) + ".vorx");
            std::optional<PipeFeeder> pipe;
            if (throughPipe)
                pipe.emplace(archive, c.bytes);
            else
                test::writeText(archive, c.bytes);
            expectError(open(archive).second, 1, c.message);
        }
    }
}
