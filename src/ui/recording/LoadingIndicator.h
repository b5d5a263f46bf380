// The spinner that stands in for a control's icon while its operation runs:
// an open arc (70 % of a circle) in white, turning clockwise once a second
// for as long as it is shown.
//
// Main thread only.
#pragma once

#include <QVariantAnimation>
#include <QWidget>

namespace daderuz::ui {

class LoadingIndicator : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSide = 24;
    static constexpr int kTurnMs = 1000;

    explicit LoadingIndicator(QWidget* parent = nullptr);

    [[nodiscard]] bool isAnimating() const { return m_isAnimating; }
    // Degrees turned so far in the current turn.
    [[nodiscard]] double angle() const { return m_angle; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QVariantAnimation m_turn;
    bool m_isAnimating = false;
    double m_angle = 0;
};

} // namespace daderuz::ui
