#include "base/Files.h"

#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace fs = std::filesystem;
namespace files = daderuz::base::files;

namespace {
fs::path freshFolder(const char* name)
{
    const fs::path p = fs::path(daderuz::test::freshHome().toStdString()) / "files" / name;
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
    fs::create_directory_symlink(base / "outside", base / "tree" / "dirlink");
    fs::create_symlink(base / "outside" / "keep.txt", base / "tree" / "sub" / "filelink");

    ASSERT_TRUE(files::removeTree(base / "tree").has_value());
    EXPECT_FALSE(fs::exists(fs::symlink_status(base / "tree")));
    EXPECT_TRUE(fs::exists(base / "outside" / "keep.txt"));
    EXPECT_TRUE(fs::exists(base / "outside" / "deep"));

    // A link given as the tree itself goes, its target stays.
    fs::create_directory_symlink(base / "outside", base / "toplink");
    ASSERT_TRUE(files::removeTree(base / "toplink").has_value());
    EXPECT_TRUE(fs::exists(base / "outside" / "keep.txt"));
    EXPECT_TRUE(files::removeTree(base / "missing").has_value());
}

TEST(Files, AtomicWriteReplacesTheFileKeepsItsModeAndLeavesNoTemporaryFile)
{
    const fs::path base = freshFolder("atomic");
    const fs::path file = base / "data.json";
    ASSERT_TRUE(files::writeFileAtomically(file, "first").has_value());
    ::chmod(file.c_str(), 0640);
    ASSERT_TRUE(files::writeFileAtomically(file, "second").has_value());
    EXPECT_EQ(files::readFile(file).value(), "second");
    struct stat st {};
    ::stat(file.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(std::distance(fs::directory_iterator(base), fs::directory_iterator()), 1);

    const auto missing = files::writeFileAtomically(base / "no" / "such" / "x", "data");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().domain, "POSIX");
    EXPECT_EQ(missing.error().code, ENOENT);
}

TEST(Files, AReadBeyondItsCapIsRefusedWithoutAllocatingTheFile)
{
    const fs::path base = freshFolder("cap");
    const fs::path sparse = base / "huge";
    ASSERT_EQ(daderuz::test::run("truncate -s 30G '" + sparse.string() + "'"), 0);
    const auto refused = files::readFile(sparse, files::kMaxDescriptionBytes);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, EFBIG);
    std::ofstream(base / "small") << "fits";
    EXPECT_EQ(files::readFile(base / "small", 4).value(), "fits");
    EXPECT_FALSE(files::readFile(base / "small", 3));
}
