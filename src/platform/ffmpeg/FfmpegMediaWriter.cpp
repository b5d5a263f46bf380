/*
 * Validates settings and builds a writer that encodes either a video-only movie or an audio file,
 * then runs it on its own threads. Appends are checked against the session window under m_mutex
 * and pushed into a bounded queue outside it. For a movie, a conversion thread turns queued
 * pictures into frames for a second, blocking queue, and the writer thread encodes those frames,
 * or the audio chunks, and hands the packets to the output. Calls go factory, startWriting,
 * startSession, appends, then finishWriting. Its completion runs on the writer thread once the
 * file is closed and rewritten; any failure closes the queues and keeps the first error.
 */
#include "platform/ffmpeg/FfmpegMediaWriter.h"

#include "base/DispatchQueue.h"

#include "platform/ffmpeg/Encoding.h"

#include <fmt/format.h>

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace daderuz::platform {

using ffmpeg::checkNewFile;
using ffmpeg::writerError;

// Only the exact string "h265" selects HEVC; any other value, an empty one included, gives H.264.
VideoCodec videoCodecForEncoderSetting(std::string_view encoder)
{
    return encoder == "h265" ? VideoCodec::hevc : VideoCodec::h264;
}

// Bits per second from quality, codec and pixel rate; a quality below 1 counts as 1, and HEVC uses
// the factor 0.5 instead of 0.9. For H.264 at quality 1, 30 fps and 1920x1080: 1 * 0.9 * 30 *
// 2073600 = 55987200 bit/s.
double screenBitRate(VideoCodec codec, double quality, int frameRate, int width, int height)
{
    const double factor = codec == VideoCodec::hevc ? 0.5 : 0.9;
    return std::max(1.0, quality) * factor *
           (static_cast<double>(frameRate) * (static_cast<double>(height) * static_cast<double>(width)));
}

base::Result<std::unique_ptr<MediaWriter>> MediaWriter::makeMovieWriter(const std::filesystem::path& file,
                                                                        const VideoWriterSettings& s)
{
    // Every setting is checked up front so the writer can rely on it; the encoder and the target
    // file are checked next, and the writer is only built here, not started.
    constexpr int kMaxSize = 16384;
    // Writing !(x > 0) also rejects a NaN key-frame interval, which a plain x <= 0 would let
    // through.
    if (s.width < 1 || s.height < 1 || s.width > kMaxSize || s.height > kMaxSize || s.expectedFrameRate < 1 ||
        s.expectedFrameRate > 1000 || !std::isfinite(s.averageBitRate) || s.averageBitRate < 1 ||
        !(s.maxKeyFrameIntervalSec > 0) || s.queueCapacity < 1 || s.scaleThreads < 0)
        return std::unexpected(writerError(
            MediaWriterError::invalidSettings,
            fmt::format("Invalid movie settings: {}x{} at {} fps, {} bit/s", s.width, s.height, s.expectedFrameRate,
                        s.averageBitRate)));
    // The encoder is looked up by name, so an FFmpeg build without it fails here instead of at
    // startWriting.
    if (!avcodec_find_encoder_by_name(ffmpeg::VideoTrackEncoder::encoderName(s.codec)))
        return std::unexpected(
            writerError(MediaWriterError::encoderUnavailable,
                        fmt::format("The encoder {} is not available", ffmpeg::VideoTrackEncoder::encoderName(s.codec))));
    if (auto target = checkNewFile(file); !target)
        return std::unexpected(target.error());
    return std::make_unique<ffmpeg::FfmpegMediaWriter>(file, s);
}

base::Result<std::unique_ptr<MediaWriter>> MediaWriter::makeAudioWriter(const std::filesystem::path& file,
                                                                        const AudioWriterSettings& s)
{
    // Accepts 8000 to 192000 Hz and 1 to 8 channels, both inclusive.
    if (s.sampleRate < 8000 || s.sampleRate > 192000 || s.channelCount < 1 || s.channelCount > 8 || s.bitRate < 1 ||
        s.queueCapacity < 1)
        return std::unexpected(writerError(MediaWriterError::invalidSettings,
                                           fmt::format("Invalid audio settings: {} Hz, {} channels, {} bit/s",
                                                       s.sampleRate, s.channelCount, s.bitRate)));
    if (!avcodec_find_encoder(AV_CODEC_ID_AAC))
        return std::unexpected(writerError(MediaWriterError::encoderUnavailable, "No AAC encoder is available"));
    if (auto target = checkNewFile(file); !target)
        return std::unexpected(target.error());
    return std::make_unique<ffmpeg::FfmpegMediaWriter>(file, s);
}

namespace ffmpeg {

FfmpegMediaWriter::FfmpegMediaWriter(std::filesystem::path file, const VideoWriterSettings& settings)
    : m_path(std::move(file)), m_kind(Kind::movie), m_videoSettings(settings)
{
}

FfmpegMediaWriter::FfmpegMediaWriter(std::filesystem::path file, const AudioWriterSettings& settings)
    : m_path(std::move(file)), m_kind(Kind::audio), m_audioSettings(settings)
{
}

// Setting m_abandoned lets a writer thread that still waits in run() for a finish request return
// without finalizing the file.
FfmpegMediaWriter::~FfmpegMediaWriter()
{
    bool finishing = false;
    {
        std::lock_guard lock(m_mutex);
        m_abandoned = true;
        finishing = m_finishRequested;
    }
    // A writer asked to finish writes everything it took (its input is
    // closed, so the threads come to an end); only one never asked to
    // finish drops what still waits.
    if (!finishing) {
        // Closing and clearing ends the conversion and writer loops early; either queue is null if
        // startWriting never made it, and m_converted always is for audio.
        if (m_queue)
            m_queue->closeAndClear();
        if (m_converted)
            m_converted->closeAndClear();
    }
    // Wakes run() from its wait for a finish now that m_abandoned is set.
    m_finishWake.notify_all();
    if (m_conversionThread.joinable())
        m_conversionThread.join(); // it never runs a completion
    if (m_thread.joinable()) {
        // When the completion, which runs on the writer thread, destroys the writer, this code
        // runs on that same thread; a thread cannot join itself, so it is detached instead.
        if (m_thread.get_id() == std::this_thread::get_id())
            m_thread.detach();
        else
            m_thread.join();
    }
}

std::optional<base::Error> FfmpegMediaWriter::error() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

// Each counter is loaded on its own, so while the threads run the values may come from slightly
// different moments.
MediaWriter::Stats FfmpegMediaWriter::stats() const
{
    return Stats{m_appended.load(), m_dropped.load(), m_outsideSession.load(), m_encoded.load(),
                 m_packetsWritten.load(), m_bytesWritten.load()};
}

int FfmpegMediaWriter::encodedWidth() const
{
    // Gives the size the encoder really uses, as VideoTrackEncoder pads it, and 0 for an audio
    // writer.
    return m_kind == Kind::movie ? VideoTrackEncoder::paddedSize(m_videoSettings.width) : 0;
}

int FfmpegMediaWriter::encodedHeight() const
{
    return m_kind == Kind::movie ? VideoTrackEncoder::paddedSize(m_videoSettings.height) : 0;
}

// Only a writer still in Status::unknown can start. A failed start leaves Status::failed, so it
// cannot be retried, and finishWriting refuses it because no thread was made.
base::VoidResult FfmpegMediaWriter::startWriting()
{
    std::lock_guard lock(m_mutex);
    if (m_status.load() != Status::unknown)
        return std::unexpected(writerError(MediaWriterError::notWriting, "Writing has started already"));
    quietFfmpegLog();
    // Records the error and drops any encoder opened so far, so a failed start keeps no encoder.
    const auto failStart = [&](const base::Error& error) {
        m_error = error;
        m_status = Status::failed;
        m_videoEncoder.reset();
        m_audioEncoder.reset();
        return std::unexpected(error);
    };
    const AVCodecContext* codec = nullptr;
    if (m_kind == Kind::movie) {
        auto encoder = VideoTrackEncoder::open(m_videoSettings, true);
        if (!encoder)
            return failStart(encoder.error());
        m_videoEncoder = std::move(*encoder);
        codec = m_videoEncoder->codecContext();
    } else {
        auto encoder = AudioTrackEncoder::open(m_audioSettings, true);
        if (!encoder)
            return failStart(encoder.error());
        m_audioEncoder = std::move(*encoder);
        codec = m_audioEncoder->codecContext();
    }
    // The output is set up from the encoder's codec context, so the encoder has to be open first.
    auto output = Mp4Output::open(m_path, m_kind == Kind::movie ? ContainerKind::movie : ContainerKind::audio, codec);
    if (!output)
        return failStart(output.error());
    m_output = std::move(*output);
    m_queue = m_kind == Kind::movie
                  ? std::make_unique<base::BoundedQueue<Item>>(m_videoSettings.queueCapacity, m_videoSettings.overflow)
                  : std::make_unique<base::BoundedQueue<Item>>(m_audioSettings.queueCapacity, m_audioSettings.overflow);
    // Writing is set before the threads start, and m_converted is made before either thread,
    // because the writer thread's encodeQueued pops from it.
    m_status = Status::writing;
    if (m_kind == Kind::movie) {
        // Blocks when full: the conversion waits for the encoder.
        m_converted = std::make_unique<base::BoundedQueue<ConvertedVideo>>(m_videoSettings.encoderQueueCapacity,
                                                                          base::OverflowPolicy::block);
        m_conversionThread = std::thread([this] { runConversion(); });
    }
    m_thread = std::thread([this] { run(); });
    return {};
}

// Allows one session start, from a valid time; a writer that is not writing reports its stored
// error if it has one.
base::VoidResult FfmpegMediaWriter::startSession(base::MediaTime sourceTime)
{
    std::lock_guard lock(m_mutex);
    if (m_status.load() != Status::writing)
        return std::unexpected(m_error ? *m_error : writerError(MediaWriterError::notWriting, "The writer is not writing"));
    if (m_sessionStart)
        return std::unexpected(writerError(MediaWriterError::sessionAlreadyStarted, "The session has started already"));
    if (!sourceTime.isValid())
        return std::unexpected(writerError(MediaWriterError::invalidSample, "Invalid session start time"));
    m_sessionStart = sourceTime;
    return {};
}

// An invalid time is ignored, and a valid one replaces any earlier end. The writer thread reads
// the end while it encodes audio and again when it finishes.
void FfmpegMediaWriter::endSession(base::MediaTime sourceTime)
{
    std::lock_guard lock(m_mutex);
    if (sourceTime.isValid())
        m_sessionEnd = sourceTime;
}

// Gives the session's length, so an end at 25 s after a start at 10 s gives 15 s; it is empty
// until both times are known.
std::optional<base::MediaTime> FfmpegMediaWriter::endSinceStart() const
{
    std::lock_guard lock(m_mutex);
    if (!m_sessionStart || !m_sessionEnd)
        return std::nullopt;
    return *m_sessionEnd - *m_sessionStart;
}

bool FfmpegMediaWriter::isReadyForMoreMediaData() const
{
    {
        std::lock_guard lock(m_mutex);
        if (m_status.load() != Status::writing || m_inputFinished)
            return false;
    }
    // Only a full dropNewest queue reports not ready; under any other policy the answer is true
    // whatever the queue holds.
    return m_queue->policy() != base::OverflowPolicy::dropNewest || m_queue->hasRoom();
}

// Called with m_mutex held. A stored failure is checked first, so the caller learns why writing
// stopped; a passing check also guarantees that m_sessionStart is set, for the caller to
// dereference.
base::VoidResult FfmpegMediaWriter::checkAppendable() const
{
    const Status status = m_status.load();
    if (status == Status::failed && m_error)
        return std::unexpected(*m_error);
    if (status != Status::writing)
        return std::unexpected(writerError(MediaWriterError::notWriting, "The writer is not writing"));
    if (m_inputFinished)
        return std::unexpected(writerError(MediaWriterError::inputFinished, "The input is finished"));
    if (!m_sessionStart)
        return std::unexpected(writerError(MediaWriterError::sessionNotStarted, "The session has not started"));
    return {};
}

// Runs outside m_mutex, so a push that waits for room does not hold up finishWriting,
// markAsFinished or the checks of other appends. m_appended counts items that entered the queue;
// m_dropped counts both evicted and refused ones.
base::Result<AppendOutcome> FfmpegMediaWriter::enqueue(Item item)
{
    switch (m_queue->push(std::move(item))) {
    case base::PushOutcome::queued:
        ++m_appended;
        return AppendOutcome::queued;
    case base::PushOutcome::queuedDroppedOldest:
        ++m_appended;
        ++m_dropped;
        return AppendOutcome::queuedDroppedOldest;
    case base::PushOutcome::droppedNewest:
        ++m_dropped;
        return AppendOutcome::dropped;
    case base::PushOutcome::closed:
        break;
    }
    // Closed between the check and the push: finished or failed meanwhile.
    std::lock_guard lock(m_mutex);
    if (m_error)
        return std::unexpected(*m_error);
    return std::unexpected(writerError(MediaWriterError::inputFinished, "The input is finished"));
}

base::Result<AppendOutcome> FfmpegMediaWriter::appendVideo(const VideoSample& sample)
{
    if (m_kind != Kind::movie)
        return std::unexpected(writerError(MediaWriterError::wrongMediaType, "A picture for an audio file"));
    // Pixels take four bytes each, so a row needs at least width * 4 bytes; a picture 1920 wide
    // needs 7680.
    if (!sample.data || sample.width < 1 || sample.height < 1 || sample.bytesPerRow < sample.width * 4 ||
        !sample.presentationTime.isValid())
        return std::unexpected(writerError(MediaWriterError::invalidSample,
                                           fmt::format("Invalid picture {}x{}, {} bytes per row", sample.width,
                                                       sample.height, sample.bytesPerRow)));
    base::MediaTime sinceStart;
    {
        std::lock_guard lock(m_mutex);
        if (auto ok = checkAppendable(); !ok)
            return std::unexpected(ok.error());
        const base::MediaTime t = sample.presentationTime;
        // Times must rise strictly; a picture with the same time as the last one is refused as out
        // of order.
        if (m_lastVideoTime && t <= *m_lastVideoTime)
            return std::unexpected(writerError(MediaWriterError::outOfOrder,
                                               fmt::format("A picture at {:.6f} s after one at {:.6f} s", t.seconds(),
                                                           m_lastVideoTime->seconds())));
        // Recorded before the session check, so pictures outside the session still set the time
        // the next one must pass.
        m_lastVideoTime = t;
        // The session is [start, end). With a start at 10 s and an end at 20 s, pictures at 9.9 s
        // and 20 s are counted as outside, and one at 10 s is kept with sinceStart 0.
        if (t < *m_sessionStart || (m_sessionEnd && t >= *m_sessionEnd)) {
            ++m_outsideSession;
            return AppendOutcome::outsideSession;
        }
        sinceStart = t - *m_sessionStart;
    }
    return enqueue(QueuedVideo{sample, sinceStart});
}

base::Result<AppendOutcome> FfmpegMediaWriter::appendAudio(const AudioSample& sample)
{
    if (m_kind != Kind::audio)
        return std::unexpected(writerError(MediaWriterError::wrongMediaType, "Sound for a movie"));
    if (!sample.samples || sample.frameCount < 1 || sample.sampleRate < 1 || sample.channelCount < 1 ||
        !sample.presentationTime.isValid())
        return std::unexpected(writerError(MediaWriterError::invalidSample,
                                           fmt::format("Invalid sound buffer: {} frames at {} Hz, {} channels",
                                                       sample.frameCount, sample.sampleRate, sample.channelCount)));
    base::MediaTime sinceStart;
    {
        std::lock_guard lock(m_mutex);
        if (auto ok = checkAppendable(); !ok)
            return std::unexpected(ok.error());
        // The first buffer fixes the rate and channel count, 0 meaning none seen yet; any later
        // change is refused.
        if (m_audioRate == 0) {
            m_audioRate = sample.sampleRate;
            m_audioChannels = sample.channelCount;
        } else if (sample.sampleRate != m_audioRate || sample.channelCount != m_audioChannels) {
            return std::unexpected(writerError(MediaWriterError::formatChanged,
                                               fmt::format("Sound changed from {} Hz, {} channels to {} Hz, {} channels",
                                                           m_audioRate, m_audioChannels, sample.sampleRate,
                                                           sample.channelCount)));
        }
        const base::MediaTime t = sample.presentationTime;
        const base::MediaTime end = t + base::MediaTime::make(sample.frameCount, sample.sampleRate);
        // A buffer is kept when any part of it overlaps the session. With a start at 10 s, 1024
        // frames at 48000 Hz from 9.99 s end near 10.0113 s, so the buffer is kept with sinceStart
        // -0.01 s.
        if (end <= *m_sessionStart || (m_sessionEnd && t >= *m_sessionEnd)) {
            ++m_outsideSession;
            return AppendOutcome::outsideSession;
        }
        sinceStart = t - *m_sessionStart;
    }
    AudioChunk chunk;
    chunk.sampleRate = sample.sampleRate;
    chunk.channelCount = sample.channelCount;
    // The samples are copied, frameCount * channelCount values counted in size_t so the product
    // cannot overflow int, and the caller's buffer is free once this returns.
    chunk.samples.assign(sample.samples,
                         sample.samples + static_cast<size_t>(sample.frameCount) * static_cast<size_t>(sample.channelCount));
    return enqueue(QueuedAudio{std::move(chunk), sinceStart});
}

// Closes the queue so the threads drain what it holds and stop; the file is finalized only after
// finishWriting is called.
void FfmpegMediaWriter::markAsFinished()
{
    {
        std::lock_guard lock(m_mutex);
        m_inputFinished = true;
    }
    if (m_queue)
        m_queue->close();
}

void FfmpegMediaWriter::finishWriting(Completion completion)
{
    std::optional<base::Error> refused;
    {
        std::lock_guard lock(m_mutex);
        // A failed start also lands here, because it made no thread.
        if (m_status.load() == Status::unknown || !m_thread.joinable())
            refused = writerError(MediaWriterError::notWriting, "Writing never started");
        else if (m_finishRequested)
            refused = writerError(MediaWriterError::notWriting, "Finishing was asked for already");
        else {
            m_inputFinished = true;
            m_finishRequested = true;
            m_completion = std::move(completion);
            // Closed and woken while the lock is held: the writer's thread
            // needs it to go on to the completion, which may destroy this
            // writer, so nothing of the writer is touched once it is let go.
            m_queue->close();
            m_finishWake.notify_all();
        }
    }
    // A refusal is answered on the caller's thread, outside the lock; an accepted finish is
    // answered later on the writer thread.
    if (refused && completion)
        completion(std::unexpected(*refused));
}

// Keeps only the first error. Closing and clearing the queues drops what still waits and makes
// later pushes come back closed, so enqueue then reports this error.
void FfmpegMediaWriter::fail(const base::Error& error)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_error)
            m_error = error;
    }
    m_status = Status::failed;
    m_queue->closeAndClear();
    if (m_converted)
        m_converted->closeAndClear();
}

