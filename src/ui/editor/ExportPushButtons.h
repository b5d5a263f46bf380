// The two push-button looks of the export dialog: bordered (a light face
// with a thin outline) and prominent (the accent face with white text).
// Disabled buttons are drawn faded.
//
// Main thread only.
#pragma once

class QPushButton;
class QWidget;

namespace daderuz::ui {

[[nodiscard]] QPushButton* makeBorderedButton(QWidget* parent);
[[nodiscard]] QPushButton* makeProminentButton(QWidget* parent);

} // namespace daderuz::ui
