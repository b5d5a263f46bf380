/*
 * Writes an H.264 video track, and optionally an AAC track, into an MPEG-4 file through the "ipod"
 * muxer. create validates the settings and encoder availability before constructing the writer.
 * startWriting opens the encoders, preallocates a pool of YUV frames, writes the header and starts
 * the encode thread run. appendPicture converts RGBA to YUV on the caller's thread into a pool
 * frame and queues it. appendRepeatedPicture queues an entry that re-sends the last frame with a
 * new time. The encode thread feeds the queue to the encoder; appendAudio encodes on the caller's
 * thread under m_audioMutex, and writePacket serializes both under m_muxMutex. m_mutex guards the
 * queue, pool, indices and error, and m_wake wakes both sides. Status moves from unknown to
 * writing and then to completed, failed or cancelled. Any outcome but completed removes the file.
 */
#include "platform/ffmpeg/FfmpegExportWriter.h"

#include "platform/ffmpeg/Encoding.h"
#include "platform/ffmpeg/Mp4Output.h"
#include "platform/ffmpeg/RgbToYuv.h"

#include <fmt/format.h>

#include <pthread.h>

#include <cmath>

namespace daderuz::platform {

using ffmpeg::writerError;

// Rounds down to an even whole number. NaN, negatives and sizes above kMaxExportSide give 0. For
// example, 1081.7 truncates to 1081, and clearing bit 0 gives 1080.
int evenExportSide(double pixels)
{
    if (!(pixels >= 0) || pixels > kMaxExportSide)
        return 0;
    return static_cast<int>(std::trunc(pixels)) & ~1;
}

base::Result<std::unique_ptr<ExportMovieWriter>>
ExportMovieWriter::create(const std::filesystem::path& file, const ExportVideoSettings& v,
                          const std::optional<ExportAudioSettings>& audio)
{
    // A side passes only if it is already an even integer of at least 2. For example, 1920 passes,
    // while 1081 maps to 1080 and is rejected.
    const bool sizeOk = v.width >= 2 && v.height >= 2 && evenExportSide(v.width) == v.width &&
                        evenExportSide(v.height) == v.height;
    // Capping the rate at kTimeScale keeps each picture at least one 1/kTimeScale tick after the
    // one before, since picture times are index × kTimeScale / frameRate.
    if (!sizeOk || !std::isfinite(v.frameRate) || !(v.frameRate > 0) || v.frameRate > kTimeScale ||
        v.averageBitRate < 1 || v.poolFrames < 1 || v.threads < 0 || v.preset.empty())
        return std::unexpected(writerError(MediaWriterError::invalidSettings,
                                           fmt::format("Invalid export settings: {}x{} at {} fps, {} bit/s",
                                                       v.width, v.height, v.frameRate, v.averageBitRate)));
    if (audio && (audio->sampleRate < 8000 || audio->sampleRate > 192000 || audio->channelCount < 1 ||
                  audio->channelCount > 8 || audio->bitRate < 1))
        return std::unexpected(writerError(MediaWriterError::invalidSettings,
                                           fmt::format("Invalid audio settings: {} Hz, {} channels, {} bit/s",
                                                       audio->sampleRate, audio->channelCount, audio->bitRate)));
    // Encoders are checked before the target file is looked at or created.
    if (!avcodec_find_encoder_by_name("libx264"))
        return std::unexpected(writerError(MediaWriterError::encoderUnavailable, "The encoder libx264 is not available"));
    if (audio && !avcodec_find_encoder(AV_CODEC_ID_AAC))
        return std::unexpected(writerError(MediaWriterError::encoderUnavailable, "No AAC encoder is available"));
    if (auto target = ffmpeg::checkNewFile(file); !target)
        return std::unexpected(target.error());
    return std::make_unique<ffmpeg::FfmpegExportWriter>(file, v, audio);
}

namespace ffmpeg {

namespace {

} // namespace

// Only stores the settings. Nothing is opened until startWriting.
FfmpegExportWriter::FfmpegExportWriter(std::filesystem::path file, const ExportVideoSettings& video,
                                       const std::optional<ExportAudioSettings>& audio)
    : m_path(std::move(file)), m_video(video), m_audioSettings(audio), m_videoPacket(av_packet_alloc())
{
    quietFfmpegLog();
}

// A writer dropped mid-export is cancelled first. The thread is always joined before the file is
// removed. removeFile acts only once, so a second call after cancelWriting does nothing.
FfmpegExportWriter::~FfmpegExportWriter()
{
    if (m_status.load() == Status::writing)
        cancelWriting();
    stopThread();
    if (m_status.load() != Status::completed)
        removeFile();
}

std::optional<base::Error> FfmpegExportWriter::error() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

// Reads m_error without locking; every caller holds m_mutex. Without a stored error, it reports
// that the movie is not being written.
base::VoidResult FfmpegExportWriter::failure() const
{
    if (m_error)
        return std::unexpected(*m_error);
    return std::unexpected(writerError(MediaWriterError::notWriting, "The movie is not being written"));
}

// The first error is kept and later ones are dropped. Status turns failed under the lock, and then
// every waiter is woken so it sees the writer is no longer writing.
void FfmpegExportWriter::fail(const base::Error& error)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_error)
            m_error = error;
        m_status.store(Status::failed);
    }
    m_wake.notify_all();
}