base::VoidResult FfmpegMediaWriter::writePacket(AVPacket* packet)
{
    // Read before the write, so the byte count does not depend on what the write leaves in the
    // packet; only successful writes are counted.
    const int size = packet->size;
    auto written = m_output->write(packet);
    if (written) {
        ++m_packetsWritten;
        m_bytesWritten += size;
    }
    return written;
}

void FfmpegMediaWriter::runConversion()
{
    ::pthread_setname_np(::pthread_self(), "MovieConvert");
    // An exception escaping a std::thread would end the process; here it fails the writer instead.
    base::runGuarded([this] { convertQueued(); }, "the movie conversion", [this](const std::string& what) {
        fail(writerError(MediaWriterError::writeFailed, "The movie conversion failed: " + what));
    });
    // Closed on every way out, so the writer thread's pop on m_converted comes back empty after
    // the last frame and its loop ends.
    m_converted->close();
}

void FfmpegMediaWriter::convertQueued()
{
    // A picture is converted only when the encoder's queue can take it: the
    // pictures behind wait in the capture's buffers, which exist anyway,
    // instead of in converted frames, each 3 MB more.
    while (m_converted->waitForRoom()) {
        auto item = m_queue->pop();
        if (!item)
            break;
        // After a failure, pictures that are still popped are dropped without converting, which
        // releases their buffers.
        if (m_status.load() == Status::failed)
            continue;
        auto& video = std::get<QueuedVideo>(*item);
        auto frame = m_videoEncoder->convert(video.sample);
        const base::MediaTime sinceStart = video.sinceStart;
        item.reset(); // the caller's pixels go back before the next wait
        if (!frame)
            fail(frame.error());
        else
            m_converted->push(ConvertedVideo{std::move(*frame), sinceStart});
    }
}

