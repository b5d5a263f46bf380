/*
 * Builds the full-display overlay for picking a recording area and ties it to the
 * ScreenAreaSelectorView it hosts. The constructor first configures the window through the
 * platform WindowSystem. It then creates the view, sizes it, and has the view make, place and show
 * the control bar, in that order. Show and hide start and stop the view's pointer catching, and
 * show and resize redo its shape; close shuts the control bar and drops the Escape monitor.
 * openAreaSelector resolves a display and hands it to the window manager.
 */
#include "ui/recording/ScreenAreaSelectorWindow.h"

#include "platform/WindowSystem.h"
#include "shell/WindowManager.h"
#include "ui/recording/ScreenAreaSelectorView.h"

#include <QVBoxLayout>

namespace daderuz::ui {

ScreenAreaSelectorWindow::ScreenAreaSelectorWindow(const QRectF& screenFrame, double selectionWidth,
                                                   double selectionHeight, AreaDevices devices,
                                                   AreaRecordingStarter starter)
    : QWidget(nullptr,
              Qt::Window | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint | Qt::WindowDoesNotAcceptFocus),
      m_selectionSize(selectionWidth, selectionHeight),
      m_view(nullptr),
      // Also while the recording runs (clicks pass through): Escape then
      // takes the overlay away and brings back the start-up window.
      m_keyboardMonitor(new EscapeMonitor(abandonAreaSelection, this))
{
    platform::WindowSystem& ws = platform::WindowSystem::shared();
    setObjectName(QStringLiteral("ScreenAreaSelectorWindow"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    // The same flag is passed to the view below; with a compositor the window gets a translucent
    // background instead of a shape.
    const bool shaped = !ws.compositorRunning();
    if (!shaped)
        setAttribute(Qt::WA_TranslucentBackground);
    ws.setLevel(this, platform::kStatusWindowLevel);
    ws.setShownOnAllWorkspaces(this, true);
    platform::WindowSystem::setFrame(this, screenFrame);

    m_view = new ScreenAreaSelectorView(m_selectionSize, shaped, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    // Sized by hand because the layout only gives the view its size once it is activated, and the
    // selection and control-bar setup below need the full frame.
    m_view->resize(size());
    m_view->setupControlBarWindow(std::move(devices), std::move(starter));
    m_view->placeFirstSelection();
    m_view->showControlBarWindow();
}

void ScreenAreaSelectorWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The window system's own shaping runs first on every show; ours follows.
    m_view->updateShape();
    m_view->startCatchingPointer();
}

void ScreenAreaSelectorWindow::hideEvent(QHideEvent* event)
{
    // Stopped before the base handler runs, so each start in showEvent is paired with a stop here.
    m_view->stopCatchingPointer();
    QWidget::hideEvent(event);
}

void ScreenAreaSelectorWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_view->updateShape();
}

void ScreenAreaSelectorWindow::closeEvent(QCloseEvent* event)
{
    if (AreaControlBarWindow* bar = m_view->controlBarWindow())
        bar->close();
    // Nulled after deletion so a second close event deletes nothing twice; the control bar is
    // closed first so it does not outlast the overlay.
    delete m_keyboardMonitor;
    m_keyboardMonitor = nullptr;
    QWidget::closeEvent(event);
}

void openAreaSelector(std::optional<platform::DisplayId> display)
{
    const platform::Screens& screens = platform::Screens::shared();
    std::optional<platform::ScreenInfo> screen = display ? screens.screenWithId(*display) : std::nullopt;
    // An unknown or absent display id falls back to the main screen; with no main screen either,
    // nothing opens.
    if (!screen)
        screen = screens.mainScreen();
    if (!screen)
        return;
    shell::WindowManager::shared().showAreaSelector(*screen, ScreenAreaSelectorView::kInitialWidth,
                                                    ScreenAreaSelectorView::kInitialHeight);
}

} // namespace daderuz::ui
