// Packing a project folder into a ".vorx" archive and unpacking it again.
//
// The archive is a plain, uncompressed tar whose entries are the folder's
// contents relative to it ("./", "./project.json", "./cursors/", ...). Only
// folders and regular files are packed; links and special files in the folder
// are left out. pack() writes a temporary file beside the target and renames
// it over the target only when the archive is complete, so a failed save
// never harms an existing archive. The temporary's name stays within the
// folder's name limit whatever the target's name (files::temporaryPathBeside);
// it is recorded (files::PartialFileRecord) until renamed or removed, so a
// save killed half way leaves it to the next launch's clean-up; a failed
// save closes and removes it at once, and the space it took is free again.
// A save keeps the archive's kind: the new file takes the old one's
// permission bits and, where the user may give it, its group; a symbolic
// link is followed and the file it leads to replaced, the link staying.
//
// unpack() accepts folders and regular files only: an entry with an absolute
// name, a ".." component, a symbolic or hard link, a device or a FIFO fails
// the whole unpacking, and no file is ever written through a link. So do more
// than kMaxMembers members, a sparse member, and members that together hold
// more than the target's disk has free. These failures carry the domain
// "ProjectManager", code 1 and the description "Failed to extract TAR file: "
// followed by where it failed: the entry's name and the reason, or what could
// not be read ("not a tar archive", "the header after <member> cannot be
// read (...)"); the library's words go to the log.
//
// An archive is whole only up to its end-of-archive blocks (two blocks of
// zeros), from a file and through a pipe alike. One cut short fails with
// code 2, as a missing file does: a member whose bytes end before the length
// its header declares with "Incomplete file in the archive: " and the
// member's name (from a regular file before any of that member is written);
// one that stops elsewhere (at a member boundary, inside a header or a
// member's padding, inside the end blocks, a pipe closed early) with "The
// archive ends early, after " and the last whole member's name (without it
// when none is whole). A member listed twice fails with code 2 and "File
// listed twice in the archive: " and its name, before the second copy is
// written. Entries unpacked before a failure stay in the folder (the caller
// removes it).
//
// Packing fails with code 1 and "Failed to create TAR file"; the reason is
// logged, and pack() hands the system's error number behind a failure
// (ENOSPC, EROFS, ...; 0 when there is none) to a caller that asks for it.
// Runs on the caller's thread; no shared state.
#pragma once

#include "base/Result.h"

#include <cstddef>
#include <filesystem>

namespace daderuz::project {

class ProjectArchive {
public:
    // A project holds a few dozen files; thousands are no project.
    static constexpr size_t kMaxMembers = 5000;

    // Packs `folder` into `archive`, replacing an existing file; on a failure
    // `cause` (when given) receives the system's error number behind it.
    [[nodiscard]] static base::VoidResult pack(const std::filesystem::path& folder,
                                               const std::filesystem::path& archive, int* cause = nullptr);
    // Unpacks `archive` into the existing `folder`.
    [[nodiscard]] static base::VoidResult unpack(const std::filesystem::path& archive,
                                                 const std::filesystem::path& folder);
};

} // namespace daderuz::project
