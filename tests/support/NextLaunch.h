// The program's next launch over what a test child left behind (a recording
// killed, or one its quit left), checked as its user meets it: the launch's
// recovery packs every folder left in the child's project root into
// "<name> (recovered).vorx" in the videos folder of the child's home, tells
// of each and removes the folder, and each archive opens as a project.
// Header-only; main thread.
#pragma once

#include "project/ProjectManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace daderuz::test {

// The home of a test program whose project root is `root`
// (<home>/.cache/Daderuz/tempRecord).
inline std::filesystem::path homeOfProjectRoot(const std::filesystem::path& root)
{
    return root.parent_path().parent_path().parent_path();
}

// Recovers what lies in `root` as the next launch does and checks it (gtest
// expectations); the folders the archives were opened into, in the child's
// home, in the order of the archives.
inline std::vector<std::filesystem::path> openRecoveredAtTheNextLaunch(const std::filesystem::path& root)
{
    namespace fs = std::filesystem;
    std::set<fs::path> left;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(root, ec))
        if (entry.is_directory() && entry.path().filename().string()[0] != '.')
            left.insert(entry.path());

    const fs::path home = homeOfProjectRoot(root);
    auto options = project::ProjectManager::Options::standard();
    options.projectRoot = root;
    options.lockFolder = root.string() + ".locks";
    options.recoveryFolder = home / "Videos";
    fs::create_directories(options.recoveryFolder);
    project::ProjectManager next(options);
    std::vector<fs::path> told;
    next.setRecoveryNotifier([&](const fs::path& archive) { told.push_back(archive); });
    const auto archives = next.recoverInterruptedRecordings();
    EXPECT_EQ(archives.size(), left.size()) << "every recording left is recovered";
    EXPECT_EQ(told, archives) << "and its user told where";
    for (const auto& folder : left)
        EXPECT_FALSE(fs::exists(folder)) << folder << " is removed once packed";

    std::vector<fs::path> opened;
    for (const auto& archive : archives) {
        EXPECT_TRUE(archive.filename().string().ends_with(" (recovered).vorx")) << archive;
        const fs::path into = home / ("opened-" + std::to_string(opened.size()));
        const auto unpacked = next.openOldProject(archive, into);
        if (!unpacked) {
            ADD_FAILURE() << archive << " does not open: " << unpacked.error().describe();
            continue;
        }
        EXPECT_TRUE(next.readProjectInfo(into).has_value()) << archive << ": its description";
        opened.push_back(into);
    }
    return opened;
}

// Removes the fresh home of a child (TestEnv's "daderuz-test-…") once its
// parent has looked at it.
inline void removeChildHome(const std::filesystem::path& home)
{
    if (!home.filename().string().starts_with("daderuz-test-"))
        return;
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
}

} // namespace daderuz::test
