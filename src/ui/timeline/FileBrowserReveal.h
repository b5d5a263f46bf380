// Shows a finished movie in the desktop's file browser: asks the file
// manager on the session bus to show and select it
// (org.freedesktop.FileManager1.ShowItems), and, where no file manager
// answers (no session bus, no such service, an error reply), opens the
// movie's folder with xdg-open instead.
//
// Returns at once; the answer of the file manager is awaited on the main
// loop. Main thread only.
#pragma once

#include <filesystem>
#include <functional>

namespace daderuz::ui::timeline {

// Opens a folder in the desktop's file browser.
using OpenFolder = std::function<void(const std::filesystem::path& folder)>;

void revealInFileBrowser(const std::filesystem::path& file);
// The same with the fallback given (tests).
void revealInFileBrowser(const std::filesystem::path& file, OpenFolder openFolder);

// xdg-open with the folder's address as its one argument, no shell.
void openFolderWithXdgOpen(const std::filesystem::path& folder);

} // namespace daderuz::ui::timeline
