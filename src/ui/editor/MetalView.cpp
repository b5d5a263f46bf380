/*
 * A widget that shows the scene's preview. MetalViewCoordinator draws each picture offscreen, and
 * the picture is read back into a QImage that paintEvent paints. Every redraw request goes through
 * requestDraw, which marks the picture stale and schedules a paint. drawAhead can start a picture
 * before the widget paints, and the next paint shows that picture first. Drawing is set up once,
 * and its error text replaces the picture when setup fails. The view registers itself with the
 * scene on construction and unregisters in the destructor, before drawing is torn down.
 */
#include "ui/editor/MetalView.h"

#include "base/Log.h"
#include "project/LanguageManager.h"
#include "scene/Scene3D.h"

#include <QPainter>

#include <cstdio>
#include <utility>

namespace daderuz::ui {

MetalView::MetalView(scene::Scene3D& scene, QWidget* parent)
    : MetalView(scene, MetalViewCoordinator::Loaders{}, parent)
{
}

MetalView::MetalView(scene::Scene3D& scene, MetalViewCoordinator::Loaders loaders, QWidget* parent)
    : QWidget(parent)
    , m_scene(scene)
    , m_coordinator(std::make_unique<MetalViewCoordinator>(scene, std::move(loaders)))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The coordinator's own redraw requests share the same stale flag as those made through this
    // view.
    m_coordinator->setRedrawHandler([this] { requestDraw(); });
    m_scene.setMetalView(this);
}

MetalView::~MetalView()
{
    m_scene.setMetalView(nullptr);
    // The scene stops reaching this view before the drawing resources go away.
    m_coordinator->tearDownDrawing();
}

void MetalView::setCurrentTime(double time)
{
    m_currentTime = time;
    updateView();
}

void MetalView::updateView()
{
    // Asks for another draw as long as the video texture, or the camera video's texture while
    // camera video is shown, is still missing.
    if (!m_coordinator->hasVideoTexture()
        || (!m_coordinator->hasCameraVideoTexture() && m_scene.showCameraVideo.get())) {
        requestDraw();
        std::puts("setNeedsDisplay");
        std::fflush(stdout);
    }
    // Only a changed time is handed to the coordinator; setting the same time twice draws nothing
    // new.
    if (m_currentTime != m_coordinator->currentTime()) {
        m_coordinator->setTime(m_currentTime);
        requestDraw();
    }
}

void MetalView::setNeedsDisplay() { requestDraw(); }

void MetalView::requestDraw()
{
    m_pictureStale = true;
    update();
}

void MetalView::drawAhead()
{
    // Works only when the picture is stale and the widget is visible; the result tells the next
    // paint whether a picture was started ahead.
    if (m_pictureStale && isVisible())
        m_drewAhead = startPicture();
}

QImage MetalView::grabFramebuffer()
{
    // A picture that was started but not yet read is read now, so the grab returns the newest one.
    if (m_readPending)
        (void)finishPicture();
    return m_picture;
}

void MetalView::resizeEvent(QResizeEvent*)
{
    m_pictureStale = true;
    m_drewAhead = false; // that picture has the old size
}

bool MetalView::startPicture()
{
    // Setup is tried only once; a failure stays recorded in m_setupError and is not retried.
    if (!m_triedSetUp)
        setUpDrawing();
    if (!m_coordinator->makeCurrent())
        return false;
    // Sizes are in device pixels: an 800×600 widget at ratio 2 draws 1600×1200.
    const qreal ratio = devicePixelRatioF();
    const int width = static_cast<int>(this->width() * ratio);
    const int height = static_cast<int>(this->height() * ratio);
    // A request made while drawing (the first picture of a movie asks for
    // one more draw) stays for the next paint.
    m_pictureStale = false;
    m_readPending = m_coordinator->startPicture(width, height);
    // A start that failed leaves the picture stale, so the next paint tries again.
    if (!m_readPending)
        m_pictureStale = true;
    return m_readPending;
}

bool MetalView::finishPicture()
{
    m_readPending = false;
    // A failed read also marks the picture stale, so the next paint draws again.
    if (!m_coordinator->makeCurrent() || !m_coordinator->readPicture(m_picture)) {
        m_pictureStale = true;
        return false;
    }
    // With the ratio set, painting at (0, 0) maps the 1600×1200 image onto the 800×600 logical
    // area.
    m_picture.setDevicePixelRatio(devicePixelRatioF());
    return true;
}

void MetalView::setUpDrawing()
{
    m_triedSetUp = true;
    if (auto made = m_coordinator->setUpDrawing(); !made) {
        // Kept so that paintEvent can show the reason in place of the picture.
        m_setupError = QString::fromStdString(made.error().describe());
        PLOGE(m_scene.currentLogger(), "The preview cannot draw: {}", m_setupError.toStdString());
    }
}

void MetalView::paintEvent(QPaintEvent*)
{
    // The window's first paint shows the picture drawn ahead at once, even
    // when a draw was asked for since (the first picture of a movie asks
    // for one more): that draw follows in the next paint.
    const bool drewAhead = std::exchange(m_drewAhead, false) && (!m_readPending || finishPicture());
    if (drewAhead && m_pictureStale) {
        QPainter(this).drawImage(QPointF(0, 0), m_picture);
        emit frameSwapped();
        update();
        return;
    }
    // A fresh picture is painted as it is; only a stale one is drawn again first.
    const bool drawn = !m_pictureStale || drawPicture();
    QPainter painter(this);
    if (!drawn) {
        // Dark fill when no picture could be drawn; the text over it appears only when setup
        // failed.
        painter.fillRect(rect(), QColor(26, 26, 26));
        if (!m_setupError.isEmpty()) {
            painter.setPen(Qt::white);
            painter.drawText(rect().adjusted(16, 16, -16, -16), Qt::AlignCenter | Qt::TextWordWrap,
                             project::localized(QStringLiteral("preview_draw_failed")).arg(m_setupError));
        }
        return;
    }
    painter.drawImage(QPointF(0, 0), m_picture);
    emit frameSwapped();
}

} // namespace daderuz::ui
