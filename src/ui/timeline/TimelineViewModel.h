// The editor's playback and timeline state: whether the project plays, the
// time the preview shows (`currentTime`) and the committed play position
// (`lastTime`), the project's length, the timeline's horizontal zoom, the
// selected zoom block and the editor's document (the project's scene, its
// zoom blocks and their edits). One per editor window; every timeline view,
// the zoom panel and the export button read and drive it.
//
// Every published field has a NOTIFY signal that fires when its value
// changes; operations that end with an announcement emit changed() once more
// as their last step, and every applied edit of the zoom blocks (from
// whichever view, through the document) is announced by changed() once, so
// views that read the blocks through the model redraw too. Selecting a block
// is no edit: it writes nothing. Time maps to places by TimelineGeometry's
// rule.
//
// Scrubbing: while the pointer hovers over the timeline (and the project
// does not play), `currentTime` shows the time under it (scrub()) and
// `lastTime` stays. endScrub() puts `currentTime` back to `lastTime`; the
// timeline calls it when the pointer leaves, and every operation below that
// starts, stops or moves the play position (play, pause, the jumps) ends a
// scrub first, so that a time the pointer merely hovered is never played or
// committed, whatever path the pointer took away from the timeline.
//
// Playback: play() starts the project's audio players at `currentTime`, which
// then run on their own clock; each play-loop step (step(), one per
// "TimeUpdate" of the application clock while following it) advances
// `currentTime` by the time passed on the model's clock since the previous
// step, and at or past the end pauses there and rewinds to 0. The clock is
// injected so tests drive time; it must outlive the model.
//
// The document is the editor's and outlives the model; the scroll area is held
// weakly and never kept alive. Main thread only.
#pragma once

#include "base/Clock.h"
#include "base/NotificationCenter.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstddef>
#include <filesystem>
#include <optional>

class QScrollArea;

namespace daderuz::ui {
class EditorDocument;
}

namespace daderuz::ui::timeline {

class TimelineViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isPlaying READ isPlaying WRITE setIsPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(double currentTime READ currentTime WRITE setCurrentTime NOTIFY currentTimeChanged)
    Q_PROPERTY(double duration READ duration WRITE setDuration NOTIFY durationChanged)
    Q_PROPERTY(double lastTime READ lastTime WRITE setLastTime NOTIFY lastTimeChanged)
    Q_PROPERTY(double lastFrameTime READ lastFrameTime WRITE setLastFrameTime NOTIFY lastFrameTimeChanged)
    Q_PROPERTY(double scale READ scale WRITE setScale NOTIFY scaleChanged)
    Q_PROPERTY(double containerWidth READ containerWidth WRITE setContainerWidth NOTIFY containerWidthChanged)

public:
    static constexpr double kDefaultMinScale = 0.5;
    static constexpr double kDefaultMaxScale = 3.0;

    TimelineViewModel(QString projectIdentifier, std::filesystem::path projectDirectory, EditorDocument& document,
                      double duration, const base::Clock& clock = base::processClock(), QObject* parent = nullptr);
    ~TimelineViewModel() override;

    // ---- published ----
    [[nodiscard]] bool isPlaying() const { return m_isPlaying; }
    void setIsPlaying(bool value);
    [[nodiscard]] double currentTime() const { return m_currentTime; }
    void setCurrentTime(double seconds);
    [[nodiscard]] double duration() const { return m_duration; }
    void setDuration(double seconds);
    [[nodiscard]] double lastTime() const { return m_lastTime; }
    void setLastTime(double seconds);
    // Seconds on the model's clock of the last play-loop step.
    [[nodiscard]] double lastFrameTime() const { return m_lastFrameTime; }
    void setLastFrameTime(double seconds);
    [[nodiscard]] double scale() const { return m_scale; }
    void setScale(double scale);
    [[nodiscard]] double containerWidth() const { return m_containerWidth; }
    void setContainerWidth(double width);
    // The `id` of the selected zoom block, or none. It may name a block that
    // no longer exists; selectedZoomGroupIndex() answers none then.
    [[nodiscard]] const std::optional<QString>& selectedZoomGroupId() const { return m_selectedZoomGroupId; }
    void setSelectedZoomGroupId(std::optional<QString> id);
    // Whether `currentTime` follows the pointer over the timeline.
    [[nodiscard]] bool isScrubbing() const { return m_isScrubbing; }
    // The one way in for an edit of the zoom blocks, and what they are now.
    [[nodiscard]] EditorDocument& document() const { return m_document; }

