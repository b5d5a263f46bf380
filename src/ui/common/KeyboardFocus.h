// The frame that shows which control has the keyboard focus, so that Space
// and Return act on what the user sees: one look for every dialog and window
// of ours, drawn in one place.
//
// A window (or a view inside one) asks for it once with showWithin(); from
// then on the control inside it that has the keyboard focus wears a rounded
// frame of colors::kKeyboardFocusWidth pixels in colors::keyboardFocus()
// along its edge, with a light line of a pixel inside it (the frame shows
// on a face of the focus colour too), drawn over the control each time it
// is painted (its own
// look, style sheet or painting, stays as it is underneath), and loses it
// when the focus leaves it or its window is no longer active. Controls that
// cannot take the focus never wear it. Dialogs made by ui/common/Dialogs.h
// get it as they are made.
//
// Main thread only.
#pragma once

#include <QtGlobal>

class QWidget;

namespace daderuz::ui::keyboardFocus {

// The control inside `root` (a window, or any widget) that has the keyboard
// focus shows it, for as long as `root` lives. Calling it again does nothing.
void showWithin(QWidget* root);

// The corner radius of `control`'s frame, for a control drawn with rounded
// corners of its own (the default suits the desktop style's controls).
void setFrameRadius(QWidget* control, qreal radius);

} // namespace daderuz::ui::keyboardFocus
