// Checks of media files written by the program, through the ffprobe and
// ffmpeg command-line tools (tests only).
#pragma once

#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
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

// Every line of every file in `folder` (a project's log folder), in one text.
inline std::string allLogLines(const std::filesystem::path& folder)
{
    std::string all;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        all += fileBytes(entry.path());
    return all;
}

// The samples of a raw file of 32-bit floats in this machine's byte order
// (as parec writes --format=float32le here); empty when it cannot be read.
inline std::vector<float> rawFloats(const std::filesystem::path& file)
{
    const std::string bytes = fileBytes(file);
    std::vector<float> out(bytes.size() / sizeof(float));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
    return out;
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

// The average colour (R, G, B) of a rectangle of the movie's first picture,
// given in pixels of the `screenWidth` × `screenHeight` screen it recorded
// (the movie may be scaled); empty when the movie has no picture.
inline std::string firstPictureColour(const std::filesystem::path& movie, int x, int y, int w, int h,
                                      int screenWidth = 1920, int screenHeight = 1080)
{
    const auto part = [](int v, int of, const char* side) {
        return std::string(side) + "*" + std::to_string(v) + "/" + std::to_string(of);
    };
    const std::string crop = "crop=" + part(w, screenWidth, "iw") + ":" + part(h, screenHeight, "ih") + ":" +
                             part(x, screenWidth, "iw") + ":" + part(y, screenHeight, "ih");
    const auto frames = decodeRawFrames(movie, crop + ",scale=1:1:flags=area", "rgb24", 3);
    return frames.empty() ? std::string() : frames.front();
}

// The pictures of a movie that decode as it stands on the disk (one still
// being written, or cut by a kill: those of its whole fragments), and the
// time of the last; with `decode` false, the pictures read without decoding
// them (cheaper, for a wait on a movie that grows).
struct PicturesOnDisk {
    long count = 0;
    double lastSec = -1;
};

inline PicturesOnDisk picturesOnDisk(const std::filesystem::path& movie, bool decode = true)
{
    std::string times;
    run("ffprobe -v quiet -select_streams v:0 -show_entries " + std::string(decode ? "frame" : "packet") +
            "=pts_time -of csv=p=0 " + quoted(movie),
        &times);
    PicturesOnDisk pictures;
    std::istringstream lines(times);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line == "N/A")
            continue;
        ++pictures.count;
        pictures.lastSec = std::max(pictures.lastSec, std::stod(line));
    }
    return pictures;
}

// The top-level boxes of an MP4 file's bytes, in order (up to one whose
// size cannot be a box's).
struct Mp4Box {
    std::uintmax_t offset;
    std::string type;
    std::uintmax_t size;
};

inline std::vector<Mp4Box> topLevelBoxes(const std::string& bytes)
{
    std::vector<Mp4Box> boxes;
    for (std::uintmax_t at = 0; at + 8 <= bytes.size();) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
        const std::uintmax_t size = (std::uintmax_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
        boxes.push_back({at, bytes.substr(at + 4, 4), size});
        if (size < 8)
            break;
        at += size;
    }
    return boxes;
}

// The longest stretch of movie time that one fragment of a fragmented movie
// holds, from its first picture to its last: what a kill while it is written
// takes with it at most, besides what the encoder holds.
inline double longestFragmentSec(const std::filesystem::path& movie)
{
    std::vector<std::uintmax_t> fragments;
    for (const Mp4Box& box : topLevelBoxes(fileBytes(movie)))
        if (box.type == "moof")
            fragments.push_back(box.offset);
    std::string packets;
    run("ffprobe -v quiet -select_streams v:0 -show_entries packet=pts_time,pos -of csv=p=0 " + quoted(movie),
        &packets);
    std::vector<std::pair<double, double>> spans(fragments.size(), {1e300, -1e300}); // first, last
    std::istringstream lines(packets);
    for (std::string line; std::getline(lines, line);) {
        const size_t comma = line.find(',');
        if (comma == std::string::npos)
            continue;
        const double sec = std::stod(line.substr(0, comma));
        const auto after = std::upper_bound(fragments.begin(), fragments.end(), std::stoull(line.substr(comma + 1)));
        if (after == fragments.begin())
            continue;
        auto& [first, last] = spans[static_cast<size_t>(after - fragments.begin() - 1)];
        first = std::min(first, sec);
        last = std::max(last, sec);
    }
    double longest = 0;
    for (const auto& [first, last] : spans)
        longest = std::max(longest, last - first);
    return longest;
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
