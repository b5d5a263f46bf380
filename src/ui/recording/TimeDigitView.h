// One row of the recording time: the digits of one unit in bold monospaced
// white, then the unit's letter, smaller and dimmed ("01" "M").
//
// Main thread only.
#pragma once

#include <QWidget>

class QLabel;

namespace daderuz::ui {

class TimeDigitView : public QWidget {
    Q_OBJECT
public:
    TimeDigitView(const QString& value, const QString& label, QWidget* parent = nullptr);

    void setValue(const QString& value);
    void setLabel(const QString& label);
    [[nodiscard]] QString value() const;
    [[nodiscard]] QString label() const;

private:
    QLabel* m_value;
    QLabel* m_label;
};

} // namespace daderuz::ui
