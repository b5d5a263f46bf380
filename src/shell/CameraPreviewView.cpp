/*
 * Shows camera frames that arrive on the capture thread. The view and every frame handler share
 * one Sink through a shared_ptr. A handler stores the newest frame and, if no repaint is pending,
 * posts takeFrame() to the main thread. takeFrame() copies the frame and clears the flag. The
 * destructor nulls the sink's view pointer, so posts that arrive later find no view.
 */
#include "shell/CameraPreviewView.h"

#include "base/MainThread.h"

#include <QPainter>

#include <mutex>

namespace daderuz::shell {

struct CameraPreviewView::Sink {
    std::mutex mutex;
    CameraPreviewView* view = nullptr; // null once the view is gone; guarded by mutex
    QImage latest;                     // guarded by mutex
    bool repaintPending = false;       // guarded by mutex
};

CameraPreviewView::CameraPreviewView(QWidget* parent) : QWidget(parent), m_sink(std::make_shared<Sink>())
{
    m_sink->view = this;
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CameraPreviewView::~CameraPreviewView()
{
    // Taking the lock makes a handler running at the same moment see either the live view or null.
    std::lock_guard lock(m_sink->mutex);
    m_sink->view = nullptr;
}

platform::CameraCapture::FrameHandler CameraPreviewView::frameHandler()
{
    return [sink = m_sink](const platform::CameraFrame& frame) {
        std::lock_guard lock(sink->mutex);
        sink->latest = frame.image;
        // The frame is stored even while a repaint is pending, so the queued takeFrame picks up
        // the newest one.
        if (!sink->view || sink->repaintPending)
            return;
        sink->repaintPending = true;
        // The view is destroyed on the main thread only, so there the sink's
        // word on it holds until the call returns.
        base::runOnMain([sink] {
            // The view is read under the lock, but takeFrame() is called after the lock is
            // released, because takeFrame() locks the same non-recursive mutex.
            CameraPreviewView* view = nullptr;
            {
                std::lock_guard viewLock(sink->mutex);
                view = sink->view;
            }
            if (view)
                view->takeFrame();
        });
    };
}

void CameraPreviewView::takeFrame()
{
    {
        std::lock_guard lock(m_sink->mutex);
        // The flag is cleared under the lock, so the next frame that arrives posts a fresh
        // repaint.
        m_sink->repaintPending = false;
        m_frame = m_sink->latest;
    }
    ++m_framesShown;
    update();
}

void CameraPreviewView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (m_frame.isNull())
        return;
    // The expanded size covers the whole view while keeping the frame's aspect ratio; the part
    // that overflows is centred and falls outside the widget.
    const QSizeF filled = QSizeF(m_frame.size()).scaled(size(), Qt::KeepAspectRatioByExpanding);
    const QRectF target((width() - filled.width()) / 2, (height() - filled.height()) / 2, filled.width(),
                        filled.height());
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The translate and the negative scale together map x to width() - x, mirroring the frame left
    // to right.
    p.translate(width(), 0);
    p.scale(-1, 1);
    p.drawImage(target, m_frame);
}

} // namespace daderuz::shell
