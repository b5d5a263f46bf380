// The elapsed recording time as the control bar shows it: "HH:MM:SS" split
// at the colons into three rows (hours, minutes, seconds, each with its unit
// letter); a text of fewer than three pieces ("Unknown", "05:07") is shown
// whole on one line. Pieces past the third are not shown.
//
// Main thread only. The unit letters follow the interface language.
#pragma once

#include <QFont>
#include <QWidget>

#include <array>

class QLabel;

namespace daderuz::ui {

class TimeDigitView;

class FormatTimeView : public QWidget {
    Q_OBJECT
public:
    explicit FormatTimeView(const QString& timeString, QWidget* parent = nullptr);

    void setTimeString(const QString& timeString);
    [[nodiscard]] const QString& timeString() const { return m_timeString; }

    // True while the text shows as three rows.
    [[nodiscard]] bool showsRows() const { return m_showsRows; }
    [[nodiscard]] const std::array<TimeDigitView*, 3>& rows() const { return m_rows; }
    // The one-line form's text.
    [[nodiscard]] QString wholeText() const;

    // 12 px bold monospaced: the digits and the one-line form.
    [[nodiscard]] static QFont digitFont();

private:
    void rebuildTexts();

    QString m_timeString;
    bool m_showsRows = false;
    std::array<TimeDigitView*, 3> m_rows{};
    QLabel* m_whole;
};

} // namespace daderuz::ui
