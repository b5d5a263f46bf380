/*
 * Builds the placeholder view: a widget named after its window that reports the window's size as
 * its size hint and shows the name centred in grey.
 */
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
    // Wrapping lets a long name break over lines inside the view.
    label->setWordWrap(true);
    // The window's size is the view's, never the label's.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    label->setStyleSheet(QStringLiteral("color: #8a8a8a;"));
    layout->addWidget(label);
}

} // namespace daderuz::ui
