// A full disk for tests: a tiny tmpfs mounted over a folder (needs root),
// unmounted when the value goes. Header-only.
#pragma once

#include "support/TestEnv.h"

#include <filesystem>
#include <memory>
#include <string>

namespace daderuz::test {

class SmallFileSystem {
public:
    // Mounts `size` (as mount takes it: "96k", "2m") over `folder`; null
    // when it cannot be mounted (not root).
    static std::unique_ptr<SmallFileSystem> mount(const std::filesystem::path& folder, const std::string& size)
    {
        std::filesystem::create_directories(folder);
        if (run("mount -t tmpfs -o size=" + size + " daderuz-full '" + folder.string() + "' 2>/dev/null") != 0)
            return nullptr;
        return std::unique_ptr<SmallFileSystem>(new SmallFileSystem(folder));
    }
    ~SmallFileSystem() { run("umount -l '" + m_folder.string() + "'"); }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    // Another file (hidden, so no clean-up takes it) fills all the room but
    // `left` (as truncate takes it: "16k").
    void fillLeaving(const std::string& left) const
    {
        const std::string filler = "'" + (m_folder / ".filler").string() + "'";
        run("dd if=/dev/zero of=" + filler + " bs=64k 2>/dev/null; truncate -s -" + left + " " + filler);
    }

private:
    explicit SmallFileSystem(std::filesystem::path folder) : m_folder(std::move(folder)) {}
    std::filesystem::path m_folder;
};

} // namespace daderuz::test
