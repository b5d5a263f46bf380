/*
 * Draws the area selection over one display and turns pointer input into changes of it. The view
 * works in two coordinate systems: widget coordinates with y down, and the geometry's view
 * coordinates with y up. toView and toWidget convert between them by flipping y against the view's
 * height. Presses come either from Qt's mouse events or, on a shaped overlay, from a platform
 * pointer catcher whose callback runs on its own thread and is queued to the main thread; both
 * paths go through pressAt, dragTo and releasePointer into AreaSelectorGeometry. setSelection is
 * where every new selection lands: repaint, mask, bar position, publication and integer size all
 * follow from it. Recording notifications switch cursor changes off and on and deactivate the
 * catcher.
 */
#include "ui/recording/ScreenAreaSelectorView.h"

#include "base/Log.h"
#include "base/NotificationNames.h"
#include "base/SettingsKeys.h"
#include "base/UserDefaults.h"
#include "platform/WindowSystem.h"
#include "shell/WindowIdentifiers.h"
#include "shell/WindowManager.h"
#include "ui/common/SystemColors.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace daderuz::ui {

namespace {

using platform::WindowSystem;

// Pen width of the border in pixels; shapeRegion also uses it, cast to int, as the width of the
// ring kept in the mask, and it sets the dash units.
constexpr double kBorderWidth = 2;
// The dots are drawn and masked at the geometry's control point size, so the visible dots match
// its handle size.
constexpr double kHandleDiameter = AreaSelectorGeometry::kControlPointSize;

QString key(const char* name) { return QString::fromLatin1(name); }

// Any cursor kind without its own case, arrow included, ends up as the standard arrow.
Qt::CursorShape cursorShape(AreaCursor cursor)
{
    switch (cursor) {
    case AreaCursor::openHand:
        return Qt::OpenHandCursor;
    case AreaCursor::crosshair:
        return Qt::CrossCursor;
    case AreaCursor::resizeUpDown:
        return Qt::SizeVerCursor;
    case AreaCursor::resizeLeftRight:
        return Qt::SizeHorCursor;
    case AreaCursor::arrow:
        break;
    }
    return Qt::ArrowCursor;
}

// Truncates toward zero: a 600.9-wide selection reports 600, so the integer size never exceeds the
// real one.
int64_t whole(double v) { return static_cast<int64_t>(std::trunc(v)); }

} // namespace

ScreenAreaSelectorView::ScreenAreaSelectorView(QSizeF initialSize, bool shaped, QWidget* parent)
    : QWidget(parent), m_size(initialSize), m_shaped(shaped)
{
    setObjectName(QStringLiteral("ScreenAreaSelectorView"));
    setMouseTracking(true);
    // Only the unshaped overlay, which has a compositor, gets a translucent background; the shaped
    // one relies on its window mask instead.
    setAttribute(Qt::WA_TranslucentBackground, !shaped);
    auto& centre = base::NotificationCenter::defaultCenter();
    using Delivery = base::NotificationCenter::Delivery;
    // While recording, the cursor stays as it is, and the catcher stops taking presses so clicks
    // reach the windows beneath.
    centre.addObserver(this, key(base::notifications::kRecordingStarted), Delivery::MainThread,
                       [this](const base::Notification&) {
                           handleRecordingStarted();
                           // The overlay lets clicks through now; so does its input window.
                           if (m_catcher)
                               m_catcher->setActive(false);
                       });
    centre.addObserver(this, key(base::notifications::kRecordingStopProcessing), Delivery::MainThread,
                       [this](const base::Notification&) { handleRecordingStopped(); });
    centre.addObserver(this, key(base::notifications::kRecordingCanceled), Delivery::MainThread,
                       [this](const base::Notification&) { handleRecordingStopped(); });
}

// The catcher is stopped before the view goes. The bar is its own top-level window and is closed
// here explicitly.
ScreenAreaSelectorView::~ScreenAreaSelectorView()
{
    stopCatchingPointer();
    if (m_controlBarWindow)
        m_controlBarWindow->close();
}

