// Checks of media files written by the program, through the ffprobe and
// ffmpeg command-line tools (tests only).
#pragma once

#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace daderuz::test {

inline std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// ffprobe's JSON for `file` with the given sections.
inline nlohmann::json probe(const std::filesystem::path& file, const std::string& sections = "-show_streams -show_format")
{
    std::string out;
    const int rc = run("ffprobe -v error -print_format json " + sections + " " + quoted(file), &out);
    EXPECT_EQ(rc, 0) << file << ": " << out;
    return rc == 0 ? nlohmann::json::parse(out) : nlohmann::json::object();
}

// A number ffprobe writes either as a number or as text.
inline double number(const nlohmann::json& v)
{
    return v.is_string() ? std::stod(v.get<std::string>()) : v.is_number() ? v.get<double>() : -1.0;
}

inline std::string fileBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The sound of `file` as mono 16-bit samples at `rate`.
inline std::vector<int16_t> decodeMono(const std::filesystem::path& file, int rate = 44100)
{
    const std::filesystem::path raw = file.string() + ".pcm";
    EXPECT_EQ(run("ffmpeg -v error -y -i " + quoted(file) + " -f s16le -ac 1 -ar " + std::to_string(rate) + " " +
                  quoted(raw)),
              0);
    const std::string bytes = fileBytes(raw);
    std::filesystem::remove(raw);
    std::vector<int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

// Every picture of the movie `file` as it was written (no frame added or
// dropped), filtered by `filter` into raw pictures of `pixelFormat`,
// `frameBytes` each.
inline std::vector<std::string> decodeRawFrames(const std::filesystem::path& file, const std::string& filter,
                                                const std::string& pixelFormat, size_t frameBytes)
{
    const std::filesystem::path raw = file.string() + "." + pixelFormat;
    EXPECT_EQ(run("ffmpeg -v error -y -i " + quoted(file) + " -fps_mode passthrough -vf '" + filter +
                  "' -f rawvideo -pix_fmt " + pixelFormat + " " + quoted(raw)),
              0);
    const std::string bytes = fileBytes(raw);
    std::filesystem::remove(raw);
    std::vector<std::string> frames;
    for (size_t at = 0; at + frameBytes <= bytes.size(); at += frameBytes)
        frames.push_back(bytes.substr(at, frameBytes));
    return frames;
}

// The pictures filtered by `filter` into 8-bit grey: width × height bytes each.
inline std::vector<std::string> decodeGrayFrames(const std::filesystem::path& file, const std::string& filter,
                                                 size_t frameBytes)
{
    return decodeRawFrames(file, filter, "gray", frameBytes);
}

// The pictures as 8-bit RGB, read as BT.709 limited range: width × height × 3 bytes each.
inline std::vector<std::string> decodeRgbFrames(const std::filesystem::path& file, size_t frameBytes)
{
    return decodeRawFrames(file, "scale=in_color_matrix=bt709:in_range=tv", "rgb24", frameBytes);
}

// Seconds to the first sample louder than `threshold`; -1 when none is.
inline double firstLoudSec(const std::vector<int16_t>& pcm, int rate = 44100, int threshold = 1600)
{
    for (size_t i = 0; i < pcm.size(); ++i)
        if (pcm[i] > threshold || pcm[i] < -threshold)
            return static_cast<double>(i) / rate;
    return -1;
}

} // namespace daderuz::test
