#include "ui/recording/ContentView.h"

namespace daderuz::ui {

ContentView::ContentView(QWidget* parent) : HostedView(QStringLiteral("ContentView"), kIdealSize, parent) {}

} // namespace daderuz::ui
