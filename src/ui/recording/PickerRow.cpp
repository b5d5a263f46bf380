/*
 * Builds one picker row. An IconSquare child, fixed at kIconSide on each side, paints a faint grey
 * rounded square, and a SymbolView sits centred inside it. A combo box fills the rest of the row's
 * width. setSymbol passes its name and colour straight to that SymbolView.
 */
#include "ui/recording/PickerRow.h"

#include "ui/common/SymbolImage.h"
#include "ui/common/SystemColors.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace daderuz::ui {

namespace {

// The symbol centred on its grey rounded square.
class IconSquare : public QWidget {
public:
    // The square never resizes, so the symbol's position set once in the PickerRow constructor
    // stays centred.
    explicit IconSquare(QWidget* parent) : QWidget(parent) { setFixedSize(PickerRow::kIconSide, PickerRow::kIconSide); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath square;
        square.addRoundedRect(QRectF(rect()), PickerRow::kIconCornerRadius, PickerRow::kIconCornerRadius);
        // Only the background is painted here; the symbol is a child widget that paints itself on
        // top.
        p.fillPath(square, colors::withAlpha(colors::systemGray(), 0.1));
    }
};

} // namespace

PickerRow::PickerRow(QWidget* parent) : QWidget(parent), m_picker(new QComboBox(this))
{
    auto* square = new IconSquare(this);
    m_symbol = new SymbolView(QString(), kSymbolSide, Qt::black, square);
    // Centres the symbol in the square: with a side of 30 and a symbol of 16, the offset is (30 -
    // 16) / 2 = 7 on each axis.
    m_symbol->move((kIconSide - kSymbolSide) / 2, (kIconSide - kSymbolSide) / 2);
    m_picker->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(square, 0, Qt::AlignVCenter);
    // Stretch 1 gives the combo box all the width the fixed-size square leaves.
    row->addWidget(m_picker, 1, Qt::AlignVCenter);
}

void PickerRow::setSymbol(const QString& name, const QColor& colour) { m_symbol->setSymbol(name, colour); }

} // namespace daderuz::ui
