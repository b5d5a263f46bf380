// Packing a project folder into a ".vorx" archive and unpacking it again.
//
// The archive is a plain, uncompressed tar whose entries are the folder's
// contents relative to it ("./", "./project.json", "./cursors/", ...). Only
// folders and regular files are packed; links and special files in the folder
// are left out. pack() writes a temporary file beside the target and renames
// it over the target only when the archive is complete, so a failed save
// never harms an existing archive.
//
// unpack() accepts folders and regular files only: an entry with an absolute
// name, a ".." component, a symbolic or hard link, a device or a FIFO fails
// the whole unpacking, and no file is ever written through a link. So do more
// than kMaxMembers members, a sparse member, and members that together hold
// more than the target's disk has free. Entries unpacked before the failure
// stay in the folder (the caller removes it).
//
// Failures carry the domain "ProjectManager", code 1 and the description
// "Failed to create TAR file" or "Failed to extract TAR file"; the reason is
// logged. Runs on the caller's thread; no shared state.
#pragma once

#include "base/Result.h"

#include <cstddef>
#include <filesystem>

namespace daderuz::project {

class ProjectArchive {
public:
    // A project holds a few dozen files; thousands are no project.
    static constexpr size_t kMaxMembers = 5000;

    // Packs `folder` into `archive`, replacing an existing file.
    [[nodiscard]] static base::VoidResult pack(const std::filesystem::path& folder,
                                               const std::filesystem::path& archive);
    // Unpacks `archive` into the existing `folder`.
    [[nodiscard]] static base::VoidResult unpack(const std::filesystem::path& archive,
                                                 const std::filesystem::path& folder);
};

} // namespace daderuz::project
