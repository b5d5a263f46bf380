// The timeline's video row: one bar over the whole length of the recording,
// in the video colour (#00B4D8 at 0.8, corner radius 4), `trackContentHeight`
// tall and centred in a row `trackHeight` tall. Its width is what the host
// gives it (the content's width).
//
// It only draws: it handles no gesture, so presses, moves and hovering over
// any part of it go on to the host's handlers, and nothing about it changes
// with the pointer or the play heads. Main thread only.
#pragma once

#include <QWidget>

namespace daderuz::ui::timeline {

class VideoTrack final : public QWidget {
    Q_OBJECT
public:
    static constexpr double kCornerRadius = 4;
    static constexpr double kOpacity = 0.8;
    static constexpr const char* kColour = "#00B4D8";

    VideoTrack(double trackHeight, double trackContentHeight, QWidget* parent = nullptr);

    void setTrackHeights(double trackHeight, double trackContentHeight);
    [[nodiscard]] double trackHeight() const { return m_trackHeight; }
    [[nodiscard]] double trackContentHeight() const { return m_trackContentHeight; }
    // The bar in the row's coordinates.
    [[nodiscard]] QRectF barRect() const;
    [[nodiscard]] static QColor barColour();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_trackHeight;
    double m_trackContentHeight;
};

} // namespace daderuz::ui::timeline
