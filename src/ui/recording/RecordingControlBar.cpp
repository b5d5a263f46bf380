#include "ui/recording/RecordingControlBar.h"

namespace daderuz::ui {

RecordingControlBar::RecordingControlBar(const QString& recordingTime, QWidget* parent)
    : HostedView(QStringLiteral("RecordingControlBar"), kIdealSize, parent), m_recordingTime(recordingTime)
{
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
    setPalette(p);
}

} // namespace daderuz::ui