void FfmpegMediaWriter::run()
{
    ::pthread_setname_np(::pthread_self(), m_kind == Kind::movie ? "MovieWriter" : "AudioWriter");
    // An exception fails the writer (its file stays as far as it was
    // written) and the finish below still answers.
    base::runGuarded([this] { encodeQueued(); }, "the media writer", [this](const std::string& what) {
        fail(writerError(MediaWriterError::writeFailed, "The writer failed: " + what));
        if (m_output)
            (void)m_output->close();
    });

    // Reached only after encodeQueued returns, which needs the queues closed; then waits until
    // finishWriting asks for a finish or the destructor abandons the writer.
    Completion completion;
    {
        std::unique_lock lock(m_mutex);
        m_finishWake.wait(lock, [&] { return m_finishRequested || m_abandoned; });
        if (!m_finishRequested)
            return; // dropped unfinished: the fragmented file stays as it is
        completion = std::move(m_completion);
    }
    base::VoidResult outcome;
    // An exception while finalizing becomes a failed outcome, so the completion is still called.
    if (!base::runGuarded([&] { outcome = finalizeFile(); }, "the media writer's finish",
                          [&](const std::string& what) {
                              outcome = std::unexpected(
                                  writerError(MediaWriterError::writeFailed, "The writer failed: " + what));
                          }))
        m_status = Status::failed;
    // Nothing of the writer is touched after this: the completion may destroy it.
    if (completion)
        completion(outcome);
}

