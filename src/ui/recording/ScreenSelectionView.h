// The main window's screen section: a title with the display pull-down
// ("Screen1", "Screen2", ... with a check mark at the selected one) and two
// buttons, full screen and custom area, the current one in the accent colour.
//
// Main thread only.
#pragma once

#include "ui/recording/MainWindowViewModel.h"

#include <QAbstractButton>
#include <QWidget>

class QLabel;
class QMenu;
class QToolButton;

namespace daderuz::ui {

class ScreenModeButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kCornerRadius = 8;

    ScreenModeButton(ScreenSelectionMode mode, QWidget* parent = nullptr);

    [[nodiscard]] ScreenSelectionMode mode() const { return m_mode; }
    [[nodiscard]] bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ScreenSelectionMode m_mode;
    bool m_selected = false;
};

class ScreenSelectionView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMenuWidth = 80;

    explicit ScreenSelectionView(MainWindowViewModel& model, QWidget* parent = nullptr);

    [[nodiscard]] QToolButton* displayMenuButton() const { return m_displayButton; }
    [[nodiscard]] QMenu* displayMenu() const { return m_menu; }
    [[nodiscard]] ScreenModeButton* modeButton(ScreenSelectionMode mode) const;

private:
    void rebuild();
    void rebuildMenu();

    MainWindowViewModel& m_model;
    QLabel* m_title;
    QToolButton* m_displayButton;
    QMenu* m_menu;
    ScreenModeButton* m_fullScreen;
    ScreenModeButton* m_customArea;
};

} // namespace daderuz::ui
