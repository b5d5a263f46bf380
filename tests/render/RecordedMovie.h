// A screen movie as the recorder writes it, through the real movie writer:
// pictures at the stamps a capture gives (off the 1/60 s frame grid), each
// painted by the caller, the track ended at a given time.
#pragma once

#include "platform/MediaWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <vector>

namespace daderuz::test {

inline constexpr int64_t kRecordedNs = 1'000'000'000;

// Stamps every 16.9 ms from 2.1 ms on after a first one at 0, before
// `endNs`: a read a little longer than a frame, so the stamps pass through
// every phase of the 1/60 s ticks.
inline std::vector<int64_t> offGridStamps(int64_t endNs)
{
    std::vector<int64_t> stamps;
    for (int64_t k = 0, ns = 0; ns < endNs; ++k, ns = k * 16'900'000 + 2'100'000)
        stamps.push_back(ns);
    return stamps;
}

// Writes `file` at 60 fps; `paint(k, pixels)` fills picture k's B,G,R,X
// pixels (width x height, rows packed). True when the movie is complete.
inline bool writeRecordedMovie(const std::filesystem::path& file, int width, int height,
                               const std::vector<int64_t>& stampsNs, int64_t endNs,
                               const std::function<void(std::size_t, std::vector<uint8_t>&)>& paint)
{
    using platform::MediaWriter;
    platform::VideoWriterSettings settings;
    settings.width = width;
    settings.height = height;
    settings.averageBitRate = platform::screenBitRate(platform::VideoCodec::h264, 1.0, 60, width, height);
    settings.overflow = base::OverflowPolicy::block;
    auto made = MediaWriter::makeMovieWriter(file, settings);
    EXPECT_TRUE(made) << made.error().describe();
    if (!made)
        return false;
    MediaWriter& writer = **made;
    bool ok = writer.startWriting().has_value() && writer.startSession(base::MediaTime::make(0, kRecordedNs)).has_value();
    for (std::size_t k = 0; ok && k < stampsNs.size(); ++k) {
        auto pixels = std::make_shared<std::vector<uint8_t>>(static_cast<std::size_t>(width) * height * 4);
        paint(k, *pixels);
        platform::VideoSample sample;
        sample.width = width;
        sample.height = height;
        sample.bytesPerRow = width * 4;
        sample.data = pixels->data();
        sample.owner = pixels;
        sample.presentationTime = base::MediaTime::make(stampsNs[k], kRecordedNs);
        ok = writer.appendVideo(sample).has_value();
    }
    writer.endSession(base::MediaTime::make(endNs, kRecordedNs));
    std::promise<base::VoidResult> done;
    writer.finishWriting([&](const base::VoidResult& outcome) { done.set_value(outcome); });
    const auto outcome = done.get_future().get();
    EXPECT_TRUE(outcome) << outcome.error().describe();
    return ok && outcome.has_value();
}

} // namespace daderuz::test
