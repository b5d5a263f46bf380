// A compact labelled slider of the panels (the audio panel's volume rows):
// the title in a 48-point column, the slider moving in steps, and the value
// formatted with a printf format in a 32-point column ("0.75").
//
// The value is bound through two functions: `read` gives the value to show
// (on refresh()), `write` receives every movement of the slider.
//
// Main thread only.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;

namespace daderuz::ui {

class RangeSlider;

class ControlSliderView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTitleWidth = 48;
    static constexpr int kValueWidth = 32;

    // `title` is shown as given; `format` takes one double ("%.2f").
    ControlSliderView(const QString& title, double minimum, double maximum, double step, const char* format,
                      std::function<double()> read, std::function<void(double)> write, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    // Shows the value `read` gives now.
    void refresh();

    [[nodiscard]] QLabel* titleLabel() const { return m_title; }
    [[nodiscard]] RangeSlider* slider() const { return m_slider; }
    [[nodiscard]] QLabel* valueText() const { return m_value; }

private:
    const char* m_format;
    std::function<double()> m_read;
    std::function<void(double)> m_write;
    QLabel* m_title;
    RangeSlider* m_slider;
    QLabel* m_value;
};

} // namespace daderuz::ui
