// The floating bar shown while recording; it starts from the elapsed-time
// text it is given.
//
// Main thread only.
#pragma once

#include "ui/HostedView.h"

namespace daderuz::ui {

class RecordingControlBar : public HostedView {
    Q_OBJECT
public:
    static constexpr QSize kIdealSize{50, 300};

    explicit RecordingControlBar(const QString& recordingTime, QWidget* parent = nullptr);

    [[nodiscard]] const QString& recordingTime() const { return m_recordingTime; }

private:
    QString m_recordingTime;
};

} // namespace daderuz::ui
