/*
 * Opens a media file with libavformat, reads its stream information and reports the duration,
 * whether audio and video are present, and the size and frame rate of the first video stream that
 * is not cover art. Each FFmpeg failure becomes a base::Error in MediaProbe's domain, carrying
 * what failed, the file and the code's text.
 */
#include "platform/ffmpeg/FfmpegMediaProbe.h"

#include "platform/ffmpeg/FfmpegHandles.h"

#include <fmt/format.h>

#include <memory>

namespace daderuz::platform {

std::shared_ptr<MediaProbe> MediaProbe::create() { return std::make_shared<ffmpeg::FfmpegMediaProbe>(); }

namespace ffmpeg {

namespace {

base::Error avError(int err, std::string_view what, const std::filesystem::path& file)
{
    return base::Error{MediaProbe::kDomain, err, fmt::format("{} {}: {}", what, file.string(), avErrorText(err))};
}

// A rate with a zero or negative part counts as 0 instead of being divided; FFmpeg gives 0/1 for
// an unknown rate.
double rate(AVRational r) { return r.num > 0 && r.den > 0 ? av_q2d(r) : 0.0; }

// The average rate when the container gives one, else the stream's base rate.
double frameRate(const AVStream& stream)
{
    const double average = rate(stream.avg_frame_rate);
    return average > 0 ? average : rate(stream.r_frame_rate);
}

} // namespace

base::Result<MediaInfo> FfmpegMediaProbe::probe(const std::filesystem::path& file) const
{
    AVFormatContext* raw = nullptr;
    if (const int err = avformat_open_input(&raw, file.c_str(), nullptr, nullptr); err < 0)
        return std::unexpected(avError(err, "Cannot open media file", file));
    // Owned from here on, so each later return closes the input.
    InputContextPtr input(raw);
    if (const int err = avformat_find_stream_info(input.get(), nullptr); err < 0)
        return std::unexpected(avError(err, "Cannot read the streams of", file));

    MediaInfo info;
    // The container's duration is in AV_TIME_BASE units, so 90500000 gives 90.5 s; an unknown or
    // zero duration leaves durationSec untouched.
    if (input->duration != AV_NOPTS_VALUE && input->duration > 0)
        info.durationSec = static_cast<double>(input->duration) / AV_TIME_BASE;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVCodecParameters* par = input->streams[i]->codecpar;
        // Cover art does not set hasVideo, so a real video stream after it is still taken.
        if (par->codec_type == AVMEDIA_TYPE_VIDEO && !info.hasVideo) {
            if (input->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC)
                continue; // cover art is not a video track
            info.hasVideo = true;
            info.videoWidth = par->width;
            info.videoHeight = par->height;
            info.videoFrameRate = frameRate(*input->streams[i]);
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
            info.hasAudio = true;
        }
    }
    return info;
}

} // namespace ffmpeg
} // namespace daderuz::platform
