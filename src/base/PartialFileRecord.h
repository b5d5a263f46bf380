// A record of a temporary file written beside a target the user chose (an
// archive being saved), kept while the temporary exists, so that a writer
// killed before it renamed or removed its temporary leaves nothing behind
// for good: the next launch removes the temporary.
//
// Such a temporary may lie in any folder, so nothing can go looking for it;
// instead each one is recorded in a private folder of ours
// ($XDG_CACHE_HOME/Daderuz/partial, mode 0700). A record is a file naming the
// temporary's path and identity (device, inode and, where the file system
// keeps one, birth time: inode numbers are reused); its writer holds an flock
// on it as long as it lives, and the kernel drops that lock when the writer
// dies.
//
// removeLeftovers() (at launch) takes each record whose lock is free — its
// writer is gone, in this or in another instance — and removes the file it
// names only when that path still holds the very file recorded: a regular
// file of ours with the recorded identity and the name of a temporary
// (".…partial…"). Whatever else lies there (a file the user made since,
// another user's file) stays. Then the record goes.
//
// A record is made after its temporary was created (O_EXCL), and removed
// after the temporary was renamed or removed; a writer killed in between the
// two leaves a record whose path no longer holds the file, which the next
// launch drops. Thread-safe; a record is owned by one writer.
#pragma once

#include <filesystem>
#include <memory>

namespace daderuz::base::files {

class PartialFileRecord {
public:
    // Records the temporary at `temporary`, open at `fd`. Null (logged) when
    // no record can be made: the save goes on, without the clean-up's help.
    [[nodiscard]] static std::unique_ptr<PartialFileRecord> make(const std::filesystem::path& temporary, int fd);
    // Forgets the temporary (renamed over its target, or removed).
    ~PartialFileRecord();
    PartialFileRecord(const PartialFileRecord&) = delete;
    PartialFileRecord& operator=(const PartialFileRecord&) = delete;

    // Removes the temporaries of writers that are gone, and their records;
    // the number of temporaries removed. Blocking (a few file operations per
    // record).
    static int removeLeftovers();

    // The folder of the records.
    [[nodiscard]] static std::filesystem::path folder();

private:
    PartialFileRecord(int fd, std::filesystem::path file);
    int m_fd = -1;
    std::filesystem::path m_file;
};

} // namespace daderuz::base::files
