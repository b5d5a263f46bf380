// The zoom panel's plain buttons: a label padded 6 points all round on a
// rounded rectangle (radius 8). ZoomModeButton stands for one focus mode: its
// text is the mode's localised name, drawn in the accent colour on the accent
// at 20 % while selected, else in the window's text colour on grey at 20 %
// while the pointer is over it, else on the window background at 50 %; a tap
// runs its action. ZoomConfigBackButton (the panel's way out) draws a
// chevron before its text, in the same way but never selected.
//
// Main thread only.
#pragma once

#include <QAbstractButton>

#include <functional>

namespace daderuz::ui::timeline {

// `automatic` is the mode the texts call "auto" (a word C++ keeps for itself).
enum class ZoomMode { automatic, manual };
// Both modes, in the order the panel shows them.
inline constexpr ZoomMode kAllZoomModes[] = {ZoomMode::automatic, ZoomMode::manual};
// The mode's localisation key, its case name: "auto" or "manual".
[[nodiscard]] const char* zoomModeKey(ZoomMode mode);

// What the two buttons share: the padded label on its rounded fill.
class ZoomPanelButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kPadding = 6;
    static constexpr double kCornerRadius = 8;
    static constexpr int kFontSize = 13;

    explicit ZoomPanelButton(QWidget* parent = nullptr);

    [[nodiscard]] bool isHovered() const { return m_hovered; }
    [[nodiscard]] bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // The symbol drawn before the text, if any, and its side.
    virtual QString symbolName() const { return {}; }
    virtual int symbolSide() const { return 0; }

    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool m_hovered = false;
    bool m_selected = false;
};

class ZoomModeButton : public ZoomPanelButton {
    Q_OBJECT
public:
    ZoomModeButton(ZoomMode mode, bool isSelected, std::function<void()> action, QWidget* parent = nullptr);

    [[nodiscard]] ZoomMode mode() const { return m_mode; }
    // Looks the mode's name up again (after a language switch).
    void retranslate();

private:
    ZoomMode m_mode;
    std::function<void()> m_action;
};

class ZoomConfigBackButton : public ZoomPanelButton {
    Q_OBJECT
public:
    static constexpr int kChevronSide = 12;
    static constexpr int kSpacing = 4;

    explicit ZoomConfigBackButton(QWidget* parent = nullptr);

protected:
    QString symbolName() const override;
    int symbolSide() const override { return kChevronSide; }
};

} // namespace daderuz::ui::timeline
