// One labelled setting of a settings page: the label at the left edge, the
// control at the right edge. The label is shown as given (callers localise).
//
// Main thread only.
#pragma once

#include <QWidget>

class QLabel;

namespace daderuz::ui {

class SettingsItem : public QWidget {
    Q_OBJECT
public:
    SettingsItem(const QString& label, QWidget* content, QWidget* parent = nullptr);

    void setLabel(const QString& label);
    [[nodiscard]] QLabel* label() const { return m_label; }

private:
    QLabel* m_label;
};

// A titleless group box of the pages' form (10 points of padding around it);
// rows added with addRow are separated by divider lines when `dividers`.
class SettingsGroup : public QWidget {
    Q_OBJECT
public:
    explicit SettingsGroup(bool dividers = false, QWidget* parent = nullptr);
    void addRow(QWidget* row);

private:
    QWidget* m_box;
    bool m_dividers;
    int m_rows = 0;
};

} // namespace daderuz::ui
