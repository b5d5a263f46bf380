/*
 * Lays out a settings row as label, stretch, then control, and a framed group that stacks such
 * rows in a vertical layout, putting a sunken divider between consecutive rows when asked to.
 */
#include "ui/settings/SettingsItem.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace daderuz::ui {

SettingsItem::SettingsItem(const QString& label, QWidget* content, QWidget* parent)
    : QWidget(parent), m_label(new QLabel(label, this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->addWidget(m_label);
    // The stretch pushes the control to the right edge whatever the label's width.
    row->addStretch(1);
    row->addWidget(content);
}

void SettingsItem::setLabel(const QString& label) { m_label->setText(label); }

SettingsGroup::SettingsGroup(bool dividers, QWidget* parent)
    : QWidget(parent), m_box(new QFrame(this)), m_dividers(dividers)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(10, 10, 10, 10);
    outer->addWidget(m_box);
    static_cast<QFrame*>(m_box)->setFrameShape(QFrame::StyledPanel);
    auto* inner = new QVBoxLayout(m_box);
    inner->setContentsMargins(10, 6, 10, 6);
}

void SettingsGroup::addRow(QWidget* row)
{
    // The cast relies on the constructor having given m_box a QVBoxLayout.
    auto* inner = static_cast<QVBoxLayout*>(m_box->layout());
    // A line goes only before rows after the first, so three rows get two dividers.
    if (m_dividers && m_rows > 0) {
        auto* line = new QFrame(m_box);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        inner->addWidget(line);
    }
    inner->addWidget(row);
    ++m_rows;
}

} // namespace daderuz::ui