void ScreenAreaSelectorView::setupControlBarWindow(AreaDevices devices, AreaRecordingStarter starter)
{
    // The bar keeps this callback; the QPointer turns calls that arrive after the view is
    // destroyed into no-ops.
    QPointer<ScreenAreaSelectorView> self(this);
    // The bar starts with the current integer size and a rectangle of its own size at the origin;
    // updateControlBarPosition later moves it beside the selection.
    auto* bar = new AreaControlBarWindow(
        m_areaWidth, m_areaHeight,
        [self](int64_t w, int64_t h, std::optional<double> r) {
            if (self)
                self->handleControlBarResize(w, h, r);
        },
        QRectF(QPointF(0, 0), QSizeF(AreaControlBar::kSize)), std::move(devices), std::move(starter));
    m_controlBarWindow = bar;
    // Filters the bar's events so that eventFilter can move the catcher's hole whenever the bar is
    // shown, hidden, moved or resized.
    bar->installEventFilter(this);
    // From the press on the record button the presses belong to the windows
    // beneath: the start takes a while, and a press meanwhile was the user's.
    connect(bar->controlBar(), &AreaControlBar::startRequested, this, [this] {
        if (m_catcher)
            m_catcher->setActive(false);
    });
    shell::WindowManager::shared().registerWindow(bar, key(shell::windows::kAreaSelectorPanel));
}

