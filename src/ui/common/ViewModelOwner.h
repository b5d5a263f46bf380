// The end of a view that owns its view model.
//
// QWidget's own destructor deletes the children in the order they were made,
// the view model among them: a model going first leaves widgets that still
// hold it, and a model going last may notify a view whose widgets are gone.
// A view that owns its model calls this first thing in its destructor: the
// model's signals stop reaching anyone, the widgets go while the model still
// lives, then the model.
//
// Main thread only.
#pragma once

class QObject;
class QWidget;

namespace daderuz::ui {

void destroyWithViewModel(QWidget* view, QObject* viewModel);

} // namespace daderuz::ui
