// The scrolling area of the editor's sidebar panels (CustomScrollView) and
// its scroll bar (CustomScroller).
//
// The content is pinned to the area's top and to both of its sides: it is
// always exactly as wide as the visible area and as tall as it wants to be,
// so the area scrolls vertically when the panel is taller than the sidebar
// and never sideways. The vertical bar appears only while the content does
// not fit; it takes a column of its own beside the content (it is never laid
// over it) and draws only its knob, no track. The area draws no background
// and no border.
//
// Main thread only.
#pragma once

#include <QScrollArea>
#include <QScrollBar>

namespace daderuz::ui {

class CustomScroller : public QScrollBar {
    Q_OBJECT
public:
    static constexpr int kWidth = 10;

    explicit CustomScroller(QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override;
    // Where the knob is drawn, in the scroller's own coordinates.
    [[nodiscard]] QRect knobRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class CustomScrollView : public QScrollArea {
    Q_OBJECT
public:
    explicit CustomScrollView(QWidget* parent = nullptr);

    // Shows `content` (taking it over), pinned as above; the previous
    // content is deleted.
    void setContent(QWidget* content);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void pinContent();
};

} // namespace daderuz::ui
