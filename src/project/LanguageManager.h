// The interface language and the text lookup.
//
// Every text the interface shows is looked up by key (snake_case, such as
// "start_recording") in one of three built-in tables, "en", "zh-Hans" and
// "zh-Hant", compiled into the library from resources/localization/. The
// tables hold the same keys and never change while the program runs. A key
// that the table lacks looks up to the key itself.
//
// The chosen language lives in the settings under "app_language"
// (base::settings::kAppLanguage). Nothing
// stored means Simplified Chinese; a stored text that is not one of the four
// raw values means `system`. `system` reads the table that matches the
// system locale: Chinese written in Traditional script (Taiwan, Hong Kong,
// Macau) gives "zh-Hant", other Chinese "zh-Hans", anything else "en".
//
// Every assignment of the language, also of the one already chosen, stores
// it, posts "LanguageChanged" on the default notification centre, logs, and
// emits selectedLanguageChanged(). Views rebuild their texts through
// observeLanguage().
//
// Threading: main thread only (created there on first use, set from the
// settings window, read by views and menus). The built-in tables are
// immutable and may be read from any thread.
#pragma once

#include "base/Result.h"
#include "project/AppLanguage.h"

#include <QHash>
#include <QLocale>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace daderuz::base {
class UserDefaults;
}

namespace daderuz::project {

class LanguageManager : public QObject {
    Q_OBJECT

public:
    using Table = QHash<QString, QString>;
    // A table as written: (key, text) pairs in file order.
    using TableEntries = std::vector<std::pair<QString, QString>>;

    // The application's manager, over the standard settings and the system
    // locale. Created on first use; lives for the whole process.
    static LanguageManager& shared();

    // A manager over the given settings. `systemLocaleName` (such as
    // "zh_TW", "zh_TW.UTF-8" or "C") picks the table of `system`.
    explicit LanguageManager(base::UserDefaults& defaults,
                             const QString& systemLocaleName = QLocale::system().name(),
                             QObject* parent = nullptr);

    [[nodiscard]] AppLanguage selectedLanguage() const { return m_selectedLanguage; }
    // Stores the raw value under "app_language", posts "LanguageChanged",
    // logs, and emits selectedLanguageChanged(), on every call.
    void setSelectedLanguage(AppLanguage language);

    // The text of `key` in the table of the selected language (for `system`,
    // the table of the system locale), or `key` itself when the table has none.
    [[nodiscard]] QString localized(const QString& key) const;

    // The language whose table the lookup reads: never `system`.
    [[nodiscard]] AppLanguage tableLanguage() const;

    // The locale views format with: that of the raw value ("en", "zh-Hans",
    // "zh-Hant"), or the system locale for `system`.
    [[nodiscard]] QLocale locale() const;

    // Calls `rebuildTexts` at once and again, on the main thread, after every
    // "LanguageChanged", for as long as `owner` lives. Views pass themselves
    // and a function that sets their texts through localized().
    static void observeLanguage(QObject* owner, std::function<void()> rebuildTexts);

    // The table language for a system locale name: Chinese in Traditional
    // script gives `traditionalChinese`, other Chinese `chinese`, anything
    // else (also "C" and unparsable names) `english`.
    [[nodiscard]] static AppLanguage languageForLocale(const QString& localeName);

    // The built-in tables, one per language except `system`. A table that
    // cannot be read is empty (logged once).
    [[nodiscard]] static const std::map<AppLanguage, Table>& localizedStrings();

    // One built-in table as written, for checks of its keys.
    [[nodiscard]] static base::Result<TableEntries> readTable(AppLanguage language);
    // A table from JSON: one object whose values are all strings, with no
    // key repeated.
    [[nodiscard]] static base::Result<TableEntries> parseTable(const QByteArray& json);

signals:
    // After every assignment of the language (also of the same one).
    void selectedLanguageChanged();

private:
    base::UserDefaults& m_defaults;
    QString m_systemLocaleName;
    AppLanguage m_systemTableLanguage;
    AppLanguage m_selectedLanguage;
};

// The text of `key` in the shared manager's language (see
// LanguageManager::localized). Main thread.
[[nodiscard]] QString localized(const QString& key);

} // namespace daderuz::project
