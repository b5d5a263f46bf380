// The timeline's scrollable content: the ruler on top and under it the video
// row and the zoom row, with the main and the preview play head over the
// rows. Pointer input over it becomes editing state:
//   - moving the pointer over it (ruler and rows alike) scrubs: the preview
//     head follows the pointer and the model's `currentTime` with it, while
//     `lastTime`, the committed position, stays; leaving puts both heads and
//     `currentTime` back at `lastTime`, and so does the pointer seen anywhere
//     else (out of the window, over a menu or another window of ours, over
//     another part of the window), whichever way it got there, as does every
//     end of the model's scrub (playback starting, a jump). Nothing of this
//     while playing. Moves
//     are taken at most once per "throttleInterval" milliseconds, read at
//     every move (0 or less takes every move);
//   - a click anywhere on it, also on a row's block or an empty stretch of
//     the zoom row (which adds a block there), seeks: `currentTime` and
//     `lastTime` to the time under the pointer, within 0 ... duration; while
//     playing the audio restarts there and playback goes on. A press that
//     moves further than the platform's drag distance is a drag, not a click;
//   - a pinch (the platform's zoom gesture) zooms the timeline: each change
//     multiplies the model's scale as it is at that moment by the pinch's
//     magnification since it began, kept within minScale ... maxScale and
//     written one main-loop turn later; Ctrl + wheel is the same pinch, one
//     notch a magnification of 1.1 (wheel up enlarges). The play head's place
//     in the visible part is measured when a pinch starts and ends;
//   - block moves and trims reported by the zoom row are committed through
//     the editor's document on every change of the gesture.
// When playback starts the main head becomes live and both heads go to
// `lastTime`.
//
// Layout: width = duration × 100 × scale; a height under 100 is laid out as
// 100: ruler 32, two rows of max(32, (H − 36) ÷ 2) with 4 between them, bars
// and blocks 0.85 of a row, play heads over both rows.
//
// The view model (and its document) and the clock must outlive the content.
// Main thread only.
#pragma once

#include "base/Clock.h"
#include "base/UserDefaults.h"
#include "ui/timeline/PlayHeadType.h"

#include <QPointer>
#include <QWidget>

#include <cstddef>

class QGraphicsOpacityEffect;
class QPropertyAnimation;

namespace daderuz::ui::timeline {

class PlayHead;
class PlayHeadPreview;
class TimelineRuler;
class TimelineViewModel;
class VideoTrack;
class ZoomTrack;

// The rows' measures for a timeline of the given height.
struct TrackRowsLayout {
    static constexpr double kMinTimelineHeight = 100;
    static constexpr double kMinRulerHeight = 32;
    static constexpr double kMinTrackHeight = 32;
    static constexpr double kTrackSpacing = 4;
    static constexpr double kTrackContentRatio = 0.85;

    double height = 0;             // the height laid out
    double trackHeight = 0;        // of each row
    double trackContentHeight = 0; // of a row's bar or blocks
    double playHeadHeight = 0;     // both rows and the gap between them

    [[nodiscard]] static TrackRowsLayout forHeight(double timelineHeight);
    [[nodiscard]] double videoRowTop() const { return kMinRulerHeight; }
    [[nodiscard]] double zoomRowTop() const { return kMinRulerHeight + trackHeight + kTrackSpacing; }
};

// Whether a press and its release (global positions) make a click: the
// pointer moved less than the platform's drag distance between them.
[[nodiscard]] bool isTimelineClick(QPointF pressGlobal, QPointF releaseGlobal);

// The part of `widget` its ancestors up to its window leave in view (a
// scroll area's viewport shows a part of its content), in its coordinates.
[[nodiscard]] QRect shownPartOf(const QWidget& widget);

// The time under x on content `width` points wide, within 0 ... duration.
[[nodiscard]] double timelineTimeAt(double x, double width, double duration);

class TimelineContent final : public QWidget {
    Q_OBJECT
public:
    static constexpr double kMinMajorTickSpacing = 100;
    static constexpr double kPinchMinimumDelta = 0.01;
    static constexpr double kWheelNotchMagnification = 1.1;
    static constexpr int kPreviewFadeMs = 150;

    TimelineContent(TimelineViewModel& viewModel, double timelineHeight, PlayHeadType activePlayHead = PlayHeadType::main,
                    double previewPlayHeadTime = 0, const base::Clock& clock = base::processClock(),
                    const base::UserDefaults& defaults = base::UserDefaults::standard(), QWidget* parent = nullptr);
    ~TimelineContent() override;

    void setTimelineHeight(double timelineHeight);
    [[nodiscard]] const TrackRowsLayout& rows() const { return m_rows; }
    [[nodiscard]] double contentWidth() const;

    [[nodiscard]] PlayHeadType activePlayHead() const { return m_activePlayHead; }
    [[nodiscard]] double previewPlayHeadTime() const { return m_previewPlayHeadTime; }
    [[nodiscard]] bool isPinchStarted() const { return m_isPinchStarted; }

    [[nodiscard]] TimelineRuler* ruler() const { return m_ruler; }
    [[nodiscard]] VideoTrack* videoTrack() const { return m_videoTrack; }
    [[nodiscard]] ZoomTrack* zoomTrack() const { return m_zoomTrack; }
    [[nodiscard]] PlayHead* playHead() const { return m_playHead; }
    [[nodiscard]] PlayHeadPreview* previewPlayHead() const { return m_previewPlayHead; }
    // 0 (hidden) ... 1 (shown) as the preview head is drawn now.
    [[nodiscard]] double previewPlayHeadOpacity() const;

    // The pointer handlers, with x in the content's coordinates.
    void hoverMoved(double x);
    void hoverEnded();
    void clicked(double x);
    // One change of a pinch with its magnification since it began, and its end.
    void pinchChanged(double magnification);
    void pinchEnded();
    // Asks the document for a block's new times (one edit, announced by it).
    void commitZoomGroupTimes(std::ptrdiff_t index, double startTime, double endTime);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void relayout();
    void setActivePlayHead(PlayHeadType head);
    void setPreviewPlayHeadTime(double seconds);
    void playbackStarted();
    // The model's scrub ended: the main head live, both heads at `lastTime`.
    void scrubEnded();
    // The part of the content in view.
    [[nodiscard]] QRect shownRect() const;
    // Whether `event`, seen by the application's filter, has the pointer
    // elsewhere than over the content: out of its window, over another
    // window of ours, or over another part of its window.
    [[nodiscard]] bool pointerIsElsewhere(const QObject* watched, const QEvent* event) const;

    TimelineViewModel& m_viewModel;
    const base::Clock& m_clock;
    const base::UserDefaults& m_defaults;
    double m_timelineHeight;
    TrackRowsLayout m_rows;
    PlayHeadType m_activePlayHead;
    double m_previewPlayHeadTime;
    double m_lastHoverUpdateTime; // seconds on m_clock
    bool m_isPinchStarted = false;
    double m_pinchMagnification = 1; // of the native pinch since it began
    const QEvent* m_lastGesture = nullptr;
    quint64 m_lastGestureTimestamp = 0;

    TimelineRuler* m_ruler;
    VideoTrack* m_videoTrack;
    ZoomTrack* m_zoomTrack;
    PlayHeadPreview* m_previewPlayHead;
    PlayHead* m_playHead;
    QGraphicsOpacityEffect* m_previewOpacity;
    QPropertyAnimation* m_previewFade;

    // A press on the content or one of its views, until released.
    QPointer<QWidget> m_pressedIn;
    QPointF m_pressGlobal;
};

} // namespace daderuz::ui::timeline