// Video timestamps count ticks of 1/kTimeScale. The frame rate becomes a fraction whose numerator
// and denominator are at most 100000.
base::VoidResult FfmpegExportWriter::openEncoders()
{
    VideoEncoderSetup setup;
    setup.width = m_video.width;
    setup.height = m_video.height;
    setup.timeBase = AVRational{1, kTimeScale};
    setup.frameRate = av_d2q(m_video.frameRate, 100000);
    setup.bitRate = m_video.averageBitRate;
    setup.threads = m_video.threads;
    setup.preset = m_video.preset;
    setup.globalHeader = true; // the MPEG-4 file keeps the parameter sets in its index
    setup.options.emplace_back("profile", "high");
    auto context = openVideoEncoder(setup);
    if (!context)
        return std::unexpected(context.error());
    m_videoCodec = std::move(*context);

    if (m_audioSettings) {
        AudioWriterSettings settings;
        settings.sampleRate = m_audioSettings->sampleRate;
        settings.channelCount = m_audioSettings->channelCount;
        settings.bitRate = m_audioSettings->bitRate;
        auto audio = AudioTrackEncoder::open(settings, true);
        if (!audio)
            return std::unexpected(audio.error());
        m_audio = std::move(*audio);
    }

    // One more than may wait for the encoder: the encoder keeps the last one.
    for (int i = 0; i <= m_video.poolFrames; ++i) {
        FramePtr frame(av_frame_alloc());
        if (!frame)
            return std::unexpected(writerError(MediaWriterError::encodingFailed, "Out of memory"));
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = m_video.width;
        frame->height = m_video.height;
        tagBt709Limited(frame.get());
        // Buffers are allocated up front, so appendPicture never allocates picture memory.
        if (const int allocErr = av_frame_get_buffer(frame.get(), 0); allocErr < 0)
            return std::unexpected(writerError(MediaWriterError::encodingFailed, avErrorText(allocErr)));
        m_pool.push_back(std::move(frame));
    }
    return {};
}

