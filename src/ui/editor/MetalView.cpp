#include "ui/editor/MetalView.h"

#include "base/Log.h"
#include "project/LanguageManager.h"
#include "render/MetalSetup.h"
#include "scene/Scene3D.h"

#include <QOpenGLContext>
#include <QPainter>
#include <QSurfaceFormat>

#include <cstdio>

namespace daderuz::ui {

MetalView::MetalView(scene::Scene3D& scene, QWidget* parent)
    : MetalView(scene, MetalViewCoordinator::Loaders{}, parent)
{
}

MetalView::MetalView(scene::Scene3D& scene, MetalViewCoordinator::Loaders loaders, QWidget* parent)
    : QOpenGLWidget(parent)
    , m_scene(scene)
    , m_coordinator(std::make_unique<MetalViewCoordinator>(scene, std::move(loaders)))
{
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(24);
    format.setStencilBufferSize(8);
    setFormat(format);
    setUpdateBehavior(QOpenGLWidget::NoPartialUpdate);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_coordinator->setRedrawHandler([this] { update(); });
    m_scene.setMetalView(this);
}

MetalView::~MetalView()
{
    m_scene.setMetalView(nullptr);
    // QOpenGLWidget's own destructor destroys the context, after this
    // object's members (the coordinator) are gone: the drawing is torn down
    // here, and the context's last signal must not reach this object.
    if (context())
        disconnect(context(), &QOpenGLContext::aboutToBeDestroyed, this, nullptr);
    tearDown();
}

void MetalView::tearDown()
{
    if (!m_coordinator->canDraw())
        return;
    makeCurrent();
    m_coordinator->tearDownDrawing();
    doneCurrent();
}

void MetalView::setCurrentTime(double time)
{
    m_currentTime = time;
    updateView();
}

void MetalView::updateView()
{
    if (!m_coordinator->hasVideoTexture()
        || (!m_coordinator->hasCameraVideoTexture() && m_scene.showCameraVideo.get())) {
        update();
        std::puts("setNeedsDisplay");
        std::fflush(stdout);
    }
    if (m_currentTime != m_coordinator->currentTime()) {
        m_coordinator->setTime(m_currentTime);
        update();
    }
}

void MetalView::setNeedsDisplay() { update(); }

void MetalView::initializeGL()
{
    // Qt makes this context on the X display, where the selected device
    // cannot be asked for: the choice is made (and logged) here all the same,
    // with what this context draws on beside it.
    if (context())
        render::MetalSetup::logContextRenderer(m_scene.currentLogger(), "preview");
    const QSurfaceFormat got = context() ? context()->format() : QSurfaceFormat();
    if (!context() || got.version() < qMakePair(3, 3)) {
        m_setupError = QStringLiteral("OpenGL 3.3 is missing (the display offers %1.%2)")
                           .arg(got.majorVersion())
                           .arg(got.minorVersion());
    } else if (auto made = m_coordinator->setUpDrawing(); !made) {
        m_setupError = QString::fromStdString(made.error().describe());
    }
    if (!m_setupError.isEmpty())
        PLOGE(m_scene.currentLogger(), "The preview cannot draw: {}", m_setupError.toStdString());
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] { tearDown(); });
}

void MetalView::paintGL()
{
    if (!m_coordinator->canDraw()) {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(26, 26, 26));
        painter.setPen(Qt::white);
        painter.drawText(rect().adjusted(16, 16, -16, -16), Qt::AlignCenter | Qt::TextWordWrap,
                         project::localized(QStringLiteral("preview_draw_failed")).arg(m_setupError));
        return;
    }
    const qreal ratio = devicePixelRatioF();
    m_coordinator->draw(defaultFramebufferObject(), static_cast<int>(width() * ratio),
                        static_cast<int>(height() * ratio));
}

} // namespace daderuz::ui
