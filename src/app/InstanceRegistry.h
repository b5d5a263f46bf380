// Which instances of the application run for this user.
//
// Each instance holds an flock()ed file "<pid>.lock" in the folder
// $XDG_RUNTIME_DIR/Daderuz/instances for as long as it runs; the kernel drops
// the lock when the process ends, also when it crashes. A file is locked
// under a temporary name and only then renamed to its final name, so a
// scan never finds a live instance's file unlocked. A scan that can lock a
// file has found a dead instance's leftover and removes it.
//
// Main thread only (one per process).
#pragma once

#include <QString>

namespace daderuz::app {

class InstanceRegistry {
public:
    // The folder of the lock files, in the per-user runtime folder.
    static QString folder();

    InstanceRegistry() = default;
    ~InstanceRegistry();
    InstanceRegistry(const InstanceRegistry&) = delete;
    InstanceRegistry& operator=(const InstanceRegistry&) = delete;

    // Enters this process; false (logged) when its lock file cannot be made,
    // which only costs other instances the knowledge of this one.
    bool enter();

    // True when another live instance holds a lock file.
    [[nodiscard]] bool otherInstanceRunning() const;

private:
    int m_fd = -1;
    QString m_path;
};

} // namespace daderuz::app