// Runs under m_muxMutex. Video is added first, so it is stream 0, and audio stream 1; writePacket
// relies on these indices. The video track's timescale is asked to equal kTimeScale, matching the
// encoder's time base.
base::VoidResult FfmpegExportWriter::openFile()
{
    AVFormatContext* raw = nullptr;
    // "ipod": the M4V kind of MPEG-4 file (major brand "M4V ").
    if (const int err = avformat_alloc_output_context2(&raw, nullptr, "ipod", nullptr); err < 0)
        return std::unexpected(writerError(MediaWriterError::cannotCreateFile,
                                           fmt::format("No ipod muxer: {}", avErrorText(err))));
    OutputContextPtr output(raw);
    AVStream* video = avformat_new_stream(output.get(), nullptr);
    if (!video || avcodec_parameters_from_context(video->codecpar, m_videoCodec.get()) < 0)
        return std::unexpected(writerError(MediaWriterError::cannotCreateFile, "Cannot add the video track"));
    video->time_base = m_videoCodec->time_base;
    video->avg_frame_rate = m_videoCodec->framerate;
    if (m_audio) {
        AVStream* sound = avformat_new_stream(output.get(), nullptr);
        if (!sound || avcodec_parameters_from_context(sound->codecpar, m_audio->codecContext()) < 0)
            return std::unexpected(writerError(MediaWriterError::cannotCreateFile, "Cannot add the audio track"));
        sound->time_base = m_audio->codecContext()->time_base;
    }
    AVDictionary* options = nullptr;
    av_dict_set_int(&options, "video_track_timescale", kTimeScale, 0);
    int err = avio_open2(&output->pb, fileUrl(m_path).c_str(), AVIO_FLAG_WRITE, nullptr, nullptr);
    if (err >= 0) {
        // Set as soon as the file exists, so a failed header still lets removeFile delete the
        // partial file.
        m_fileCreated = true;
        err = avformat_write_header(output.get(), &options);
    }
    av_dict_free(&options);
    if (err < 0) {
        m_output = std::move(output); // closed and removed by the caller's failure path
        return std::unexpected(writerError(MediaWriterError::cannotCreateFile,
                                           fmt::format("Cannot create {}: {}", m_path.string(), avErrorText(err))));
    }
    m_output = std::move(output);
    m_headerWritten = true;
    return {};
}

// Allowed once, from unknown status only. On any open failure, the output is dropped under the mux
// lock, the writer turns failed and a partial file is removed. The thread starts only after status
// is writing, so run sees it writing.
base::VoidResult FfmpegExportWriter::startWriting()
{
    Status expected = Status::unknown;
    if (m_status.load() != Status::unknown)
        return std::unexpected(writerError(MediaWriterError::notWriting,
                                           fmt::format("The movie writer is in the wrong status: {}",
                                                       static_cast<int>(m_status.load()))));
    auto opened = openEncoders();
    if (opened) {
        std::lock_guard lock(m_muxMutex);
        opened = openFile();
    }
    if (!opened) {
        {
            std::lock_guard lock(m_muxMutex);
            m_output.reset();
        }
        fail(opened.error());
        removeFile();
        return opened;
    }
    // Compare-exchange catches two starts racing past the earlier check.
    if (!m_status.compare_exchange_strong(expected, Status::writing))
        return std::unexpected(writerError(MediaWriterError::notWriting, "The movie writer was started twice"));
    m_thread = std::thread([this] { run(); });
    return {};
}

// Caller holds m_mutex. Ready needs a free pool frame and fewer than poolFrames entries queued.
bool FfmpegExportWriter::videoReadyLocked() const
{
    return !m_pool.empty() && m_queue.size() < static_cast<size_t>(m_video.poolFrames);
}

bool FfmpegExportWriter::isReadyForMoreVideo() const
{
    std::lock_guard lock(m_mutex);
    return m_status.load() == Status::writing && !m_videoFinished && videoReadyLocked();
}

// Blocks until a picture can be appended or writing can no longer take one. The return says which.
bool FfmpegExportWriter::waitUntilReadyForMoreVideo()
{
    std::unique_lock lock(m_mutex);
    m_wake.wait(lock, [&] { return m_status.load() != Status::writing || m_videoFinished || videoReadyLocked(); });
    return m_status.load() == Status::writing && !m_videoFinished && videoReadyLocked();
}

