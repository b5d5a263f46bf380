#include "ui/common/ViewModelOwner.h"

#include <QPointer>
#include <QWidget>

namespace daderuz::ui {

void destroyWithViewModel(QWidget* view, QObject* viewModel)
{
    if (viewModel)
        QObject::disconnect(viewModel, nullptr, nullptr, nullptr);
    // Guarded: a widget's destructor may take a sibling with it.
    QList<QPointer<QWidget>> children;
    for (QWidget* child : view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        children << child;
    for (const QPointer<QWidget>& child : children)
        delete child.data();
    delete viewModel;
}

} // namespace daderuz::ui
