/*
 * Holds the timeline's playback, zoom and selection state over the editor's document and an
 * injected clock. Each published setter goes through assign(), so a field's NOTIFY signal fires
 * only on a real change; play, pause, the jumps and the selection operations then emit changed()
 * as their last step. Scrubbing moves only `currentTime`, and every operation that commits a
 * position ends the scrub first. While following the clock, each "TimeUpdate" runs step(), which
 * advances `currentTime` by the time elapsed since `lastFrameTime`.
 */
#include "ui/timeline/TimelineViewModel.h"

#include "base/DecimalText.h"
#include "base/NotificationNames.h"
#include "ui/editor/EditorDocument.h"
#include "ui/timeline/TimelineGeometry.h"

#include <QScrollArea>
#include <QScrollBar>

#include <cstdio>
#include <utility>

namespace daderuz::ui::timeline {

TimelineViewModel::TimelineViewModel(QString projectIdentifier, std::filesystem::path projectDirectory,
                                     EditorDocument& document, double duration, const base::Clock& clock,
                                     QObject* parent)
    : QObject(parent),
      m_projectIdentifier(std::move(projectIdentifier)),
      m_projectDirectory(std::move(projectDirectory)),
      m_document(document),
      m_clock(clock),
      m_duration(duration),
      m_lastFrameTime(clock.now())
{
    // Only zoom-block edits are forwarded; other document edits leave the model silent.
    connect(&document, &EditorDocument::changed, this, [this](EditorDocument::Edit what) {
        if (what == EditorDocument::Edit::zoomBlocks)
            emit changed();
    });
}

TimelineViewModel::~TimelineViewModel() = default;

// A published field stores and tells its observers only when the value changed.
template <class T>
void TimelineViewModel::assign(T& member, T value, void (TimelineViewModel::*changedSignal)(T))
{
    if (member == value)
        return;
    member = value;
    // The signal carries the stored member, so observers see the same value the getter returns.
    emit(this->*changedSignal)(member);
}

void TimelineViewModel::setIsPlaying(bool value) { assign(m_isPlaying, value, &TimelineViewModel::isPlayingChanged); }
void TimelineViewModel::setCurrentTime(double v) { assign(m_currentTime, v, &TimelineViewModel::currentTimeChanged); }
void TimelineViewModel::setDuration(double v) { assign(m_duration, v, &TimelineViewModel::durationChanged); }
void TimelineViewModel::setLastTime(double v) { assign(m_lastTime, v, &TimelineViewModel::lastTimeChanged); }
void TimelineViewModel::setLastFrameTime(double v) { assign(m_lastFrameTime, v, &TimelineViewModel::lastFrameTimeChanged); }
void TimelineViewModel::setScale(double v) { assign(m_scale, v, &TimelineViewModel::scaleChanged); }
void TimelineViewModel::setContainerWidth(double v)
{
    assign(m_containerWidth, v, &TimelineViewModel::containerWidthChanged);
}

// The signal takes no argument and the value is an optional QString, so assign() does not fit
// here; the same compare-then-emit rule is written out by hand.
void TimelineViewModel::setSelectedZoomGroupId(std::optional<QString> id)
{
    if (m_selectedZoomGroupId == id)
        return;
    m_selectedZoomGroupId = std::move(id);
    emit selectedZoomGroupIdChanged();
}

std::optional<std::ptrdiff_t> TimelineViewModel::selectedZoomGroupIndex() const
{
    if (!m_selectedZoomGroupId)
        return std::nullopt;
    // Block ids are std::string, so the id is converted once and compared in a linear scan; with
    // duplicate ids the first match wins.
    const std::string id = m_selectedZoomGroupId->toStdString();
    const auto& blocks = m_document.zoomBlocks().get();
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (blocks[i].id == id)
            return static_cast<std::ptrdiff_t>(i);
    }
    return std::nullopt;
}

void TimelineViewModel::scrub(double seconds)
{
    // While playing, step() owns `currentTime`, so a hover must not move it.
    if (m_isPlaying)
        return;
    m_isScrubbing = true;
    setCurrentTime(seconds);
}

void TimelineViewModel::endScrub()
{
    m_isScrubbing = false;
    setCurrentTime(m_lastTime);
    emit scrubEnded();
}

