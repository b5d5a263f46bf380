// The files of an update on disk, and the steps that touch them: the
// signature check, the folder swap, and the update left for the next launch.
//
// Beside the installed application folder "<parent>/<name>" lies the work
// folder "<parent>/.<name>.update" (mode 0700, same file system, so the swap
// is one rename):
//   archive.tar   the downloaded archive (a tar of the whole application folder)
//   staged/       the archive unpacked, once its signature verified
//   ready.json    {"version": "..."}: staged/ is complete and checked
// Installing exchanges staged/ and the installed folder in one atomic step
// (renameat2 RENAME_EXCHANGE), then removes the work folder with the old
// version in it. Until that exchange the installed folder is never written.
//
// Thread-safe: plain functions on the paths they are given.
#pragma once

#include "base/Result.h"

#include <QByteArray>
#include <QString>

#include <filesystem>
#include <optional>
#include <vector>

namespace daderuz::platform::update {

inline constexpr const char* kDomain = "Updater";

enum ErrorCode {
    kNoNewerVersion = 0, // the feed offers nothing later than what runs
    kNoFeed = 1,      // no feed configured: there is never an update
    kBadConfiguration,
    kBadFeed,
    kNetwork,
    kIncomplete,
    kBadSignature,
    kUnpack,
    kInstall,
    kCancelled,
};

inline constexpr int kPublicKeySize = 32;
inline constexpr int kSignatureSize = 64;

struct Layout {
    std::filesystem::path installFolder;
    std::filesystem::path work;
    std::filesystem::path archive;
    std::filesystem::path staged;
    std::filesystem::path marker;
};

[[nodiscard]] Layout layoutFor(const std::filesystem::path& installFolder);

// "1.2.10" → {1, 2, 10}; none for anything but dot-separated decimal numbers.
[[nodiscard]] std::optional<std::vector<int>> parseVersion(const QString& text);
// True when `candidate` is a later version than `current` (missing trailing
// parts count as 0). Both must parse.
[[nodiscard]] bool isNewer(const QString& candidate, const QString& current);

// Checks the Ed25519 `signature` (64 bytes) of the whole file against the
// raw 32-byte `publicKey`.
[[nodiscard]] base::VoidResult verifySignature(const std::filesystem::path& file, const QByteArray& signature,
                                               const QByteArray& publicKey);

// Exchanges two folders of one file system in one step.
[[nodiscard]] base::VoidResult exchangeFolders(const std::filesystem::path& a, const std::filesystem::path& b);

// Marks staged/ as complete for `version` (written to a temporary file, then
// renamed).
[[nodiscard]] base::VoidResult writeMarker(const Layout& layout, const QString& version);
// The version of a complete staged update; none when there is none.
[[nodiscard]] std::optional<QString> stagedVersion(const Layout& layout);

// Swaps the staged update in and removes the work folder (the old version
// with it). The staged tree must hold `executable` (relative to the folder)
// as an executable file.
[[nodiscard]] base::VoidResult installStaged(const Layout& layout, const QString& executable);

// At launch: a staged update newer than `currentVersion` is swapped in
// (true: the program must restart to run it); a staged one that is not newer
// is removed. An error leaves the installed folder as it was.
[[nodiscard]] base::Result<bool> installPendingUpdate(const std::filesystem::path& installFolder,
                                                      const QString& executable, const QString& currentVersion);

// Removes the work folder and everything in it (links are not followed).
void removeWork(const Layout& layout);

} // namespace daderuz::platform::update
