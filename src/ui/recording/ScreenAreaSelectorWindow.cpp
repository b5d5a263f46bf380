#include "ui/recording/ScreenAreaSelectorWindow.h"

#include "platform/WindowSystem.h"

#include <QPainter>

namespace daderuz::ui {

ScreenAreaSelectorWindow::ScreenAreaSelectorWindow(const QRectF& screenFrame, double selectionWidth,
                                                   double selectionHeight)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint),
      m_selectionSize(selectionWidth, selectionHeight)
{
    platform::WindowSystem& ws = platform::WindowSystem::shared();
    setObjectName(QStringLiteral("ScreenAreaSelectorWindow"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    if (ws.compositorRunning())
        setAttribute(Qt::WA_TranslucentBackground);
    ws.setLevel(this, platform::kStatusWindowLevel);
    ws.setShownOnAllWorkspaces(this, true);
    platform::WindowSystem::setFrame(this, screenFrame);
}

void ScreenAreaSelectorWindow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // A dimmed screen with the initial selection in the middle; where no
    // compositor runs the dim colour is opaque.
    const bool clear = testAttribute(Qt::WA_TranslucentBackground);
    p.fillRect(rect(), clear ? QColor(0, 0, 0, 80) : QColor(0x40, 0x40, 0x40));
    const QRectF selection((width() - m_selectionSize.width()) / 2, (height() - m_selectionSize.height()) / 2,
                           m_selectionSize.width(), m_selectionSize.height());
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(selection, clear ? QColor(0, 0, 0, 0) : QColor(0x80, 0x80, 0x80));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setPen(QPen(Qt::white, 2, Qt::DashLine));
    p.drawRect(selection);
}

} // namespace daderuz::ui
