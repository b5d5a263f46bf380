// Qt's own texts (the buttons and labels of the standard dialogs, such as the
// file dialog of "Open Project") in the interface language: Qt's translation
// catalogues, installed with the system's Qt, are loaded for the language the
// interface shows and swapped whenever it changes. English needs none.
//
// Main thread only.
#pragma once

#include "project/AppLanguage.h"

#include <QString>

namespace daderuz::app {

// The catalogue base name for a table language ("qtbase_zh_CN"); empty for
// English, whose texts Qt has built in.
[[nodiscard]] QString qtCatalogueFor(project::AppLanguage tableLanguage);

// Installs the catalogue of the current interface language and follows every
// change of it, for the life of the application. Once per process.
void followInterfaceLanguageInQtTexts();

} // namespace daderuz::app
