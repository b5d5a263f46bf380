// The panel on which the user draws the capture area. It covers the chosen
// display's whole frame and sets itself up: not opaque (clear where a
// compositor shows it), no shadow, the status-bar level, shown on every
// workspace, kept when closed. The registry registers it as "areaSelection".
//
// Main thread only.
#pragma once

#include <QRectF>
#include <QSizeF>
#include <QWidget>

namespace daderuz::ui {

class ScreenAreaSelectorWindow : public QWidget {
    Q_OBJECT
public:
    // `screenFrame` in model coordinates; the selection starts centred.
    ScreenAreaSelectorWindow(const QRectF& screenFrame, double selectionWidth, double selectionHeight);

    [[nodiscard]] QSizeF initialSelectionSize() const { return m_selectionSize; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSizeF m_selectionSize;
};

} // namespace daderuz::ui