void TimelineViewModel::play()
{
    if (m_isPlaying)
        return;
    // Ending the scrub first puts `currentTime` back at `lastTime`, so the audio starts from the
    // committed position rather than the hovered one.
    if (m_isScrubbing)
        endScrub();
    setIsPlaying(true);
    // Resetting the frame time here means the first step() counts only time since play, not the
    // paused span before it.
    setLastFrameTime(m_clock.now());
    m_document.playAudio(m_currentTime);
    setLastTime(m_currentTime);
    emit changed();
}

void TimelineViewModel::pause()
{
    if (m_isScrubbing)
        endScrub();
    setIsPlaying(false);
    m_document.pauseAudio(m_currentTime);
    setLastTime(m_currentTime);
    emit changed();
}

void TimelineViewModel::seekToStart() { jumpTo(0); }

void TimelineViewModel::seekToEnd() { jumpTo(m_duration); }

void TimelineViewModel::jumpTo(double seconds)
{
    // The jump is the time shown at once: no step back to `lastTime` first.
    const bool wasScrubbing = std::exchange(m_isScrubbing, false);
    // Both times are set before the audio seek, so `lastTime` matches the seek; scrubEnded()
    // follows, with `currentTime` already at the new place.
    setCurrentTime(seconds);
    setLastTime(seconds);
    m_document.seekAudio(seconds);
    if (wasScrubbing)
        emit scrubEnded();
    emit changed();
}

void TimelineViewModel::selectZoomGroup(std::ptrdiff_t index)
{
    const auto& blocks = m_document.zoomBlocks().get();
    // An out-of-range index, negative or at least the block count, returns before anything is
    // written or announced.
    if (index < 0 || index >= static_cast<std::ptrdiff_t>(blocks.size()))
        return;
    setSelectedZoomGroupId(QString::fromStdString(blocks[static_cast<std::size_t>(index)].id));
    emit changed();
}

void TimelineViewModel::deleteZoomGroup(std::ptrdiff_t index)
{
    setSelectedZoomGroupId(std::nullopt);
    // An applied removal is announced by the document's edit; the cleared
    // selection alone is announced here.
    if (!m_document.requestRemoveZoomBlock(index))
        emit changed();
}

void TimelineViewModel::fitToWidth()
{
    // When fitToWidthScale() gives no value, the scale stays as it is.
    if (const auto s = fitToWidthScale(m_containerWidth, m_duration))
        setScale(*s);
}

void TimelineViewModel::updatePreviewOffset()
{
    const double x = xForTime(m_currentTime, m_scale);
    if (!timelineScrollView) {
        std::printf("timelineScrollView is nil %s\n", base::decimalText(lastPreviewOffset).c_str());
        std::fflush(stdout);
        return;
    }
    // Without a content widget the visible left edge counts as 0. Example: play head at x = 500
    // with the scroll bar at 320 gives an offset of 180.
    const double left = timelineScrollView->widget() ? timelineScrollView->horizontalScrollBar()->value() : 0.0;
    lastPreviewOffset = x - left;
}

void TimelineViewModel::step()
{
    if (!m_isPlaying)
        return;
    const double now = m_clock.now();
    // Example: `lastFrameTime` 10.0, now 10.25 and `currentTime` 3.0 give 3.25. The time may pass
    // `duration` by up to one step; the next step then takes the pause branch.
    const double elapsed = now - m_lastFrameTime;
    setLastFrameTime(now);
    if (m_duration > m_currentTime) {
        // Wall-clock time, not a frame step: playback keeps real time at any tick rate.
        setCurrentTime(m_currentTime + elapsed);
        return;
    }
    // The pause runs first, so the audio stops and `lastTime` is committed at the time reached;
    // only then does the shown time rewind to 0.
    pause();
    setCurrentTime(0);
}

void TimelineViewModel::followClock(base::NotificationCenter& center)
{
    m_timeUpdate = center.addObserver(QString::fromLatin1(base::notifications::kTimeUpdate),
                                      base::NotificationCenter::Delivery::MainThread,
                                      [this](const base::Notification&) { step(); });
}

// Dropping the token ends the observation, so step() no longer runs on "TimeUpdate".
void TimelineViewModel::stopFollowingClock() { m_timeUpdate.reset(); }

} // namespace daderuz::ui::timeline