    // ---- plain ----
    double minScale = kDefaultMinScale; // the timeline band's lower zoom bound once known
    double maxScale = kDefaultMaxScale; // its upper bound
    [[nodiscard]] const QString& projectIdentifier() const { return m_projectIdentifier; }
    [[nodiscard]] const std::filesystem::path& projectDirectory() const { return m_projectDirectory; }
    // Points from the left edge of the timeline's visible area to the play head.
    double lastPreviewOffset = 0;
    // The scroll area showing the timeline's content, once the band made it.
    QPointer<QScrollArea> timelineScrollView;

    // The position in the document's zoom blocks of the selected block, or none
    // when nothing is selected or the id names no block any more.
    [[nodiscard]] std::optional<std::ptrdiff_t> selectedZoomGroupIndex() const;

    // ---- operations ----
    // Shows `seconds`, the time under the pointer, without moving `lastTime`;
    // nothing while playing.
    void scrub(double seconds);
    // Ends a scrub (also when none runs): `currentTime` = `lastTime`, then
    // scrubEnded().
    void endScrub();
    // Starts playback from `currentTime` (nothing when already playing).
    void play();
    // Stops playback where it stands; also when already stopped.
    void pause();
    void seekToStart();
    void seekToEnd();
    // Selects the block at `index` of the zoom blocks; an index that names
    // no block changes nothing.
    void selectZoomGroup(std::ptrdiff_t index);
    // Clears the selection and removes the block at `index` (none when the
    // index names no block) through the document.
    void deleteZoomGroup(std::ptrdiff_t index);
    // Sets `scale` so that the whole duration fits `containerWidth`.
    void fitToWidth();
    // Measures `lastPreviewOffset` from the scroll area's visible part.
    void updatePreviewOffset();
    // One play-loop step.
    void step();

    // Runs step() on every "TimeUpdate" of `center` (delivered on the main
    // thread) until stopFollowingClock() or the model's end. Following again
    // replaces the earlier observer.
    void followClock(base::NotificationCenter& center = base::NotificationCenter::defaultCenter());
    void stopFollowingClock();
    [[nodiscard]] bool isFollowingClock() const { return m_timeUpdate.isActive(); }

signals:
    void isPlayingChanged(bool isPlaying);
    void currentTimeChanged(double currentTime);
    void durationChanged(double duration);
    void lastTimeChanged(double lastTime);
    void lastFrameTimeChanged(double lastFrameTime);
    void scaleChanged(double scale);
    void containerWidthChanged(double containerWidth);
    void selectedZoomGroupIdChanged();
    // `currentTime` stands at `lastTime` again after a scrub.
    void scrubEnded();
    // The model's own announcement, the last step of the operations above.
    void changed();

private:
    // currentTime and lastTime to `seconds`, the audio players sought there.
    void jumpTo(double seconds);
    template <class T>
    void assign(T& member, T value, void (TimelineViewModel::*changedSignal)(T));

    const QString m_projectIdentifier;
    const std::filesystem::path m_projectDirectory;
    EditorDocument& m_document;
    const base::Clock& m_clock;

    bool m_isPlaying = false;
    bool m_isScrubbing = false;
    double m_currentTime = 0;
    double m_duration = 0;
    double m_lastTime = 0;
    double m_lastFrameTime = 0;
    double m_scale = 1.0;
    double m_containerWidth = 0;
    std::optional<QString> m_selectedZoomGroupId;

    base::NotificationCenter::Token m_timeUpdate;
};

} // namespace daderuz::ui::timeline
