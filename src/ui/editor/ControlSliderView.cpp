/*
 * Builds one row of title label, stretching RangeSlider and value label, and keeps the slider and
 * value text in step with the bound `read` function. A slider movement goes to `write` first, and
 * then refresh() reads the value back, so the row shows what `read` returns rather than the raw
 * slider position. The constructor's last refresh() shows the initial value.
 */
#include "ui/editor/ControlSliderView.h"

#include "ui/common/Fonts.h"
#include "ui/editor/SidebarControls.h"

#include <QHBoxLayout>
#include <QLabel>

namespace daderuz::ui {

ControlSliderView::ControlSliderView(const QString& title, double minimum, double maximum, double step,
                                     const char* format, std::function<double()> read,
                                     std::function<void(double)> write, QWidget* parent)
    : QWidget(parent), m_format(format), m_read(std::move(read)), m_write(std::move(write)), m_title(new QLabel(title)),
      m_slider(new RangeSlider(minimum, maximum, step)), m_value(new QLabel)
{
    m_title->setFont(subheadlineFont());
    m_title->setFixedWidth(kTitleWidth);
    m_title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_value->setFixedWidth(kValueWidth);
    m_value->setAlignment(Qt::AlignCenter);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_title);
    // Stretch factor 1 with both labels at fixed widths gives the slider all the remaining width.
    row->addWidget(m_slider, 1);
    row->addWidget(m_value);

    connect(m_slider, &RangeSlider::valueMoved, this, [this](double value) {
        // Writing before refresh() means the text and knob show whatever the bound storage kept
        // after the write.
        m_write(value);
        refresh();
    });
    refresh();
}

void ControlSliderView::setTitle(const QString& title) { m_title->setText(title); }

void ControlSliderView::refresh()
{
    const double value = m_read();
    m_slider->setCurrentValue(value);
    m_value->setText(sidebar::formatted(m_format, value));
}

} // namespace daderuz::ui
