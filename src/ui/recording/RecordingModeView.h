// The main window's recording-mode section: a title over two square tiles,
// camera beside the screen and the screen alone; the tile of the current
// mode is tinted in the accent colour. A tap runs selectRecordingMode.
//
// Main thread only.
#pragma once

#include "ui/recording/MainWindowViewModel.h"

#include <QWidget>

class QLabel;

namespace daderuz::ui {

class RecordingModeTile : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSide = 149;
    static constexpr int kCornerRadius = 12;

    RecordingModeTile(RecordingMode mode, QWidget* parent = nullptr);

    [[nodiscard]] RecordingMode mode() const { return m_mode; }
    [[nodiscard]] bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    void setCaption(const QString& caption);
    [[nodiscard]] const QString& caption() const { return m_caption; }

signals:
    void tapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    RecordingMode m_mode;
    bool m_selected = false;
    QString m_caption;
};

class RecordingModeView : public QWidget {
    Q_OBJECT
public:
    explicit RecordingModeView(MainWindowViewModel& model, QWidget* parent = nullptr);

    [[nodiscard]] RecordingModeTile* tile(RecordingMode mode) const;

private:
    void rebuild();

    MainWindowViewModel& m_model;
    QLabel* m_title;
    RecordingModeTile* m_portraitAndScreen;
    RecordingModeTile* m_screenOnly;
};

} // namespace daderuz::ui