bool ScreenAreaSelectorView::eventFilter(QObject* watched, QEvent* event)
{
    // The hole follows the strip as the display shows it: shown after the
    // catcher started, or moved by the window manager after our move.
    // Recognised by its type first: while the strip is being destroyed its
    // QWidget part still sends events (a hide), and taking it for the strip
    // then would be a downcast of what is no longer one.
    if (auto* bar = qobject_cast<AreaControlBarWindow*>(watched); bar != nullptr && bar == m_controlBarWindow) {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::Move:
        case QEvent::Resize:
            updateCatcherHoles();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ScreenAreaSelectorView::showControlBarWindow()
{
    // Does nothing until setupControlBarWindow has made the bar.
    if (!m_controlBarWindow)
        return;
    m_controlBarWindow->show();
    m_controlBarWindow->raise();
    // The strip takes the keyboard, so Escape and the size fields work at once.
    m_controlBarWindow->activateWindow();
}

void ScreenAreaSelectorView::placeFirstSelection()
{
    const QSizeF frame = size();
    // Centres the initial size in the view. For example, a 1920×1080 view with a 600×450 size
    // gives (660, 315); the same numbers hold with y flipped.
    setSelection(QRectF((frame.width() - m_size.width()) / 2, (frame.height() - m_size.height()) / 2,
                        m_size.width(), m_size.height()));
    // With no known screen, or no saved entry that savedAreaOf accepts for this screen's name and
    // size, the centred selection stays.
    if (const auto screen = WindowSystem::screenOf(window())) {
        const QVariant stored = base::UserDefaults::standard().value(key(base::settings::kSavedArea));
        if (const auto saved = savedAreaOf(stored, screen->name, screen->frame.size()))
            setSelection(*saved);
    }
}

void ScreenAreaSelectorView::setSelection(const QRectF& selection)
{
    // The geometry's selection is stored first, because the mask, the bar position and the next
    // paint all read it from there.
    m_geometry.selection = selection;
    update();
    updateShape();
    updateControlBarPosition();
    setSelectedScreenArea(selection);
    // The bar is fed truncated integers, so its fields never show a size larger than the
    // selection.
    m_areaWidth = whole(selection.width());
    m_areaHeight = whole(selection.height());
    if (m_controlBarWindow && m_controlBarWindow->controlBar())
        m_controlBarWindow->controlBar()->updateSize(m_areaWidth, m_areaHeight);
}

// Flips y: in a view 1080 high, widget y 100 becomes view y 980.
QPointF ScreenAreaSelectorView::toView(QPointF p) const { return {p.x(), height() - p.y()}; }

QRectF ScreenAreaSelectorView::toWidget(const QRectF& r) const
{
    // Flips a rectangle: view y 315 with height 450 in a 1080-high view becomes widget y 1080 −
    // 315 − 450 = 315.
    return {r.x(), height() - r.y() - r.height(), r.width(), r.height()};
}

std::optional<QRectF> ScreenAreaSelectorView::toScreen(const QRectF& r) const
{
    if (!window() || !WindowSystem::screenOf(window()))
        return std::nullopt;
    // The view fills the overlay, whose frame is the display's.
    const QRectF frame = WindowSystem::frame(window());
    // The result is the rectangle shifted by the overlay's frame origin, since the view fills that
    // frame.
    return r.translated(frame.topLeft());
}

std::optional<double> ScreenAreaSelectorView::ratio() const
{
    if (!m_controlBarWindow || !m_controlBarWindow->controlBar())
        return std::nullopt;
    return aspectRatioValue(m_controlBarWindow->controlBar()->selectedRatio());
}

void ScreenAreaSelectorView::updateControlBarPosition()
{
    // Without a selection or a bar there is nothing to place.
    if (!m_geometry.selection || !m_controlBarWindow)
        return;
    if (const auto onScreen = toScreen(*m_geometry.selection))
        m_controlBarWindow->updatePosition(*onScreen);
    // The catcher's hole is refreshed even when the bar could not be placed, so it follows the
    // bar's actual frame.
    updateCatcherHoles();
}

QRegion ScreenAreaSelectorView::shapeRegion() const
{
    if (!m_geometry.selection)
        return {};
    const QRect inner = toWidget(*m_geometry.selection).toAlignedRect();
    const int b = static_cast<int>(kBorderWidth);
    // A ring b pixels wide around the selection: for a 600×450 selection it is the 604×454
    // rectangle minus the inner one.
    QRegion region = QRegion(inner.adjusted(-b, -b, b, b)).subtracted(QRegion(inner));
    for (AreaResizeHandle h : kAllResizeHandles) {
        const QPointF c = toView(AreaSelectorGeometry::handlePoint(*m_geometry.selection, h));
        const QRectF dot(c.x() - kHandleDiameter / 2, c.y() - kHandleDiameter / 2, kHandleDiameter, kHandleDiameter);
        // Each handle adds a circle around its point, so the dots that stick out of the ring stay
        // visible and pressable.
        region += QRegion(dot.toAlignedRect(), QRegion::Ellipse);
    }
    return region;
}

void ScreenAreaSelectorView::updateShape()
{
    if (m_shaped && window())
        window()->setMask(shapeRegion());
}

void ScreenAreaSelectorView::paintEvent(QPaintEvent*)
{
    // The whole view bounds moving and drawing, whatever part is repainted.
    m_geometry.maxFrame = QRectF(0, 0, width(), height());
    QPainter p(this);
    if (!m_geometry.selection)
        return;
    const QRectF sel = toWidget(*m_geometry.selection);
    // Clicks passing through the overlay mark a running recording.
    const bool recording = WindowSystem::ignoresMouseEvents(window());
    if (!m_shaped) {
        // Source mode replaces the pixels instead of blending them. The odd-even path of the view
        // plus the selection fills only the part outside the selection, with half-transparent
        // black.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        QPainterPath dim;
        dim.setFillRule(Qt::OddEvenFill);
        dim.addRect(QRectF(rect()));
        dim.addRect(sel);
        p.fillPath(dim, QColor(0, 0, 0, 128));
        // Almost clear, so the inside still takes the pointer; left out while
        // clicks pass through anyway.
        p.fillRect(sel, recording ? QColor(0, 0, 0, 0) : QColor(255, 255, 255, 3));
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    p.setRenderHint(QPainter::Antialiasing);
    // With a compositor the border is stroked on the selection's edge, half
    // inside it; the shaped overlay keeps its band just outside, since the
    // window's shape leaves the inside out.
    const double out = m_shaped ? kBorderWidth / 2 : 0;
    const QRectF band = sel.adjusted(-out, -out, out, out);
    if (m_shaped) {
        // A solid white line goes under the dashes on the shaped overlay, so the gaps between the
        // dashes show white.
        p.setPen(QPen(Qt::white, kBorderWidth));
        p.drawRect(band);
    }
    QPen dashes(colors::accentGreen(), kBorderWidth, Qt::CustomDashLine, Qt::FlatCap);
    // Dash lengths are in units of the pen width: 4 / 2 = 2 units, which gives 4-pixel dashes and
    // 4-pixel gaps.
    dashes.setDashPattern({4 / kBorderWidth, 4 / kBorderWidth});
    p.setPen(dashes);
    p.setBrush(Qt::NoBrush);
    p.drawRect(band);
    p.setPen(Qt::NoPen);
    p.setBrush(colors::accentGreen());
    for (AreaResizeHandle h : kAllResizeHandles) {
        const QPointF c = toView(AreaSelectorGeometry::handlePoint(*m_geometry.selection, h));
        p.drawEllipse(c, kHandleDiameter / 2, kHandleDiameter / 2);
    }
}

void ScreenAreaSelectorView::mousePressEvent(QMouseEvent* event)
{
    // Only the left button starts a press; other buttons are ignored.
    if (event->button() == Qt::LeftButton)
        pressAt(event->position());
}

void ScreenAreaSelectorView::pressAt(QPointF widgetPoint)
{
    // With the input window the inside can be pressed: it moves, as with a compositor.
    m_geometry.press(toView(widgetPoint), m_shaped && !m_catcher);
    // A click may have raised the overlay over its strip.
    WindowSystem::shared().restack();
}

void ScreenAreaSelectorView::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF point = toView(event->position());
    // Without the left button held, a move is a hover: it updates the cursor from the hit test
    // unless a recording has frozen it.
    if (!(event->buttons() & Qt::LeftButton)) {
        if (m_allowCursorChange)
            setCursor(cursorShape(m_geometry.cursorAt(point)));
        return;
    }
    dragTo(event->position());
}

void ScreenAreaSelectorView::dragTo(QPointF widgetPoint)
{
    const QPointF point = toView(widgetPoint);
    // A drag with no recorded press, for example one that started outside the view, is ignored.
    if (!m_geometry.initialLocation)
        return;
    // A press that began on the strip is the strip's (both in screen coordinates).
    if (m_controlBarWindow) {
        // The press point is converted to screen coordinates as a zero-size rectangle, so it can
        // be compared with the bar's frame.
        const auto pressed = toScreen(QRectF(*m_geometry.initialLocation, QSizeF(0, 0)));
        if (pressed && WindowSystem::frame(m_controlBarWindow).contains(pressed->topLeft()))
            return;
    }
    const auto before = m_geometry.selection;
    // The selection is applied only when the drag reports a change and it differs from before, so
    // unchanged moves do not republish or move the bar.
    if (m_geometry.drag(point, ratio()) && m_geometry.selection && m_geometry.selection != before)
        setSelection(*m_geometry.selection);
}

void ScreenAreaSelectorView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        releasePointer();
}

void ScreenAreaSelectorView::releasePointer()
{
    m_geometry.release();
    // The selection is saved once per release, not on every drag step.
    saveSelectedArea();
}

void ScreenAreaSelectorView::startCatchingPointer()
{
    // Only a shaped overlay that has a window, does not yet catch, and is not passing clicks
    // through gets a catcher.
    if (!m_shaped || m_catcher || !window() || WindowSystem::ignoresMouseEvents(window()))
        return;
    auto catcher = platform::makePointerCatcher();
    // Where the platform offers no catcher, the border-only press path is used instead.
    if (!catcher)
        return;
    // The catcher works in physical pixels: a 1920×1080 frame at scale 2.0 becomes 3840×2160.
    const double scale = window()->devicePixelRatioF();
    const QRect frame = window()->geometry();
    const QRect area(QPoint(qRound(frame.x() * scale), qRound(frame.y() * scale)),
                     QSize(qRound(frame.width() * scale), qRound(frame.height() * scale)));
    QPointer<ScreenAreaSelectorView> self(this);
    // This callback runs on the catcher's thread; it only queues the event to the main thread.
    auto started = catcher->start(area, [self](const platform::CaughtPointerEvent& event) {
        // The catcher's thread (joined before the view goes): the view
        // handles it on the main thread, if it still exists then.
        ScreenAreaSelectorView* view = self.data();
        if (!view)
            return;
        QMetaObject::invokeMethod(
            view,
            [self, event] {
                if (self)
                    self->handleCaught(event);
            },
            Qt::QueuedConnection);
    });
    // If the start fails, a warning is logged and the catcher is dropped, so catchesPointer stays
    // false.
    if (!started) {
        LOGW("The area selector cannot take presses over its inside: {}", started.error().message);
        return;
    }
    // The catcher is kept only once it has started, which is why updateCatcherHoles can assume a
    // running catcher.
    m_catcher = std::move(catcher);
    updateCatcherHoles();
}

void ScreenAreaSelectorView::stopCatchingPointer()
{
    if (m_catcher)
        m_catcher->stop();
    m_catcher.reset();
}

void ScreenAreaSelectorView::updateCatcherHoles()
{
    if (!m_catcher)
        return;
    // An empty list, used while the bar is hidden or absent, leaves the whole display covered.
    std::vector<QRect> holes;
    if (m_controlBarWindow && m_controlBarWindow->isVisible()) {
        // The hole is the bar's frame, scaled to physical pixels in the same way as the catcher's
        // area.
        const double scale = m_controlBarWindow->devicePixelRatioF();
        const QRect f = m_controlBarWindow->frameGeometry();
        holes.emplace_back(QPoint(qRound(f.x() * scale), qRound(f.y() * scale)),
                           QSize(qRound(f.width() * scale), qRound(f.height() * scale)));
    }
    m_catcher->setHoles(holes);
}

void ScreenAreaSelectorView::handleCaught(const platform::CaughtPointerEvent& event)
{
    // This check also covers events queued before the recording started; it switches the catcher
    // off late if needed.
    if (!window() || WindowSystem::ignoresMouseEvents(window())) {
        // The recording runs: presses belong to the windows beneath.
        if (m_catcher)
            m_catcher->setActive(false);
        return;
    }
    // event.root is in physical pixels; dividing by the scale gives logical global coordinates
    // before mapping into the view.
    const QPointF global = QPointF(event.root) / window()->devicePixelRatioF();
    const QPointF point = mapFromGlobal(global);
    using Kind = platform::CaughtPointerEvent::Kind;
    switch (event.kind) {
    case Kind::press:
        // Only button 1 presses and releases, and moves with the left button held, reach the
        // geometry.
        if (event.button == 1)
            pressAt(point);
        break;
    case Kind::move:
        if (event.leftHeld)
            dragTo(point);
        break;
    case Kind::release:
        if (event.button == 1)
            releasePointer();
        break;
    }
}

void ScreenAreaSelectorView::saveSelectedArea()
{
    if (!m_geometry.selection || !window())
        return;
    const auto screen = WindowSystem::screenOf(window());
    if (!screen)
        return;
    base::UserDefaults& defaults = base::UserDefaults::standard();
    const QString name = key(base::settings::kSavedArea);
    // withSavedArea merges the selection into the stored value under this screen's name, so other
    // displays' entries stay.
    defaults.setValue(name, withSavedArea(defaults.value(name), screen->name, *m_geometry.selection));
}

void ScreenAreaSelectorView::handleControlBarResize(int64_t width, int64_t height, std::optional<double> ratio)
{
    if (!m_geometry.selection)
        return;
    const auto screen = window() ? WindowSystem::screenOf(window()) : std::nullopt;
    const auto origin = toScreen(*m_geometry.selection);
    if (!screen || !origin)
        return;
    const QPointF screenMax(screen->frame.x() + screen->frame.width(), screen->frame.y() + screen->frame.height());
    // typedSize fits the typed size or ratio between the selection's screen origin and the
    // screen's far corner, and gives none when nothing fits.
    const auto fitted = AreaSelectorGeometry::typedSize(width, height, ratio, origin->topLeft(), screenMax);
    if (!fitted) {
        // Nothing fits: the bar shows the selection's size again.
        if (m_controlBarWindow && m_controlBarWindow->controlBar())
            m_controlBarWindow->controlBar()->updateSize(m_areaWidth, m_areaHeight);
        return;
    }
    // The top-left corner stays where it is; only the size changes.
    setSelection(QRectF(m_geometry.selection->topLeft(), *fitted));
}

} // namespace daderuz::ui
