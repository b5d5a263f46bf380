// The timeline's two play heads: the red line where playback stands and the
// orange line under the pointer while it hovers over the tracks.
//
// Each is a 2-point-wide line `height` tall that places itself horizontally
// in its parent, x points from the parent's left edge (x = time × 100 ×
// scale), keeping the vertical place its creator gave it. They take no
// pointer events: the track rows decide which head is live and move the
// times. They follow the view model's published times and scale.
//
// The view model must outlive the heads. Main thread only.
#pragma once

#include "ui/timeline/PlayHeadType.h"

#include <QWidget>

namespace daderuz::ui::timeline {

class TimelineViewModel;

// Where the main play head stands: at `lastTime` while the preview head is
// live, else at the current time, never past the end.
[[nodiscard]] double playHeadX(PlayHeadType activePlayHead, double lastTime, double currentTime, double duration,
                               double scale);
// Where the preview head stands: at the preview time, never past the end.
[[nodiscard]] double previewPlayHeadX(double previewTime, double duration, double scale);

// Shared by both heads: a line of one colour at a computed x.
class PlayHeadLine : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 2;

    // The line's length in points.
    void setHeight(int height);
    // The x the line is drawn at, in the parent's coordinates.
    [[nodiscard]] double lineX() const { return m_x; }

protected:
    PlayHeadLine(TimelineViewModel& viewModel, QColor colour, QWidget* parent);
    // Asks the subclass for x and moves there.
    void reposition();
    [[nodiscard]] virtual double computeX() const = 0;
    void paintEvent(QPaintEvent* event) override;

    TimelineViewModel& m_viewModel;

private:
    QColor m_colour;
    double m_x = 0;
};

class PlayHead final : public PlayHeadLine {
    Q_OBJECT
public:
    PlayHead(TimelineViewModel& viewModel, PlayHeadType activePlayHead, int height, QWidget* parent = nullptr);

    [[nodiscard]] PlayHeadType activePlayHead() const { return m_activePlayHead; }
    void setActivePlayHead(PlayHeadType activePlayHead);

protected:
    [[nodiscard]] double computeX() const override;

private:
    PlayHeadType m_activePlayHead;
};

class PlayHeadPreview final : public PlayHeadLine {
    Q_OBJECT
public:
    PlayHeadPreview(TimelineViewModel& viewModel, double currentPreviewTime, int height, QWidget* parent = nullptr);

    [[nodiscard]] double currentPreviewTime() const { return m_currentPreviewTime; }
    // The time under the pointer, in seconds, as the creator keeps it.
    void setCurrentPreviewTime(double seconds);

protected:
    [[nodiscard]] double computeX() const override;

private:
    double m_currentPreviewTime;
};

} // namespace daderuz::ui::timeline