void FfmpegMediaWriter::encodeQueued()
{
    // Every packet from the encoders reaches the output through writePacket, which counts it.
    const PacketSink sink = [this](AVPacket* packet) { return writePacket(packet); };

    // Each successful encode adds one picture or buffer to the count; a failure fails the writer,
    // which keeps the first error.
    const auto count = [this](const base::VoidResult& done) {
        if (done)
            ++m_encoded;
        else
            fail(done.error());
    };
    if (m_kind == Kind::movie) {
        // Pops until the conversion thread closes m_converted and it is empty; after a failure,
        // frames are still drained but not encoded.
        while (auto converted = m_converted->pop())
            if (m_status.load() != Status::failed)
                count(m_videoEncoder->encode(std::move(converted->frame), converted->sinceStart, sink));
    } else {
        while (auto item = m_queue->pop())
            if (m_status.load() != Status::failed) {
                const auto& audio = std::get<QueuedAudio>(*item);
                // endSinceStart() is read for each buffer, so a session end set while audio is
                // still being written applies.
                count(m_audioEncoder->encode(audio.chunk, audio.sinceStart, endSinceStart(), sink));
            }
    }
    // Flushes the encoder with the session length, or with no value when the session end is
    // unknown.
    if (m_status.load() != Status::failed) {
        const auto end = endSinceStart();
        auto done = m_videoEncoder ? m_videoEncoder->finish(end, sink) : m_audioEncoder->finish(end, sink);
        if (!done)
            fail(done.error());
    }
    // The output is closed even after a failure, but its error is stored only when the writer had
    // not already failed.
    if (auto closed = m_output->close(); !closed && m_status.load() != Status::failed)
        fail(closed.error());
}

