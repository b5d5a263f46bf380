// The pieces every sidebar panel is built from: the watch that keeps a panel
// in step with the scene's published settings, a slider over a range of real
// numbers, the switch, the "Reset" button, the labelled slider row with its
// value text, and the icon-and-title pair of a panel row.
//
// Panels change the scene only through the editor's document
// (EditorDocument.h); they read back what the scene then holds (a panel
// never shows a value the scene does not have). Reading back into a control
// never writes the scene again: the controls are updated with their signals
// blocked, so a scene value outside a slider's range stays as it is.
//
// Main thread only. The scene must outlive every panel that watches it.
#pragma once

#include "base/Published.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QSlider>
#include <QWidget>

#include <functional>
#include <utility>
#include <vector>

class QHBoxLayout;
class QLabel;

namespace daderuz::ui {

class SymbolView;

namespace sidebar {

// The panels' text styles and colours beyond ui/common/Fonts.h.
[[nodiscard]] QFont captionFont();
[[nodiscard]] QColor systemBlue();
[[nodiscard]] QColor windowBackground();

// `value` formatted as C's printf does with `format` (one double, such as
// "%.2f"): 0.125 gives "0.12", as the binary value lies below the half.
[[nodiscard]] QString formatted(const char* format, double value);

// A value with its fraction cut off ("10" for 10.9, "-3" for -3.7, "0" for
// -0.5), without the limits of an integer type; a value that is no finite
// number reads as printf writes it ("nan", "inf").
[[nodiscard]] QString wholeNumberText(double value);

// A label showing the text of `key` in the interface language, now and after
// every language switch.
[[nodiscard]] QLabel* localizedLabel(const char* key, const QFont& font);
// The same for a widget's tooltip.
void localizeToolTip(QWidget* widget, const QString& key);
// The headline of a panel ("Background", "Camera", ...), over the full width.
[[nodiscard]] QLabel* makeHeading(const char* key);
// `label` in the secondary text colour.
QLabel* secondary(QLabel* label);
// A row of the title of `titleKey` at the left and `toggle` at the right.
[[nodiscard]] QHBoxLayout* switchRow(const char* titleKey, QAbstractButton* toggle);

} // namespace sidebar

// Change actions added to published settings, removed again when the watch
// goes (a panel keeps one as a member, so they end with the panel).
class SceneWatch {
public:
    SceneWatch() = default;
    SceneWatch(const SceneWatch&) = delete;
    SceneWatch& operator=(const SceneWatch&) = delete;
    ~SceneWatch()
    {
        for (auto& remove : m_removers)
            remove();
    }

    // `changed` runs after every change of `setting`'s value.
    template <class T, class Equal>
    void onChange(const base::Published<T, Equal>& setting, std::function<void()> changed)
    {
        const base::ObserverId id = setting.onChange(std::move(changed));
        m_removers.push_back([&setting, id] { setting.removeObserver(id); });
    }

private:
    std::vector<std::function<void()>> m_removers;
};

// A button its class paints, which keeps whether it is selected and whether
// the pointer is over it; a change of either repaints it. It takes no
// keyboard focus.
class SelectableButton : public QAbstractButton {
    Q_OBJECT
public:
    [[nodiscard]] bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    [[nodiscard]] bool isHovered() const { return m_hovered; }

protected:
    explicit SelectableButton(QWidget* parent = nullptr);
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool m_selected = false;
    bool m_hovered = false;
};

// A horizontal slider over a closed range of real numbers: continuous (1000
// positions) or moving in steps. valueMoved() tells of the user's movements
// only, one per position reached; setCurrentValue() moves the knob silently
// and clamps only what the knob shows. The mouse wheel scrolls the panel
// under the slider and never moves it, so scrolling through a panel changes
// no setting.
class RangeSlider : public QSlider {
    Q_OBJECT
public:
    static constexpr int kContinuousPositions = 1000;

    // `step` 0 is continuous.
    RangeSlider(double minimum, double maximum, double step = 0, QWidget* parent = nullptr);

    [[nodiscard]] double minimumValue() const { return m_minimum; }
    [[nodiscard]] double maximumValue() const { return m_maximum; }
    // The value at the knob: the range's ends exactly at the ends.
    [[nodiscard]] double currentValue() const { return valueAt(value()); }
    void setCurrentValue(double value);
    [[nodiscard]] double valueAt(int position) const;
    [[nodiscard]] int positionOf(double value) const;

signals:
    void valueMoved(double value);

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    double m_minimum;
    double m_maximum;
};

// An on/off switch: a pill that slides its knob to the right and turns green
// when on. toggled() tells of the user's presses; setChecked() with signals
// blocked shows a value silently.
class SidebarSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit SidebarSwitch(QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The panels' "Reset" button: the caption-font text on a rounded, nearly
// opaque window-coloured plate.
class SidebarResetButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit SidebarResetButton(QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// One setting as two lines: its title with the value text at the right end,
// and below it the slider with a "Reset" button. The row reads the value
// through `read` whenever refresh() is called, writes every movement through
// `write`, and runs `reset` for the button.
class SidebarSliderRow : public QWidget {
    Q_OBJECT
public:
    struct Binding {
        std::function<double()> read;
        std::function<void(double)> write;
        std::function<QString(double)> text; // the value text of a value
        std::function<void()> reset;
    };

    SidebarSliderRow(const char* titleKey, double minimum, double maximum, Binding binding,
                     QWidget* parent = nullptr);

    // Shows the value `read` gives now.
    void refresh();

    [[nodiscard]] QLabel* title() const { return m_title; }
    [[nodiscard]] QLabel* valueText() const { return m_value; }
    [[nodiscard]] RangeSlider* slider() const { return m_slider; }
    [[nodiscard]] SidebarResetButton* resetButton() const { return m_reset; }

private:
    Binding m_binding;
    QLabel* m_title;
    QLabel* m_value;
    RangeSlider* m_slider;
    SidebarResetButton* m_reset;
};

// The icon and the title of a panel row (a microphone and "Microphone"),
// added to `row` with the row's spacing; no font or colour of their own.
// Returns the title label, whose text follows the language.
QLabel* iconLabelContent(QHBoxLayout* row, const char* systemName, const char* titleKey);

} // namespace daderuz::ui
