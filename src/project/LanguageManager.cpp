/*
 * Loads the interface text tables from JSON resources on first lookup and keeps them in one static
 * map for the whole process. It answers key lookups from the table that the selected language
 * resolves to, and falls back to the key itself. The selected language is read from the settings
 * at construction and written back on every assignment, which is then announced both by
 * notification and by signal. observeLanguage ties a view's rebuild function to that notification.
 * readTable and parseTable do the loading, and parseTable refuses anything but one JSON object of
 * string values with no repeated key.
 */
#include "project/LanguageManager.h"

#include "base/Log.h"
#include "base/NotificationCenter.h"
#include "base/NotificationNames.h"
#include "base/SettingsKeys.h"
#include "base/UserDefaults.h"

#include <QFile>

#include <nlohmann/json.hpp>

#include <set>
#include <string>

namespace daderuz::project {

namespace {

constexpr const char* kDomain = "LanguageManager";

enum ErrorCode {
    kNoTable = 1,   // `system`, or a resource missing from the build
    kBadJson = 2,   // not JSON, not an object, or a text that is not a string
    kRepeatedKey = 3,
};

// The path comes from the language's raw value, so a language whose raw value is "en" reads
// ":/localization/en.json".
QString resourcePath(AppLanguage language)
{
    return QStringLiteral(":/localization/%1.json").arg(QString::fromLatin1(rawValue(language)));
}

} // namespace

LanguageManager& LanguageManager::shared()
{
    // The manager is never deleted, so it stays valid during static destruction. The
    // function-local static makes its creation on first use happen only once.
    static LanguageManager* instance = new LanguageManager(base::UserDefaults::standard());
    return *instance;
}

LanguageManager::LanguageManager(base::UserDefaults& defaults, const QString& systemLocaleName, QObject* parent)
    : QObject(parent),
      m_defaults(defaults),
      m_systemLocaleName(systemLocaleName),
      m_systemTableLanguage(languageForLocale(systemLocaleName)),
      m_selectedLanguage(AppLanguage::chinese)
{
    const QVariant stored = m_defaults.value(QString::fromLatin1(base::settings::kAppLanguage));
    if (stored.isValid()) {
        const QByteArray raw = stored.toString().toUtf8();
        // raw holds the UTF-8 bytes that the string_view points into, so it must stay a named
        // local for as long as the view is read.
        m_selectedLanguage = appLanguageFromRawValue(std::string_view(raw.constData(), raw.size()))
                                 .value_or(AppLanguage::system);
    }
}

void LanguageManager::setSelectedLanguage(AppLanguage language)
{
    // The language is set before anything is announced, so a handler that calls localized()
    // already gets the new table.
    m_selectedLanguage = language;
    const std::string_view raw = rawValue(language);
    m_defaults.setValue(QString::fromLatin1(base::settings::kAppLanguage), QString::fromLatin1(raw.data(), raw.size()));
    base::NotificationCenter::defaultCenter().post(QString::fromLatin1(base::notifications::kLanguageChanged));
    LOGD("Language changed to {}", raw);
    emit selectedLanguageChanged();
}

AppLanguage LanguageManager::tableLanguage() const
{
    // For example, system under the locale "zh_TW" gives traditionalChinese. That value was worked
    // out once at construction, and the system locale is not read again.
    return m_selectedLanguage == AppLanguage::system ? m_systemTableLanguage : m_selectedLanguage;
}

QString LanguageManager::localized(const QString& key) const
{
    const auto& tables = localizedStrings();
    const auto table = tables.find(tableLanguage());
    // This branch runs only when the map lacks the language. An unreadable table is present but
    // empty, so its lookups fall back to the key through value().
    if (table == tables.end())
        return key;
    return table->second.value(key, key);
}

QLocale LanguageManager::locale() const
{
    if (m_selectedLanguage == AppLanguage::system)
        return QLocale(m_systemLocaleName);
    const std::string_view raw = rawValue(m_selectedLanguage);
    return QLocale(QString::fromLatin1(raw.data(), raw.size()));
}

void LanguageManager::observeLanguage(QObject* owner, std::function<void()> rebuildTexts)
{
    // The call must come before registering, because the lambda below takes rebuildTexts by move.
    rebuildTexts();
    base::NotificationCenter::defaultCenter().addObserver(
        owner, QString::fromLatin1(base::notifications::kLanguageChanged), base::NotificationCenter::Delivery::MainThread,
        [rebuildTexts = std::move(rebuildTexts)](const base::Notification&) { rebuildTexts(); });
}

AppLanguage LanguageManager::languageForLocale(const QString& localeName)
{
    // QLocale fills in the likely script, so "zh_TW", "zh_HK", "zh_MO" and
    // "zh-Hant" come out as Traditional and "zh_CN", "zh_SG" and "zh" as
    // Simplified; an explicit script in the name wins over the territory.
    const QLocale locale(localeName);
    // Any language other than Chinese or Cantonese gives english, and so does the "C" locale.
    if (locale.language() != QLocale::Chinese && locale.language() != QLocale::Cantonese)
        return AppLanguage::english;
    return locale.script() == QLocale::TraditionalHanScript ? AppLanguage::traditionalChinese
                                                             : AppLanguage::chinese;
}

const std::map<AppLanguage, LanguageManager::Table>& LanguageManager::localizedStrings()
{
    // The immediately invoked lambda runs once, on the first call, and the map is never changed
    // afterwards.
    static const std::map<AppLanguage, Table> tables = [] {
        std::map<AppLanguage, Table> made;
        for (AppLanguage language : kAllAppLanguages) {
            if (language == AppLanguage::system)
                continue;
            // The entry is made before the read, so a language whose table fails still has an
            // empty table.
            Table& table = made[language];
            const auto entries = readTable(language);
            if (!entries) {
                LOGE("Interface texts of {} unavailable: {}", rawValue(language), entries.error().describe());
                continue;
            }
            table.reserve(static_cast<qsizetype>(entries->size()));
            for (const auto& [key, text] : *entries)
                table.insert(key, text);
        }
        return made;
    }();
    return tables;
}

base::Result<LanguageManager::TableEntries> LanguageManager::readTable(AppLanguage language)
{
    if (language == AppLanguage::system)
        return base::fail(kDomain, kNoTable, "the system language has no table of its own");
    QFile file(resourcePath(language));
    if (!file.open(QIODevice::ReadOnly))
        return base::fail(kDomain, kNoTable, "missing text table " + file.fileName().toStdString());
    return parseTable(file.readAll());
}

base::Result<LanguageManager::TableEntries> LanguageManager::parseTable(const QByteArray& json)
{
    std::set<std::string> seen;
    std::string repeated;
    // Keys of the top-level object arrive at depth 1; the parsed document
    // would keep only one text of a repeated key, so repeats are caught here.
    const nlohmann::ordered_json::parser_callback_t noteKeys =
        [&](int depth, nlohmann::ordered_json::parse_event_t event, nlohmann::ordered_json& parsed) {
            // Only the first repeated top-level key is kept, and the callback returns true so
            // nothing is dropped. For example, in {"a":"x","b":"y","a":"z"} the second "a" fails
            // the insert, so repeated becomes "a".
            if (event == nlohmann::ordered_json::parse_event_t::key && depth == 1 && parsed.is_string()
                && !seen.insert(parsed.get<std::string>()).second && repeated.empty())
                repeated = parsed.get<std::string>();
            return true;
        };
    // With allow_exceptions false, a syntax error gives a discarded value instead of throwing.
    const auto doc = nlohmann::ordered_json::parse(json.begin(), json.end(), noteKeys, /*allow_exceptions=*/false);
    if (doc.is_discarded() || !doc.is_object())
        return base::fail(kDomain, kBadJson, "a text table must be one JSON object");
    // This check comes after the shape check, so malformed JSON reports kBadJson even when keys
    // repeated before the error.
    if (!repeated.empty())
        return base::fail(kDomain, kRepeatedKey, "repeated key \"" + repeated + "\"");

    TableEntries entries;
    entries.reserve(doc.size());
    // ordered_json keeps file order, so entries come out as written. The first non-string value
    // stops the parse, and its key goes into the message.
    for (const auto& [key, text] : doc.items()) {
        if (!text.is_string())
            return base::fail(kDomain, kBadJson, "the text of \"" + key + "\" is not a string");
        entries.emplace_back(QString::fromStdString(key), QString::fromStdString(text.get<std::string>()));
    }
    return entries;
}

// This goes through shared(), so its first call creates the manager.
QString localized(const QString& key) { return LanguageManager::shared().localized(key); }

} // namespace daderuz::project
