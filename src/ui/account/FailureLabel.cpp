#include "ui/account/FailureLabel.h"

#include "ui/account/LoginParts.h"
#include "ui/common/Fonts.h"
#include "ui/common/SystemColors.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace daderuz::ui::login {

namespace {

QString withoutTrailingSpace(QString text)
{
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    return text;
}

} // namespace

FailureLabel::FailureLabel(QWidget* parent, int width, int maxHeight) : QLabel(parent), m_maxHeight(maxHeight)
{
    setObjectName(QStringLiteral("failureLabel"));
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
    setFont(pixelFont(12));
    // Its own colour only: the tooltip, which takes its style sheet, keeps the usual one.
    setStyleSheet(QStringLiteral("#failureLabel { %1 }").arg(colorStyle(colors::systemRed())));
    setFixedWidth(width);
    hide();
}

void FailureLabel::setFailure(const QString& text)
{
    setText(text);
    layOut();
    setVisible(!text.isEmpty());
}

int FailureLabel::lineHeight(const QFont& font)
{
    // Latin and Chinese: the Chinese glyphs come from a fallback font whose
    // lines are taller than the primary font's.
    QTextLayout layout(QStringLiteral("Ag登录"), font);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    return static_cast<int>(std::ceil(std::max(line.height(), static_cast<qreal>(QFontMetrics(font).lineSpacing()))));
}

void FailureLabel::layOut()
{
    const QFontMetrics metrics(font());
    const int width = maximumWidth();
    // Every line of the whole text: where it starts (its paragraph and the
    // offset in it) and what it holds. A line breaks at a word's end, or
    // inside a word longer than the width (an address, a token).
    struct Line {
        qsizetype paragraph;
        qsizetype start;
        QString text;
    };
    const QStringList paragraphs = text().split(QLatin1Char('\n'));
    std::vector<Line> lines;
    qreal tallest = lineHeight(font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    for (qsizetype p = 0; p < paragraphs.size(); ++p) {
        QTextLayout layout(paragraphs[p], font());
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            tallest = std::max(tallest, line.height());
            lines.push_back({p, line.textStart(), paragraphs[p].mid(line.textStart(), line.textLength())});
        }
        layout.endLayout();
    }
    m_lineHeight = static_cast<int>(std::ceil(tallest));
    const size_t maxLines = static_cast<size_t>(std::max(1, m_maxHeight / m_lineHeight));
    m_lines.clear();
    m_cut = lines.size() > maxLines;
    const size_t whole = m_cut ? maxLines - 1 : lines.size();
    for (size_t i = 0; i < whole; ++i)
        m_lines << withoutTrailingSpace(lines[i].text);
    if (m_cut) {
        // The last line shown holds what is left, cut with "…".
        const Line& last = lines[whole];
        QStringList rest{paragraphs[last.paragraph].mid(last.start)};
        rest += paragraphs.mid(last.paragraph + 1);
        m_lines << metrics.elidedText(rest.join(QLatin1Char(' ')), Qt::ElideRight, width);
    }
    setToolTip(m_cut ? Qt::convertFromPlainText(text(), Qt::WhiteSpaceNormal) : QString()); // wrapped as it needs
    updateGeometry();
    update();
}

QSize FailureLabel::sizeHint() const { return {maximumWidth(), static_cast<int>(m_lines.size()) * m_lineHeight}; }

void FailureLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    int y = (height() - m_lineHeight * static_cast<int>(m_lines.size())) / 2;
    for (const QString& line : m_lines) {
        style()->drawItemText(&painter, QRect(0, y, width(), m_lineHeight), Qt::AlignCenter, palette(), isEnabled(),
                              line, foregroundRole());
        y += m_lineHeight;
    }
}

void FailureLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        layOut();
}

} // namespace daderuz::ui::login