// Caller holds m_mutex. Pictures must arrive in index order starting at 0.
base::VoidResult FfmpegExportWriter::checkDue(int64_t index) const
{
    if (m_status.load() != Status::writing)
        return failure();
    if (m_videoFinished)
        return std::unexpected(writerError(MediaWriterError::inputFinished, "The video is already finished"));
    if (index != m_nextIndex)
        return std::unexpected(writerError(MediaWriterError::invalidSample,
                                           fmt::format("Picture {} given where picture {} is due", index, m_nextIndex)));
    return {};
}

// Caller holds m_mutex. For example, queuing picture 59 at 30 fps makes m_nextIndex 60 and
// m_videoEndSec 2.0.
void FfmpegExportWriter::queueLocked(Queued item)
{
    m_queue.push_back(std::move(item));
    ++m_nextIndex;
    m_videoEndSec = static_cast<double>(m_nextIndex) / m_video.frameRate;
}

// Needs an earlier real picture to repeat. It waits only for queue space, not for a pool frame,
// because the entry carries no frame.
base::VoidResult FfmpegExportWriter::appendRepeatedPicture(int64_t index)
{
    base::VoidResult due;
    {
        std::unique_lock lock(m_mutex);
        due = checkDue(index);
        if (due && !m_anyPicture)
            due = std::unexpected(writerError(MediaWriterError::invalidSample,
                                              fmt::format("Picture {} repeats a picture never given", index)));
        if (due) {
            m_wake.wait(lock, [&] {
                return m_status.load() != Status::writing ||
                       m_queue.size() < static_cast<size_t>(m_video.poolFrames);
            });
            if (m_status.load() != Status::writing)
                return failure();
            // For example, index 45 at 30 fps is at 1.5 s, which is 1.5 × kTimeScale ticks.
            queueLocked(Queued{nullptr, std::llround(static_cast<double>(index) * kTimeScale / m_video.frameRate)});
        }
    }
    // Only a wrong index fails the whole export. A closed or finished writer just returns its
    // error.
    if (!due) {
        if (due.error().code == static_cast<int>(MediaWriterError::invalidSample))
            fail(due.error());
        return due;
    }
    m_wake.notify_all();
    return {};
}

// A wrong index or a picture that does not fit fails the whole export. The RGBA rows need at least
// 4 bytes a pixel. The pool wait and the queueing take m_mutex, but the colour conversion runs
// outside it.
base::VoidResult FfmpegExportWriter::appendPicture(const RgbaPicture& picture, int64_t index)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_status.load() != Status::writing)
            return failure();
        if (m_videoFinished)
            return std::unexpected(writerError(MediaWriterError::inputFinished, "The video is already finished"));
    }
    const auto refuse = [&](std::string why) {
        const base::Error error = writerError(MediaWriterError::invalidSample, std::move(why));
        fail(error);
        return std::unexpected(error);
    };
    int64_t due = 0;
    {
        std::lock_guard lock(m_mutex);
        due = m_nextIndex;
    }
    if (index != due)
        return refuse(fmt::format("Picture {} given where picture {} is due", index, due));
    if (picture.width != m_video.width || picture.height != m_video.height || !picture.data ||
        picture.bytesPerRow < picture.width * 4)
        return refuse(fmt::format("A {}x{} picture ({} bytes a row) does not fit a {}x{} movie", picture.width,
                                  picture.height, picture.bytesPerRow, m_video.width, m_video.height));

    FramePtr frame;
    {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [&] { return m_status.load() != Status::writing || !m_pool.empty(); });
        if (m_status.load() != Status::writing)
            return failure();
        // The frame leaves the pool here, so every path below must queue it or give it back.
        frame = std::move(m_pool.back());
        m_pool.pop_back();
    }
    const auto giveBack = [&] {
        std::lock_guard lock(m_mutex);
        m_pool.push_back(std::move(frame));
    };
    // One pass over the picture, on this thread; read during this call only.
    if (const int err = av_frame_make_writable(frame.get()); err < 0) {
        giveBack();
        const base::Error error = writerError(MediaWriterError::encodingFailed,
                                              fmt::format("Cannot convert picture {}: {}", index, avErrorText(err)));
        fail(error);
        return std::unexpected(error);
    }
    // The BGRA flag picks the byte order of the source pixels.
    rgbToYuv420(picture.data, picture.bytesPerRow, picture.format == PictureFormat::bgra, picture.width,
                picture.height,
                YuvPlanes{frame->data[0], frame->linesize[0], frame->data[1], frame->linesize[1], frame->data[2],
                          frame->linesize[2]},
                0, picture.height / 2);
    frame->pts = std::llround(static_cast<double>(index) * kTimeScale / m_video.frameRate);
    // NONE leaves the choice of picture type to the encoder.
    frame->pict_type = AV_PICTURE_TYPE_NONE;
    {
        std::lock_guard lock(m_mutex);
        const int64_t pts = frame->pts;
        queueLocked(Queued{std::move(frame), pts});
        m_anyPicture = true;
    }
    m_wake.notify_all();
    return {};
}

