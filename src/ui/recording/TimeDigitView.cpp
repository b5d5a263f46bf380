/*
 * Shows one unit of the recording time as two labels side by side: the digits in the shared digit
 * font and the unit letter in a small pixel font. Both are white, the letter at 204 of 255
 * opacity; the setters and getters pass straight through to the labels.
 */
#include "ui/recording/TimeDigitView.h"

#include "ui/common/Fonts.h"
#include "ui/recording/FormatTimeView.h"

#include <QHBoxLayout>
#include <QLabel>

namespace daderuz::ui {

namespace {
// Pixel size of the unit letter, kept small beside the digits.
constexpr int kUnitPixelSize = 8;
constexpr int kSpacing = 1;
} // namespace

TimeDigitView::TimeDigitView(const QString& value, const QString& label, QWidget* parent)
    : QWidget(parent), m_value(new QLabel(value, this)), m_label(new QLabel(label, this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kSpacing);
    m_value->setFont(FormatTimeView::digitFont());
    m_value->setStyleSheet(QStringLiteral("color: white;"));
    m_label->setFont(pixelFont(kUnitPixelSize));
    m_label->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 204);"));
    row->addWidget(m_value, 0, Qt::AlignVCenter);
    row->addWidget(m_label, 0, Qt::AlignVCenter);
}

void TimeDigitView::setValue(const QString& value) { m_value->setText(value); }
void TimeDigitView::setLabel(const QString& label) { m_label->setText(label); }
QString TimeDigitView::value() const { return m_value->text(); }
QString TimeDigitView::label() const { return m_label->text(); }

} // namespace daderuz::ui
