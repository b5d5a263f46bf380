// The panel on which the user draws the capture area. It covers the chosen
// display's whole frame and sets itself up: not opaque (clear where a
// compositor shows it, else shaped to the selector's border and handles), no
// shadow, the status-bar level, shown on every workspace, never taking the
// keyboard, kept when closed. It hosts the ScreenAreaSelectorView, which
// makes the area control bar. The registry registers it as "areaSelection".
//
// While it is open, also during the recording (the overlay then lets clicks
// through), Escape (not its repeats) closes the strip and the overlay and
// runs the start-up routing. Closing the overlay closes its strip.
//
// Main thread only.
#pragma once

#include "platform/Screens.h"
#include "ui/recording/AreaControlBar.h"

#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <optional>

namespace daderuz::ui {

class ScreenAreaSelectorView;

class ScreenAreaSelectorWindow : public QWidget {
    Q_OBJECT
public:
    // `screenFrame` in model coordinates; the selection starts centred, or
    // where the display's saved area says.
    ScreenAreaSelectorWindow(const QRectF& screenFrame, double selectionWidth, double selectionHeight,
                             AreaDevices devices = AreaDevices::shared(),
                             AreaRecordingStarter starter = engineAreaRecordingStarter());

    [[nodiscard]] QSizeF initialSelectionSize() const { return m_selectionSize; }
    [[nodiscard]] ScreenAreaSelectorView* view() const { return m_view; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QSizeF m_selectionSize;
    ScreenAreaSelectorView* m_view;
    EscapeMonitor* m_keyboardMonitor;
};

// Opens the area selector over the display `display` (the primary one when
// none is given or none matches) with the initial 600 x 450 selection: what
// the main window's custom-area choice calls.
void openAreaSelector(std::optional<platform::DisplayId> display = std::nullopt);

} // namespace daderuz::ui
