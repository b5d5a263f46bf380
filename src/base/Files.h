// File operations that must not lose data or follow links.
//
// writeFileAtomically writes to a new file in the same folder, flushes it to
// disk and renames it over the target, so a failure at any point leaves the
// old file as it was. A file rewritten often only against a killed process
// (a recording's event files) may skip both flushes: what is renamed into
// place is in the system's cache, which outlives the process, and no write
// then waits for the disk's journal, which under load takes seconds. Every
// file written whole beside its target and then renamed over it (this one, a
// saved archive, an exported movie) is named by temporaryPathBeside, so that
// any name the target may have leaves room for its temporary's. removeTree
// deletes a file, link or folder tree without ever following a symbolic
// link, also when the tree changes meanwhile.
//
// File-system errors carry the domain "POSIX", the errno value as code and a
// message naming the path. Thread-safe (no shared state).
#pragma once

#include "base/Result.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace daderuz::base::files {

inline constexpr const char* kPosixDomain = "POSIX";

// An Error of the POSIX domain: "<what> <path>: <strerror>".
[[nodiscard]] Error posixError(int err, std::string_view what, const std::filesystem::path& path);

// Read caps of the files a project holds: what is larger is refused before
// anything is allocated for it (EFBIG).
// (The description "project.json" has its own, ProjectInfo::kMaxFileBytes.)
inline constexpr size_t kMaxCursorListBytes = 8u << 20;  // "cursors.json"
inline constexpr size_t kMaxEventFileBytes = 512u << 20; // the mouse and keyboard event files

// The whole content of a file, refused (EFBIG) when it holds more than `maxBytes`.
// The string is given room for `spareBytes` more after the content, for a
// reader that needs bytes past the end it reads (a parser's padding) and
// would otherwise copy the content into a larger buffer.
[[nodiscard]] Result<std::string> readFile(const std::filesystem::path& file,
                                           size_t maxBytes = static_cast<size_t>(-1), size_t spareBytes = 0);

// The hidden name beside `target` of a file written whole and then renamed
// over it: "." + stem + "." + `unique` + ".partial" + extension, in the
// target's folder. Within the folder's limit on name length (255 bytes on
// most file systems): the stem is shortened first, then, if need be, the
// extension, never inside a UTF-8 character; `unique` and ".partial" stay
// whole, so two writers with different `unique` texts never meet.
[[nodiscard]] std::filesystem::path temporaryPathBeside(const std::filesystem::path& target, std::string_view unique);

// What a replacement must survive once writeFileAtomically has returned.
enum class Durability {
    powerLoss, // the new file and the rename are flushed to the disk
    killedProcess, // written and renamed only: a power loss may keep the old file
};

// Replaces `file` with `bytes`; new files get mode 0666 minus the umask, a
// replaced file keeps its mode.
[[nodiscard]] VoidResult writeFileAtomically(const std::filesystem::path& file, std::string_view bytes,
                                             Durability durability = Durability::powerLoss);

// Deletes `path` (a file, a symbolic link itself, or a folder with all it
// holds). A missing path is success. Folders of ours that cannot be listed
// or entered (mode 000, 0500) are opened up first; however deep the tree,
// one descriptor is held at a time. What cannot be removed (another user's
// folder) is passed over and reported as the error; the rest goes.
[[nodiscard]] VoidResult removeTree(const std::filesystem::path& path);

} // namespace daderuz::base::files