// Serialized because the encode thread writes video while an audio caller writes audio. Timestamps
// are rescaled from the encoder's time base to the stream's. An error recorded on the I/O context
// is reported even when the write call itself succeeded.
base::VoidResult FfmpegExportWriter::writePacket(AVPacket* packet, int streamIndex, AVRational encoderTimeBase)
{
    std::lock_guard lock(m_muxMutex);
    if (!m_output || !m_headerWritten || !m_output->pb)
        return std::unexpected(writerError(MediaWriterError::writeFailed, "The movie file is closed"));
    AVStream* stream = m_output->streams[streamIndex];
    av_packet_rescale_ts(packet, encoderTimeBase, stream->time_base);
    packet->stream_index = streamIndex;
    int err = av_interleaved_write_frame(m_output.get(), packet);
    if (err >= 0 && m_output->pb && m_output->pb->error < 0)
        err = m_output->pb->error;
    if (err < 0)
        return std::unexpected(writerError(MediaWriterError::writeFailed,
                                           fmt::format("Cannot write to {}: {}", m_path.string(), avErrorText(err))));
    return {};
}

// Ends only when a stop was asked and the queue is empty, so every queued picture is handled
// first. After a failure, entries are still taken but not encoded, so pool frames still come back.
void FfmpegExportWriter::run()
{
    ::pthread_setname_np(::pthread_self(), "ExportEncode");
    // Video packets go to stream 0, timed in the video encoder's time base.
    const auto sink = [this](AVPacket* packet) { return writePacket(packet, 0, m_videoCodec->time_base); };
    for (;;) {
        Queued item;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_stopEncoding || !m_queue.empty(); });
            if (m_queue.empty())
                break;
            item = std::move(m_queue.front());
            m_queue.pop_front();
        }
        if (item.frame) {
            // The frame before goes back to the pool; this one is kept for repeats.
            std::lock_guard lock(m_mutex);
            if (m_lastSent)
                m_pool.push_back(std::move(m_lastSent));
            m_lastSent = std::move(item.frame);
        } else if (m_lastSent) {
            // A repeat sends the kept frame again with the new time.
            m_lastSent->pts = item.pts;
            m_lastSent->pict_type = AV_PICTURE_TYPE_NONE;
        }
        if (m_status.load() == Status::writing && m_lastSent) {
            if (auto sent = encodeFrame(m_videoCodec.get(), m_videoPacket.get(), m_lastSent.get(), sink); !sent)
                fail(sent.error());
            else
                m_encoded.fetch_add(1);
        }
        // Wakes producers waiting for queue space or a pool frame.
        m_wake.notify_all();
    }
    {
        std::lock_guard lock(m_mutex);
        if (m_lastSent)
            m_pool.push_back(std::move(m_lastSent));
    }
    // Sending no frame drains the encoder of its delayed packets, unless the export already failed
    // or was cancelled.
    if (m_status.load() == Status::writing) {
        if (auto drained = encodeFrame(m_videoCodec.get(), m_videoPacket.get(), nullptr, sink); !drained)
            fail(drained.error());
    }
}

