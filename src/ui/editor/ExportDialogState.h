// The state of one export as the export button keeps it and the export
// dialog shows it: preparing (the file is chosen, the export not yet begun),
// rendering with its progress, start time and elapsed seconds, the reason
// of the last export that failed, and where the last finished one's movie is.
//
// The button writes it; the dialog only reads it and redraws on changed().
// Times are seconds on the button's clock. Main thread only.
#pragma once

#include <QObject>
#include <QString>

#include <optional>
#include <utility>

namespace daderuz::ui {

class ExportDialogState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRendering READ isRendering WRITE setRendering NOTIFY isRenderingChanged)

public:
    using QObject::QObject;

    [[nodiscard]] bool isRendering() const { return m_isRendering; }
    void setRendering(bool value)
    {
        if (assign(m_isRendering, value))
            emit isRenderingChanged(value);
    }
    // 0...1.
    [[nodiscard]] double renderProgress() const { return m_renderProgress; }
    void setRenderProgress(double value) { assign(m_renderProgress, value); }
    // Set while an export runs.
    [[nodiscard]] const std::optional<double>& exportStartTime() const { return m_exportStartTime; }
    void setExportStartTime(std::optional<double> value) { assign(m_exportStartTime, value); }
    [[nodiscard]] double elapsedTime() const { return m_elapsedTime; }
    void setElapsedTime(double value) { assign(m_elapsedTime, value); }
    [[nodiscard]] bool preparing() const { return m_preparing; }
    void setPreparing(bool value) { assign(m_preparing, value); }
    // Empty unless the last export failed; cleared when the next one is asked for.
    [[nodiscard]] const QString& failureReason() const { return m_failureReason; }
    void setFailureReason(const QString& value) { assign(m_failureReason, value); }
    // The movie of the last export that finished, while nothing newer was
    // asked for; empty otherwise.
    [[nodiscard]] const QString& finishedMovie() const { return m_finishedMovie; }
    void setFinishedMovie(const QString& value) { assign(m_finishedMovie, value); }

signals:
    // After any field changed.
    void changed();
    void isRenderingChanged(bool isRendering);

private:
    template <class T, class V>
    bool assign(T& field, V&& value)
    {
        if (field == value)
            return false;
        field = std::forward<V>(value);
        emit changed();
        return true;
    }

    bool m_isRendering = false;
    double m_renderProgress = 0;
    std::optional<double> m_exportStartTime;
    double m_elapsedTime = 0;
    bool m_preparing = false;
    QString m_failureReason;
    QString m_finishedMovie;
};

} // namespace daderuz::ui
