// The timeline's control strip: the current time, the buttons jump to the
// start / play or pause / jump to the end, and the project's length.
//
// Keeps no state: it shows the view model's `currentTime`, `duration` and
// `isPlaying` as they change and calls seekToStart, play, pause and seekToEnd.
// The view model must outlive the strip. Main thread only.
#pragma once

#include <QAbstractButton>
#include <QString>
#include <QWidget>

class QLabel;

namespace daderuz::ui::timeline {

class TimelineViewModel;

// A time of x seconds as "%d:%02d.%02d": whole minutes (not folded into
// hours), seconds, hundredths, each cut, not rounded (75.456 → "1:15.45").
// A time that is not finite or does not fit a 64-bit integer reads "0:00.00".
[[nodiscard]] QString timelineTimeText(double seconds);

// A square plain button whose label is one symbol drawn in the button's
// foreground colour; its whole square takes clicks.
class SymbolButton final : public QAbstractButton {
    Q_OBJECT
public:
    SymbolButton(const QString& symbol, int side, int symbolSide, const QColor& colour, QWidget* parent = nullptr);

    [[nodiscard]] const QString& symbol() const { return m_symbol; }
    void setSymbol(const QString& symbol);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    int m_symbolSide;
    QColor m_colour;
};

class PlaybackControls final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpacing = 24;
    static constexpr int kButtonSide = 32;
    static constexpr int kGroupCornerRadius = 6;

    explicit PlaybackControls(TimelineViewModel& viewModel, QWidget* parent = nullptr);

    [[nodiscard]] QLabel* currentTimeLabel() const { return m_currentTime; }
    [[nodiscard]] QLabel* durationLabel() const { return m_duration; }
    [[nodiscard]] QWidget* buttonGroup() const { return m_group; }
    [[nodiscard]] SymbolButton* backwardButton() const { return m_backward; }
    [[nodiscard]] SymbolButton* playPauseButton() const { return m_playPause; }
    [[nodiscard]] SymbolButton* forwardButton() const { return m_forward; }

private:
    void showState();

    TimelineViewModel& m_viewModel;
    QLabel* m_currentTime;
    QWidget* m_group;
    SymbolButton* m_backward;
    SymbolButton* m_playPause;
    SymbolButton* m_forward;
    QLabel* m_duration;
};

} // namespace daderuz::ui::timeline
