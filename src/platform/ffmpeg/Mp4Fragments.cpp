/*
 * Walks an MP4 file's top-level boxes from its start and truncates it after the last box that is
 * both whole and not a "moof". A size field pointing past the file, a header cut short, or a
 * trailing fragment index without its media all end the walk. Failures come back as finalizeFailed
 * writer errors.
 */
#include "platform/ffmpeg/Mp4Fragments.h"

#include "platform/ffmpeg/Encoding.h"

#include <fmt/format.h>

#include <array>
#include <cstring>
#include <fstream>
#include <system_error>

namespace daderuz::platform::ffmpeg {

namespace {

// Reads `count` bytes as an unsigned big-endian number, so 00 00 01 00 gives 256.
uint64_t bigEndian(const unsigned char* bytes, int count)
{
    uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

} // namespace

base::Result<std::uintmax_t> trimAfterLastWholeFragment(const std::filesystem::path& file)
{
    const auto failed = [&](const std::string& what) {
        return std::unexpected(writerError(MediaWriterError::finalizeFailed,
                                           fmt::format("Cannot trim {}: {}", file.string(), what)));
    };
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec)
        return failed(ec.message());
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return failed("cannot open it");

    std::uintmax_t position = 0;
    std::uintmax_t keep = 0;
    // A tail shorter than the 8-byte size and type cannot be a box, so it is cut.
    while (position + 8 <= size) {
        std::array<unsigned char, 16> header{};
        in.seekg(static_cast<std::streamoff>(position));
        if (!in.read(reinterpret_cast<char*>(header.data()), 8))
            break;
        uint64_t boxSize = bigEndian(header.data(), 4);
        uint64_t headerSize = 8;
        if (boxSize == 1) { // a 64-bit size follows the type
            if (position + 16 > size || !in.read(reinterpret_cast<char*>(header.data() + 8), 8))
                break;
            boxSize = bigEndian(header.data() + 8, 8);
            headerSize = 16;
        } else if (boxSize == 0) { // runs to the end of the file
            boxSize = size - position;
        }
        // A size smaller than its own header would never move the position forward, and a larger
        // one would run past the file; either stops the walk, and keep stays at the end of the
        // last good box.
        if (boxSize < headerSize || boxSize > size - position)
            break;
        position += boxSize;
        // A fragment's index counts only together with the media after it.
        if (std::memcmp(header.data() + 4, "moof", 4) != 0)
            keep = position;
    }
    in.close();
    // When keep equals size, every box was whole and the file is left untouched.
    if (keep < size) {
        std::filesystem::resize_file(file, keep, ec);
        if (ec)
            return failed(ec.message());
    }
    return keep;
}

} // namespace daderuz::platform::ffmpeg
