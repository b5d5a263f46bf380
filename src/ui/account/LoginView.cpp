#include "ui/account/LoginView.h"

namespace daderuz::ui {

LoginView::LoginView(QWidget* parent) : HostedView(QStringLiteral("LoginView"), kIdealSize, parent) {}

} // namespace daderuz::ui
