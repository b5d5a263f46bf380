/*
 * Writes one encoded track as a fragmented MP4 or M4A through libavformat, and later copies such a
 * file into a regular one. Mp4Output::open sets up the muxer with its fragment options and writes
 * the header. write moves each packet from the encoder's time base into the stream's and
 * interleaves it. close writes the trailer only once and, after any failure, trims the file back
 * to whole fragments. rewriteAsRegularFile copies into a hidden sibling and renames it over the
 * original only after the copy has finished, holding each stream's latest packet so that its
 * duration can come from the next one.
 */
#include "platform/ffmpeg/Mp4Output.h"

#include "platform/ffmpeg/Encoding.h"
#include "platform/ffmpeg/Mp4Fragments.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <system_error>
#include <vector>

namespace daderuz::platform::ffmpeg {

namespace {

// "ipod" is libavformat's muxer for M4A files.
const char* muxerName(ContainerKind kind) { return kind == ContainerKind::movie ? "mp4" : "ipod"; }

// Frees the options on every return path, including any that avformat_write_header did not use up.
struct DictionaryOwner {
    AVDictionary* dict = nullptr;
    ~DictionaryOwner() { av_dict_free(&dict); }
};

} // namespace

std::string fileUrl(const std::filesystem::path& file) { return "file:" + file.string(); }

Mp4Output::Mp4Output(OutputContextPtr context, std::filesystem::path file, AVRational encoderTimeBase)
    : m_context(std::move(context)), m_file(std::move(file)), m_encoderTimeBase(encoderTimeBase)
{
}

// Errors from close are dropped here; call close() directly to see them.
Mp4Output::~Mp4Output() { (void)close(); }

base::Result<std::unique_ptr<Mp4Output>> Mp4Output::open(const std::filesystem::path& file, ContainerKind kind,
                                                         const AVCodecContext* encoder)
{
    AVFormatContext* raw = nullptr;
    if (const int err = avformat_alloc_output_context2(&raw, nullptr, muxerName(kind), nullptr); err < 0)
        return std::unexpected(writerError(MediaWriterError::cannotCreateFile,
                                           fmt::format("No {} muxer: {}", muxerName(kind), avErrorText(err))));
    OutputContextPtr context(raw);

    AVStream* stream = avformat_new_stream(context.get(), nullptr);
    if (!stream)
        return std::unexpected(writerError(MediaWriterError::cannotCreateFile, "Cannot add the track"));
    if (const int err = avcodec_parameters_from_context(stream->codecpar, encoder); err < 0)
        return std::unexpected(writerError(MediaWriterError::cannotCreateFile, avErrorText(err)));
    // The muxer may change the stream's time base while writing the header, so write() rescales to
    // stream->time_base rather than assuming the encoder's.
    stream->time_base = encoder->time_base;

    DictionaryOwner options;
    // A fragment every quarter second: a killed process loses no more than
    // that (and what the encoder still holds).
    av_dict_set(&options.dict, "movflags", "empty_moov+default_base_moof", 0);
    av_dict_set_int(&options.dict, "frag_duration", kFragmentMicroseconds, 0);
    if (kind == ContainerKind::movie)
        av_dict_set_int(&options.dict, "video_track_timescale", encoder->time_base.den, 0);
    // Each fragment goes to the kernel as soon as it is complete.
    context->flags |= AVFMT_FLAG_FLUSH_PACKETS;
    context->flush_packets = 1;

    if (const int err = avio_open2(&context->pb, fileUrl(file).c_str(), AVIO_FLAG_WRITE, nullptr, nullptr); err < 0)
        return std::unexpected(writerError(MediaWriterError::cannotCreateFile,
                                           fmt::format("Cannot create {}: {}", file.string(), avErrorText(err))));
    // A failed header leaves a file that is no use, so it is closed and deleted; the context is
    // freed by its owner.
    if (const int err = avformat_write_header(context.get(), &options.dict); err < 0) {
        avio_closep(&context->pb);
        std::error_code ec;
        std::filesystem::remove(file, ec);
        return std::unexpected(writerError(MediaWriterError::cannotCreateFile,
                                           fmt::format("Cannot write the header of {}: {}", file.string(),
                                                       avErrorText(err))));
    }
    // Pushes the header out at once, so the file holds a readable index from the start.
    avio_flush(context->pb);
    return std::unique_ptr<Mp4Output>(new Mp4Output(std::move(context), file, encoder->time_base));
}

base::VoidResult Mp4Output::write(AVPacket* packet)
{
    if (m_closed)
        return std::unexpected(writerError(MediaWriterError::writeFailed, "The file is already closed"));
    AVStream* stream = m_context->streams[0];
    av_packet_rescale_ts(packet, m_encoderTimeBase, stream->time_base);
    packet->stream_index = 0;
    if (const int err = av_interleaved_write_frame(m_context.get(), packet); err < 0) {
        m_writeFailed = true;
        return std::unexpected(writerError(writeErrorCode(err, MediaWriterError::writeFailed),
                                           fmt::format("Cannot write to {}: {}", m_file.string(), avErrorText(err))));
    }
    // A write can be accepted while the I/O layer has already recorded an error, such as a full
    // disk; checking pb->error catches that.
    if (m_context->pb && m_context->pb->error < 0) {
        m_writeFailed = true;
        return std::unexpected(writerError(writeErrorCode(m_context->pb->error, MediaWriterError::writeFailed),
                                           fmt::format("Cannot write to {}: {}", m_file.string(),
                                                       avErrorText(m_context->pb->error))));
    }
    ++m_packets;
    return {};
}

// m_closed is set first, so a second call, including the one from the destructor, succeeds without
// writing a second trailer. A trailer error wins over a close error in what is reported.
base::VoidResult Mp4Output::close()
{
    if (m_closed)
        return {};
    m_closed = true;
    int err = av_write_trailer(m_context.get());
    const int closeErr = avio_closep(&m_context->pb);
    if (err >= 0)
        err = closeErr;
    // After any failure the partial fragment is cut away; the result of the trim is ignored, since
    // the write error is what gets reported.
    if (err < 0 || m_writeFailed)
        (void)trimAfterLastWholeFragment(m_file);
    if (err < 0)
        return std::unexpected(writerError(writeErrorCode(err, MediaWriterError::writeFailed),
                                           fmt::format("Cannot finish {}: {}", m_file.string(), avErrorText(err))));
    return {};
}

namespace {

// Every error says the fragmented source is kept, because rewriteAsRegularFile removes only the
// copy.
base::VoidResult copyPackets(const std::filesystem::path& from, const std::filesystem::path& to, ContainerKind kind)
{
    const auto failed = [&](std::string what, int err) {
        return std::unexpected(writerError(writeErrorCode(err, MediaWriterError::finalizeFailed),
                                           fmt::format("{} ({}): {}; the fragmented file {} is kept", what,
                                                       to.string(), avErrorText(err), from.string())));
    };

    AVFormatContext* rawIn = nullptr;
    if (const int err = avformat_open_input(&rawIn, fileUrl(from).c_str(), nullptr, nullptr); err < 0)
        return failed("Cannot read the fragmented file", err);
    InputContextPtr input(rawIn);

    AVFormatContext* rawOut = nullptr;
    if (const int err = avformat_alloc_output_context2(&rawOut, nullptr, muxerName(kind), nullptr); err < 0)
        return failed("No muxer", err);
    OutputContextPtr output(rawOut);

    DictionaryOwner options;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* in = input->streams[i];
        AVStream* out = avformat_new_stream(output.get(), nullptr);
        if (!out)
            return failed("Cannot add a track", AVERROR(ENOMEM));
        if (const int err = avcodec_parameters_copy(out->codecpar, in->codecpar); err < 0)
            return failed("Cannot copy the track's parameters", err);
        out->time_base = in->time_base;
        // The video track keeps the input's timescale, so packet times copy over without rounding.
        if (in->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            av_dict_set_int(&options.dict, "video_track_timescale", in->time_base.den, 0);
    }
    if (const int err = avio_open2(&output->pb, fileUrl(to).c_str(), AVIO_FLAG_WRITE, nullptr, nullptr); err < 0)
        return failed("Cannot create the regular file", err);
    if (const int err = avformat_write_header(output.get(), &options.dict); err < 0)
        return failed("Cannot write the header", err);

    // The reader gives a fragmented track's last packet no duration (it takes
    // each from the next packet's time), and a packet written without one
    // adds nothing to the track's length: each stream's latest packet is held
    // until the next comes, and the last one lasts to the end of the track
    // the fragments state.
    std::vector<PacketPtr> held(input->nb_streams);
    // A held packet with dts 3000, no duration and a next dts of 3600 gets 600. The last packet,
    // with start_time 0, duration 90000 and dts 87000, gets 3000; the result never goes below 0.
    const auto writeHeld = [&](unsigned index, std::optional<int64_t> nextDts) -> int {
        AVPacket* last = held[index].get();
        if (!last)
            return 0;
        const AVStream* in = input->streams[index];
        if (last->duration <= 0 && nextDts)
            last->duration = *nextDts - last->dts;
        else if (last->duration <= 0 && in->duration != AV_NOPTS_VALUE && last->dts != AV_NOPTS_VALUE)
            // Counted from its decoding time, as the track's length is.
            last->duration = std::max<int64_t>(
                0, (in->start_time != AV_NOPTS_VALUE ? in->start_time : 0) + in->duration - last->dts);
        av_packet_rescale_ts(last, in->time_base, output->streams[index]->time_base);
        const int err = av_interleaved_write_frame(output.get(), last);
        // The write takes the packet's data, and the reset frees the emptied packet, leaving this
        // stream with nothing held.
        held[index].reset();
        return err;
    };
    for (;;) {
        PacketPtr packet(av_packet_alloc());
        if (!packet)
            return failed("Cannot read a packet", AVERROR(ENOMEM));
        const int readErr = av_read_frame(input.get(), packet.get());
        if (readErr == AVERROR_EOF)
            break;
        if (readErr < 0)
            return failed("Cannot read a packet", readErr);
        const auto index = static_cast<unsigned>(packet->stream_index);
        // The previous packet of this stream is written with the new packet's dts before the new
        // one takes its place.
        if (const int err = writeHeld(index, packet->dts); err < 0)
            return failed("Cannot write a packet", err);
        held[index] = std::move(packet);
    }
    // After the input ends, each stream's last held packet is written with no next time, so its
    // duration comes from the track's length.
    for (unsigned i = 0; i < input->nb_streams; ++i)
        if (const int err = writeHeld(i, std::nullopt); err < 0)
            return failed("Cannot write a packet", err);
    if (const int err = av_write_trailer(output.get()); err < 0)
        return failed("Cannot write the index", err);
    if (const int err = avio_closep(&output->pb); err < 0)
        return failed("Cannot close the regular file", err);
    return {};
}

} // namespace

base::VoidResult rewriteAsRegularFile(const std::filesystem::path& file, ContainerKind kind)
{
    // The hidden copy sits in the same folder, so the final rename stays within one filesystem.
    const std::filesystem::path temp = file.parent_path() / ("." + file.filename().string() + ".finishing");
    std::error_code ec;
    // Removes a copy left over from an earlier attempt.
    std::filesystem::remove(temp, ec);
    if (auto copied = copyPackets(file, temp, kind); !copied) {
        std::filesystem::remove(temp, ec);
        return copied;
    }
    // The rename replaces the fragmented file only now that the regular one
    // is complete.
    std::filesystem::rename(temp, file, ec);
    if (ec) {
        const std::string reason = ec.message();
        // If the rename fails, the copy is removed and the fragmented file stays in place.
        std::filesystem::remove(temp, ec);
        return std::unexpected(writerError(MediaWriterError::finalizeFailed,
                                           fmt::format("Cannot replace {}: {}; the fragmented file is kept",
                                                       file.string(), reason)));
    }
    return {};
}

} // namespace daderuz::platform::ffmpeg
