// Per-user folders of the application, from the XDG environment.
//
// Read on every call, so tests may point XDG_* at a temporary home before use.
// Thread-safe.
#pragma once

#include <QString>

namespace daderuz::base::paths {

inline constexpr const char* kAppName = "Daderuz";

// $XDG_CONFIG_HOME/Daderuz (default ~/.config/Daderuz).
QString configDir();
// $XDG_DATA_HOME/Daderuz (default ~/.local/share/Daderuz).
QString dataDir();
// $XDG_CACHE_HOME/Daderuz (default ~/.cache/Daderuz).
QString cacheDir();
// $XDG_RUNTIME_DIR, or a per-user folder in the cache when unset.
QString runtimeDir();

// Creates a folder (and its parents) readable by the user only (mode 0700);
// an existing folder is left as it is. False when it cannot be made.
bool makePrivateDir(const QString& path);

} // namespace daderuz::base::paths
