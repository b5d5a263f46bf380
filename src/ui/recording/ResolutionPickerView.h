// The main window's capture-size section: a title and one picker whose
// choice is written straight into the setting "resolution", where the engine
// reads it at the next start. Never locked.
//
// Main thread only.
#pragma once

#include <QWidget>

class QLabel;

namespace daderuz::ui {

class MainWindowViewModel;
class PickerRow;

class ResolutionPickerView : public QWidget {
    Q_OBJECT
public:
    explicit ResolutionPickerView(MainWindowViewModel& model, QWidget* parent = nullptr);

    [[nodiscard]] PickerRow* row() const { return m_row; }

private:
    void rebuild();

    MainWindowViewModel& m_model;
    QLabel* m_title;
    PickerRow* m_row;
};

} // namespace daderuz::ui
