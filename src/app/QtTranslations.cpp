/*
 * Keeps one QTranslator for Qt's own texts in step with the interface language. On each change it
 * is removed, then loaded with the catalogue that qtCatalogueFor names and installed again. A
 * language without a catalogue leaves it removed, so Qt's built-in English shows.
 */
#include "app/QtTranslations.h"

#include "base/Log.h"
#include "project/LanguageManager.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <utility>

namespace daderuz::app {

QString qtCatalogueFor(project::AppLanguage tableLanguage)
{
    // Only the two Chinese table languages have a catalogue; english and system fall through to
    // the empty name.
    switch (tableLanguage) {
    case project::AppLanguage::chinese: return QStringLiteral("qtbase_zh_CN");
    case project::AppLanguage::traditionalChinese: return QStringLiteral("qtbase_zh_TW");
    case project::AppLanguage::english:
    case project::AppLanguage::system: break;
    }
    return {};
}

void followInterfaceLanguageInQtTexts()
{
    static bool following = false;
    // std::exchange returns the old flag, so only the first call goes on and later calls return at
    // once.
    if (std::exchange(following, true))
        return;
    // Parented to the application object, so it lives as long as the application does.
    auto* translator = new QTranslator(QCoreApplication::instance());
    project::LanguageManager::observeLanguage(translator, [translator] {
        // Removed before loading, so that a failed load or a switch to English leaves no earlier
        // catalogue installed.
        QCoreApplication::removeTranslator(translator);
        const QString catalogue = qtCatalogueFor(project::LanguageManager::shared().tableLanguage());
        if (catalogue.isEmpty())
            return;
        const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        if (!translator->load(catalogue, folder)) {
            LOGW("Qt's translation {} is not installed in {}; its dialogs show English", catalogue.toStdString(),
                 folder.toStdString());
            return;
        }
        QCoreApplication::installTranslator(translator);
    });
}

} // namespace daderuz::app
