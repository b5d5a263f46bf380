#include "ui/HostedView.h"

#include <QLabel>
#include <QVBoxLayout>

namespace daderuz::ui {

HostedView::HostedView(const QString& name, QSize idealSize, QWidget* parent)
    : QWidget(parent), m_idealSize(idealSize)
{
    setObjectName(name);
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(name, this);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("color: #8a8a8a;"));
    layout->addWidget(label);
}

} // namespace daderuz::ui
