// The errors of the project manager's file operations: domain
// "ProjectManager", code 1 for packing and unpacking archives, code 2 for a
// member an opened archive lacks (or holds only in part, or twice, or a
// screen movie in it without a picture) and for an archive that ends early.
// Callers match on domain and code; the descriptions are shown to the user as
// they stand. An unpacking that fails says where: "Failed to extract TAR
// file", then the member it failed at, or what it could not read.
#pragma once

#include "base/Result.h"

#include <string_view>

namespace daderuz::project {

struct ProjectManagerError {
    static constexpr const char* kDomain = "ProjectManager";
    static constexpr int kArchiveCode = 1;
    static constexpr int kMissingFileCode = 2;

    static base::Error extractFailed(std::string_view where)
    {
        return {kDomain, kArchiveCode, "Failed to extract TAR file: " + std::string(where)};
    }
    // Refused at the member `name` (as the folder holds it) for `reason`.
    static base::Error extractFailedAt(std::string_view name, std::string_view reason)
    {
        return extractFailed(std::string(name) + ": " + std::string(reason));
    }
    static base::Error createFailed() { return {kDomain, kArchiveCode, "Failed to create TAR file"}; }
    static base::Error projectDirectoryMissing() { return {kDomain, kArchiveCode, "Project directory does not exist"}; }
    static base::Error missingRequiredFile(std::string_view name)
    {
        return {kDomain, kMissingFileCode, "Missing required file: " + std::string(name)};
    }
    // A file whose bytes the archive holds only in part (the archive is cut
    // short) is refused like a missing one.
    static base::Error incompleteFile(std::string_view name)
    {
        return {kDomain, kMissingFileCode, "Incomplete file in the archive: " + std::string(name)};
    }
    // An archive whose bytes stop before its end-of-archive blocks (cut at a
    // member boundary, inside a header or padding, a pipe closed early) is
    // refused like one with a cut member. `after`: the last whole member,
    // empty when none is.
    static base::Error endsEarly(std::string_view after)
    {
        return {kDomain, kMissingFileCode,
                after.empty() ? std::string("The archive ends early")
                              : "The archive ends early, after " + std::string(after)};
    }
    // A member the archive lists twice: which copy is the project's is not
    // known.
    static base::Error listedTwice(std::string_view name)
    {
        return {kDomain, kMissingFileCode, "File listed twice in the archive: " + std::string(name)};
    }
    // A movie that is there but holds no picture is refused like a missing one.
    static base::Error noPicture(std::string_view name)
    {
        return {kDomain, kMissingFileCode, "The recording holds no picture: " + std::string(name)};
    }
};

} // namespace daderuz::project
