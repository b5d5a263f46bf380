// One row of the main window's pickers: a square status symbol (30 x 30, on
// a light grey rounded square) beside a pop-up menu taking the rest of the
// width.
//
// Main thread only.
#pragma once

#include <QWidget>

class QComboBox;

namespace daderuz::ui {

class SymbolView;

class PickerRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kIconSide = 30;
    static constexpr int kSymbolSide = 16;
    static constexpr int kIconCornerRadius = 6;

    explicit PickerRow(QWidget* parent = nullptr);

    [[nodiscard]] QComboBox* picker() const { return m_picker; }
    [[nodiscard]] SymbolView* symbol() const { return m_symbol; }
    void setSymbol(const QString& name, const QColor& colour);

private:
    SymbolView* m_symbol;
    QComboBox* m_picker;
};

} // namespace daderuz::ui
