// The main window's start button: a full-width accent bar, 50 high, whose
// content follows the phase and the update state (checking for updates,
// preparing, stop, update required, start). Disabled without a selected
// display and while a stop is being prepared.
//
// Main thread only.
#pragma once

#include "ui/recording/MainWindowViewModel.h"

#include <QAbstractButton>

namespace daderuz::ui {

class LoadingIndicator;

class RecordButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kHeight = 50;
    static constexpr int kCornerRadius = 8;
    static constexpr int kSymbolSide = 18;

    explicit RecordButton(MainWindowViewModel& model, QWidget* parent = nullptr);

    [[nodiscard]] MainWindowViewModel::ButtonForm form() const { return m_form; }
    // The symbol shown beside the text; empty for the spinner forms.
    [[nodiscard]] const QString& symbolName() const { return m_symbol; }
    [[nodiscard]] LoadingIndicator* spinner() const { return m_spinner; }
    [[nodiscard]] QSize sizeHint() const override;

    // The start and stop symbols' colour.
    [[nodiscard]] static QColor iconColour() { return QColor::fromRgbF(0.8f, 0.5f, 0.8f); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void placeSpinner();

    MainWindowViewModel& m_model;
    MainWindowViewModel::ButtonForm m_form = MainWindowViewModel::ButtonForm::startRecording;
    QString m_symbol;
    QColor m_symbolColour;
    LoadingIndicator* m_spinner;
};

} // namespace daderuz::ui
