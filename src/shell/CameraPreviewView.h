// The live picture of the camera preview panel: the newest camera frame,
// filling the view (aspect fill) and mirrored left to right.
//
// frameHandler() gives the handler to hand to a CameraCapture: it runs on the
// capture's thread, keeps only the newest frame and asks the view to repaint
// on the main thread (one repaint pending at a time). The handler may outlive
// the view; frames arriving after the view is gone are dropped.
//
// Main thread only, except the frame handler.
#pragma once

#include "platform/CameraCapture.h"

#include <QImage>
#include <QWidget>

#include <memory>

namespace daderuz::shell {

class CameraPreviewView : public QWidget {
    Q_OBJECT
public:
    explicit CameraPreviewView(QWidget* parent = nullptr);
    ~CameraPreviewView() override;

    [[nodiscard]] platform::CameraCapture::FrameHandler frameHandler();

    // The frame shown now (null before the first one).
    [[nodiscard]] QImage currentFrame() const { return m_frame; }
    // Frames shown so far.
    [[nodiscard]] int framesShown() const { return m_framesShown; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Sink;
    void takeFrame();

    std::shared_ptr<Sink> m_sink;
    QImage m_frame;
    int m_framesShown = 0;
};

} // namespace daderuz::shell