bool FfmpegExportWriter::audioReadyLocked() const
{
    constexpr double kAudioLeadSec = 1.0;
    // Audio may run up to one second past the queued video. For example, with video ending at 2.0
    // s, audio ending at 3.0 s may go on but 3.1 s waits. Once the video is finished, audio is
    // always ready.
    return m_videoFinished || m_audioEndSec <= m_videoEndSec + kAudioLeadSec;
}

bool FfmpegExportWriter::isReadyForMoreAudio() const
{
    std::lock_guard lock(m_mutex);
    return m_status.load() == Status::writing && m_audio && !m_audioFinished && audioReadyLocked();
}

bool FfmpegExportWriter::waitUntilReadyForMoreAudio()
{
    std::unique_lock lock(m_mutex);
    m_wake.wait(lock, [&] { return m_status.load() != Status::writing || m_audioFinished || audioReadyLocked(); });
    return m_status.load() == Status::writing && m_audio && !m_audioFinished;
}

// Samples are copied, then encoded on this thread; the packets go to stream 1. Once the video is
// finished, its end is passed as the cut for this chunk. A failed encode fails the whole export,
// while a bad buffer only returns an error.
base::VoidResult FfmpegExportWriter::appendAudio(const AudioSample& sample)
{
    std::optional<base::MediaTime> end;
    {
        std::lock_guard lock(m_mutex);
        if (m_status.load() != Status::writing)
            return failure();
        if (!m_audioSettings)
            return std::unexpected(writerError(MediaWriterError::wrongMediaType, "The movie has no audio track"));
        if (m_audioFinished)
            return std::unexpected(writerError(MediaWriterError::inputFinished, "The audio is already finished"));
        if (m_videoFinished)
            end = base::MediaTime::fromSeconds(m_videoEndSec, m_audioSettings->sampleRate);
    }
    if (!sample.samples || sample.frameCount < 1 || sample.sampleRate < 1 || sample.channelCount < 1 ||
        !sample.presentationTime.isValid())
        return std::unexpected(writerError(MediaWriterError::invalidSample, "An empty or untimed audio buffer"));
    AudioChunk chunk;
    chunk.sampleRate = sample.sampleRate;
    chunk.channelCount = sample.channelCount;
    chunk.samples.assign(sample.samples,
                         sample.samples + static_cast<size_t>(sample.frameCount) * static_cast<size_t>(sample.channelCount));
    base::VoidResult encoded;
    {
        std::lock_guard lock(m_audioMutex);
        const AVRational tb = m_audio->codecContext()->time_base;
        encoded = m_audio->encode(chunk, sample.presentationTime, end,
                                  [&](AVPacket* packet) { return writePacket(packet, 1, tb); });
    }
    if (!encoded) {
        fail(encoded.error());
        return encoded;
    }
    {
        std::lock_guard lock(m_mutex);
        // For example, a 1024-frame buffer at 2.0 s and 48000 Hz ends at about 2.0213 s.
        m_audioEndSec = std::max(m_audioEndSec, sample.presentationTime.seconds() +
                                                    static_cast<double>(sample.frameCount) / sample.sampleRate);
    }
    return {};
}

// Wakes producers so that video waits end and audio stops waiting on the video.
void FfmpegExportWriter::markVideoFinished()
{
    {
        std::lock_guard lock(m_mutex);
        m_videoFinished = true;
    }
    m_wake.notify_all();
}

