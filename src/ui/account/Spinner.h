// An indeterminate progress indicator: twelve spokes turning, drawn only
// while it is shown.
//
// Main thread only.
#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace daderuz::ui {

class Spinner : public QWidget {
    Q_OBJECT
public:
    // `diameter` in logical pixels (the platform's 32 scaled as asked).
    explicit Spinner(int diameter, QWidget* parent = nullptr);

    // The spokes' colour (dark gray unless set); older spokes fade out.
    void setColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer m_timer;
    int m_step = 0;
    QColor m_color{60, 60, 67};
};

} // namespace daderuz::ui
