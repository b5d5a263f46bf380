// Tells the user why a project archive did not open (a launch with the
// archive, a hand-over from a later launch, the status menu's "Open
// Project"), besides the error line of the log: without it a failed open
// leaves no word on the screen.
//
// The message is a window of its own (UserMessage.h: shown without a nested
// event loop, deleted when dismissed, its texts plain); one per failure.
//
// Main thread only.
#pragma once

#include <filesystem>
#include <string>

class QMessageBox;

namespace daderuz::app {

// Shows the message: the archive's name and the reason. The caller logs.
QMessageBox* showOpenFailure(const std::filesystem::path& archive, const std::string& reason);

} // namespace daderuz::app