void FfmpegExportWriter::markAudioFinished()
{
    {
        std::lock_guard lock(m_mutex);
        m_audioFinished = true;
    }
    m_wake.notify_all();
}

// A second call finds the thread no longer joinable and only sets the flag again.
void FfmpegExportWriter::stopThread()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopEncoding = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

// Acts once only. The I/O context is closed first. The file is deleted only if this writer created
// it, and a failed delete is ignored.
void FfmpegExportWriter::removeFile()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_fileRemoved)
            return;
        m_fileRemoved = true;
    }
    std::lock_guard mux(m_muxMutex);
    if (m_output && m_output->pb)
        avio_closep(&m_output->pb);
    if (!m_fileCreated)
        return; // nothing of ours was created
    std::error_code ec;
    std::filesystem::remove(m_path, ec);
}

// A writer that is not writing only stops the thread, removes the file and returns its error.
// Otherwise it runs in order: close the video input, let the thread drain the encoder, finish the
// audio, then write the trailer and close the file. Any failure on the way leaves status failed,
// so the final compare-exchange misses and the file is removed.
base::VoidResult FfmpegExportWriter::finishWriting()
{
    if (m_status.load() != Status::writing) {
        stopThread();
        removeFile();
        std::lock_guard lock(m_mutex);
        return failure();
    }
    markVideoFinished();
    stopThread(); // the encode thread drains the encoder before it ends
    double videoEnd = 0;
    double audioEnd = 0;
    int64_t pictures = 0;
    {
        std::lock_guard lock(m_mutex);
        videoEnd = m_videoEndSec;
        audioEnd = m_audioEndSec;
        pictures = m_nextIndex;
    }
    if (pictures == 0)
        fail(writerError(MediaWriterError::noMediaWritten, "No picture was written"));
    if (m_audio && m_status.load() == Status::writing) {
        std::lock_guard lock(m_audioMutex);
        const AVRational tb = m_audio->codecContext()->time_base;
        // Sound past the last picture is cut; sound that ended earlier stays as long as it was.
        std::optional<base::MediaTime> end;
        if (audioEnd > videoEnd)
            end = base::MediaTime::fromSeconds(videoEnd, m_audioSettings->sampleRate);
        auto finished = m_audio->finish(end, [&](AVPacket* packet) { return writePacket(packet, 1, tb); });
        if (!finished)
            fail(finished.error());
    }
    if (m_status.load() == Status::writing) {
        std::lock_guard lock(m_muxMutex);
        // With no I/O context the trailer cannot be written, which is reported as an I/O error.
        int err = m_output->pb ? av_write_trailer(m_output.get()) : AVERROR(EIO);
        if (err >= 0 && m_output->pb && m_output->pb->error < 0)
            err = m_output->pb->error;
        const int closeErr = avio_closep(&m_output->pb);
        // A close error counts only if the trailer was written without one.
        if (err >= 0)
            err = closeErr;
        if (err < 0)
            fail(writerError(MediaWriterError::writeFailed,
                             fmt::format("Cannot finish {}: {}", m_path.string(), avErrorText(err))));
    }
    Status writing = Status::writing;
    if (m_status.compare_exchange_strong(writing, Status::completed))
        return {};
    removeFile();
    std::lock_guard lock(m_mutex);
    return failure();
}

// Only a writing export turns cancelled, and it records a cancel error unless one is already kept.
// The thread is always stopped and the file removed.
void FfmpegExportWriter::cancelWriting()
{
    Status writing = Status::writing;
    if (m_status.compare_exchange_strong(writing, Status::cancelled)) {
        std::lock_guard lock(m_mutex);
        if (!m_error)
            m_error = writerError(MediaWriterError::notWriting, "The export was cancelled");
    }
    m_wake.notify_all();
    stopThread();
    removeFile();
}

} // namespace ffmpeg
} // namespace daderuz::platform
