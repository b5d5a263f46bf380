// Opens a web page in the user's browser through xdg-open, started directly
// with the address as its one argument (no shell). Only http and https
// addresses are opened.
//
// Main thread only.
#pragma once

#include <QUrl>

namespace daderuz::ui {

bool openUrl(const QUrl& url);

} // namespace daderuz::ui
