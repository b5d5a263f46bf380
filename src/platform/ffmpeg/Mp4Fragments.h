// The tail of a fragmented MP4/M4A file that a failed write left behind.
//
// A fragment (a "moof" box, then its "mdat") is written in one go, but a
// full disk or a process killed in the middle of that write leaves part of
// one at the end of the file. FFmpeg's reader walks every top-level box when
// it opens such a file, and a cut "moof" makes the whole file unreadable.
#pragma once

#include "base/Result.h"

#include <cstdint>
#include <filesystem>

namespace daderuz::platform::ffmpeg {

// Cuts the file after its last whole fragment (or after its header when no
// fragment is whole): a box running past the end of the file goes, and so
// does a "moof" left without its "mdat". Whole files are left as they are.
// The number of bytes kept.
[[nodiscard]] base::Result<std::uintmax_t> trimAfterLastWholeFragment(const std::filesystem::path& file);

} // namespace daderuz::platform::ffmpeg
