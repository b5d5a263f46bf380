/*
 * Shows a colon-separated time either as three TimeDigitView rows (hours, minutes, seconds) or as
 * one centred white label. setTimeString() decides between the two and fills whichever is visible.
 * rebuildTexts() sets the rows' unit labels from localized keys whenever the language observer
 * fires.
 */
#include "ui/recording/FormatTimeView.h"

#include "project/LanguageManager.h"
#include "ui/recording/TimeDigitView.h"

#include <QFontDatabase>
#include <QLabel>
#include <QVBoxLayout>

namespace daderuz::ui {

namespace {
constexpr int kDigitPixelSize = 12;
constexpr int kRowSpacing = 1;
// These keys are in row order: row 0 gets the "hour" text, row 1 "minute", row 2 "second".
constexpr std::array<const char*, 3> kUnitKeys{"hour", "minute", "second"};
} // namespace

QFont FormatTimeView::digitFont()
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(kDigitPixelSize);
    f.setBold(true);
    return f;
}

FormatTimeView::FormatTimeView(const QString& timeString, QWidget* parent)
    : QWidget(parent), m_whole(new QLabel(this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kRowSpacing);
    // The rows start empty; their values come from setTimeString() at the end of the constructor.
    for (auto& row : m_rows) {
        row = new TimeDigitView(QString(), QString(), this);
        column->addWidget(row, 0, Qt::AlignHCenter);
    }
    m_whole->setFont(digitFont());
    m_whole->setStyleSheet(QStringLiteral("color: white;"));
    m_whole->setAlignment(Qt::AlignCenter);
    column->addWidget(m_whole, 0, Qt::AlignHCenter);
    setTimeString(timeString);
    project::LanguageManager::observeLanguage(this, [this] { rebuildTexts(); });
}

void FormatTimeView::setTimeString(const QString& timeString)
{
    m_timeString = timeString;
    // Empty pieces are dropped. "01:02:03" gives three rows. "05:07" and "12::30" both give two
    // pieces and are shown whole. "1:2:3:4" shows only 1, 2 and 3 in the rows.
    const QStringList pieces = timeString.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    m_showsRows = pieces.size() > 2;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        // Indexing up to 2 is in range here because rows are only used when there are more than
        // two pieces.
        m_rows[i]->setValue(m_showsRows ? pieces[static_cast<qsizetype>(i)] : QString());
        m_rows[i]->setVisible(m_showsRows);
    }
    // The label is emptied while the rows show, so wholeText() returns an empty string then.
    m_whole->setText(m_showsRows ? QString() : timeString);
    m_whole->setVisible(!m_showsRows);
}

QString FormatTimeView::wholeText() const { return m_whole->text(); }

void FormatTimeView::rebuildTexts()
{
    for (size_t i = 0; i < m_rows.size(); ++i)
        m_rows[i]->setLabel(project::localized(QString::fromLatin1(kUnitKeys[i])));
}

} // namespace daderuz::ui
