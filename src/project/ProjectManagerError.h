// The errors of the project manager's file operations: domain
// "ProjectManager", code 1 for packing and unpacking archives, code 2 for a
// member an opened archive lacks (or holds only in part, or a screen movie in
// it without a picture). Callers match on domain and code; the
// descriptions are shown to the user as they stand.
#pragma once

#include "base/Result.h"

#include <string_view>

namespace daderuz::project {

struct ProjectManagerError {
    static constexpr const char* kDomain = "ProjectManager";
    static constexpr int kArchiveCode = 1;
    static constexpr int kMissingFileCode = 2;

    static base::Error extractFailed() { return {kDomain, kArchiveCode, "Failed to extract TAR file"}; }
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
    // A movie that is there but holds no picture is refused like a missing one.
    static base::Error noPicture(std::string_view name)
    {
        return {kDomain, kMissingFileCode, "The recording holds no picture: " + std::string(name)};
    }
};

} // namespace daderuz::project