base::VoidResult FfmpegMediaWriter::finalizeFile()
{
    const auto failWith = [&](const base::Error& error) -> base::VoidResult {
        {
            std::lock_guard lock(m_mutex);
            if (!m_error)
                m_error = error;
        }
        m_status = Status::failed;
        return std::unexpected(error);
    };
    // A failed writer answers with the error that fail() stored.
    if (m_status.load() == Status::failed) {
        std::lock_guard lock(m_mutex);
        return std::unexpected(*m_error);
    }
    // No packet reached the output, so the empty file is removed and the writer fails with
    // noMediaWritten.
    if (m_packetsWritten.load() == 0) {
        std::error_code ec;
        std::filesystem::remove(m_path, ec);
        return failWith(writerError(MediaWriterError::noMediaWritten,
                                    fmt::format("Nothing was written to {}; the file is removed", m_path.string())));
    }
    // The file written so far is fragmented; it is rewritten as a regular file, and only then is
    // the writer marked completed.
    if (auto rewritten = rewriteAsRegularFile(m_path, m_kind == Kind::movie ? ContainerKind::movie
                                                                            : ContainerKind::audio);
        !rewritten)
        return failWith(rewritten.error());
    m_status = Status::completed;
    return {};
}

} // namespace ffmpeg
} // namespace daderuz::platform
