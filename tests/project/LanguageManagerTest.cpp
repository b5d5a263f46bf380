/*
 * Tests the language tables and LanguageManager, which picks an interface language from a stored
 * setting or the system locale and looks texts up in that language's table. The table tests read
 * each built-in table and parse small JSON texts. The manager tests run each manager over its own
 * settings file in a temporary folder, with the fixture counting LanguageChanged posts and
 * selectedLanguageChanged emissions. Further tests cover which language a stored value or a locale
 * selects, what a selection stores and announces, how observers are rebuilt, and the shared
 * manager behind the free localized function.
 */
#include "project/LanguageManager.h"

#include "base/NotificationCenter.h"
#include "base/UserDefaults.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <ostream>

// Readable QString values in failure messages.
static void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

using daderuz::base::NotificationCenter;
using daderuz::base::UserDefaults;
using daderuz::project::AppLanguage;
using daderuz::project::LanguageManager;

namespace {

// Every interface text key, in the order the tables list them.
const std::array<const char*, 222> kExpectedKeys{
    "checking_for_updates", "general", "motion_intensity", "motion", "cpu_h", "pfps", "bitrate",
    "resolution_selection", "p720", "p1080", "p2K", "low", "medium", "high", "preview_interval", "size",
    "ratio", "custom", "hour", "minute", "second", "time", "pause", "continue", "desktop_files_ignore",
    "app_name", "record_mode", "screen_selection", "start_recording", "stop_recording", "camera_disabled",
    "mic_disabled", "dont_record_system_audio", "record_system_audio", "portrait_and_screen", "screen_only",
    "full_screen", "screen", "language", "settings", "custom_area", "open_file", "check_for_updates", "quit",
    "checking_updates", "checking_updates_message", "update_available", "update_ready", "installer_available",
    "install_now", "install_later", "close", "downloading_update", "download_complete",
    "update_ready_to_install", "update_downloaded", "restart_now", "already_up_to_date",
    "running_latest_version", "ok", "update_error", "update_error_message", "retry", "error",
    "recording_screen_message", "untitled", "save_recording", "filename", "confirm_exit", "discard_and_exit",
    "save_and_exit", "save_project_prompt", "saving_project", "save_failed", "save_elsewhere",
    "save_reason_disk_full", "save_reason_read_only", "save_reason_no_permission", "save_reason_name_too_long",
    "background", "cursor", "camera",
    "subtitle", "audio", "export",
    "shadow", "corner_radius", "screen_size", "square", "horizontal", "vertical", "original", "hide_camera",
    "camera_size", "reset", "follow_video_zoom", "shape", "camera_position", "horizontal_mirror",
    "no_camera_recording", "microphone", "volume", "system_audio", "no_audio_recording", "hide_cursor",
    "cursor_size", "cursor_preview", "none", "rotation_intensity", "gradient", "enable_camera",
    "output_resolution", "output_frame_rate", "process_update_to_continue", "login_to_export", "verifying",
    "update_required_to_continue", "exporting", "export_failed", "permissions_required", "permissions_description",
    "accessibility_permission", "accessibility_description", "request_accessibility",
    "screen_recording_permission", "screen_recording_description", "grant_screen_recording",
    "restart_required", "restart_app", "profile", "about", "phone_number", "wechat", "id", "logout",
    "logout_confirm", "confirm", "recording_settings", "camera_settings", "shortcut_settings",
    "software_updates", "contact_support", "version", "copyright", "all_rights_reserved", "back", "mode",
    "auto", "manual", "zoom", "disable_zoom", "zoom_level", "remove", "enable", "disable", "manual_zoom",
    "auto_zoom", "zoom_block_limit_reached", "confirm_delete", "delete_warning_message", "cancel", "delete", "delete_and_record_again",
    "stop", "pause_resume", "cancel_record", "permission_settings", "area_border", "recording_control",
    "export_video", "select_video_save_location", "save", "permission_request", "permission_request_message",
    "open_settings", "preparing", "editor_settings", "enable_all", "disable_all", "background_type_wallpaper",
    "background_type_gradient", "background_type_color", "resolution_original", "resolution_720p",
    "resolution_1080p", "resolution_2k", "resolution_4k",
    // The recording engine's warnings.
    "recording_warning_title", "system_audio_not_recorded", "mouse_events_not_recorded", "recording_write_failed",
    "recording_stream_stopped", "recording_empty", "recording_start_failed", "microphone_not_recorded",
    "camera_not_recorded",
    // The shortcut recorder of the settings window.
    "record_shortcut", "press_shortcut", "shortcut_taken", "shortcut_unavailable",
    // The editor's live preview.
    "preview_unavailable", "preview_draw_failed",
    "recording_recovered", "recording_disk_full",
    // Opening a project archive; a description that cannot be read, or written.
    "project_open_failed", "opening_project", "description_unreadable", "description_too_large",
    "save_writes_shown_settings",
    "save_reason_settings_unwritable",
    // What the login window and the export dialog say of a failure or a finished export.
    "login_service_unreachable", "login_qr_unavailable", "login_phone_invalid", "login_code_missing",
    "login_code_send_failed", "login_failed", "login_reply_unreadable", "export_finished_at",
    // From when a sound track is missing, after its server or device went away.
    "sound_missing_from",
    // Why a sound track is missing at the start.
    "sound_reason_no_answer", "sound_reason_no_sound", "sound_reason_no_server",
};

// A manager over its own settings file, with posts of "LanguageChanged" and
// emissions of selectedLanguageChanged() counted.
class LanguageManagerTest : public ::testing::Test {
protected:
    // The settings file sits in the fixture's own temporary folder, so nothing reaches the user's
    // settings or carries over between tests.
    QString iniPath() const { return m_dir.filePath(QStringLiteral("settings.conf")); }

    // The default locale C resolves to English, so a test that needs the system language to
    // resolve otherwise passes its own locale name. Every manager made here adds to the same
    // m_signals.
    std::unique_ptr<LanguageManager> makeManager(const QString& localeName = QStringLiteral("C"))
    {
        auto manager = std::make_unique<LanguageManager>(m_defaults, localeName);
        QObject::connect(manager.get(), &LanguageManager::selectedLanguageChanged, [this] { ++m_signals; });
        return manager;
    }

    // Declared before m_defaults because members are built in declaration order, and m_defaults
    // calls iniPath() on this folder while it is built.
    QTemporaryDir m_dir;
    UserDefaults m_defaults{iniPath()};
    int m_posts = 0;
    int m_signals = 0;
    // The observer is added when the fixture is built, before any test makes a manager. With
    // PostingThread delivery the callback runs inside the post, so m_posts is current as soon as a
    // posting call returns. Each post must carry no user info.
    NotificationCenter::Token m_observer = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("LanguageChanged"), NotificationCenter::Delivery::PostingThread,
        [this](const daderuz::base::Notification& n) {
            EXPECT_TRUE(n.userInfo.isEmpty());
            ++m_posts;
        });
};

} // namespace

TEST(LanguageTables, EachTableHoldsExactlyTheKeysInOrderWithTexts)
{
    // Each of the three table languages must hold exactly the expected keys, in order, each with a
    // non-empty text.
    for (AppLanguage language : {AppLanguage::english, AppLanguage::chinese, AppLanguage::traditionalChinese}) {
        SCOPED_TRACE(std::string(rawValue(language)));
        const auto entries = LanguageManager::readTable(language);
        ASSERT_TRUE(entries.has_value()) << entries.error().describe();
        ASSERT_EQ(entries->size(), kExpectedKeys.size());
        for (size_t i = 0; i < kExpectedKeys.size(); ++i) {
            EXPECT_EQ((*entries)[i].first, QString::fromLatin1(kExpectedKeys[i])) << "at " << i;
            EXPECT_FALSE((*entries)[i].second.isEmpty()) << kExpectedKeys[i];
        }
        // The lookup for each table language has as many entries as the expected key list.
        EXPECT_EQ(LanguageManager::localizedStrings().at(language).size(), kExpectedKeys.size());
    }
    // system resolves to one of the other languages, so it has neither a table nor a lookup of its
    // own.
    EXPECT_FALSE(LanguageManager::readTable(AppLanguage::system).has_value());
    EXPECT_EQ(LanguageManager::localizedStrings().count(AppLanguage::system), 0U);
}

TEST(LanguageTables, HoldTheTextsOtherPartsOfTheInterfaceShow)
{
    struct Case {
        AppLanguage language;
        const char* key;
        const char* text;
    };
    // These texts are shown as they stand elsewhere, including placeholders such as %@ and %.0f%%
    // that must survive unchanged. The simplified Chinese table's none key holds None, and
    // app_name is the same in both languages checked.
    const Case cases[] = {
        {AppLanguage::english, "start_recording", "Screen Recording"},
        {AppLanguage::chinese, "start_recording", "开始录制"},
        {AppLanguage::traditionalChinese, "start_recording", "開始錄製"},
        {AppLanguage::english, "update_error_message", "An error occurred during the update:\n%@"},
        {AppLanguage::chinese, "update_error_message", "更新过程中发生错误:\n%@"},
        {AppLanguage::english, "download_complete", "%.0f%% Complete"},
        {AppLanguage::english, "camera_position", "Camera Position"},
        {AppLanguage::english, "checking_for_updates", "Checking for Updates"},
        {AppLanguage::english, "id", "ID:"},
        {AppLanguage::chinese, "none", "None"},
        {AppLanguage::traditionalChinese, "none", "無"},
        {AppLanguage::chinese, "untitled", "未命名"},
        {AppLanguage::chinese, "screen", "屏幕"},
        {AppLanguage::chinese, "pause_resume", "暂停/继续"},
        {AppLanguage::traditionalChinese, "phone_number", "手機號碼："},
        {AppLanguage::chinese, "app_name", "Daderuz"},
        {AppLanguage::english, "app_name", "Daderuz"},
    };
    // value() gives an empty text for a missing key, and that empty text fails the comparison.
    for (const Case& c : cases)
        EXPECT_EQ(LanguageManager::localizedStrings().at(c.language).value(QString::fromLatin1(c.key)),
                  QString::fromUtf8(c.text))
            << rawValue(c.language) << " " << c.key;
}

TEST(LanguageTables, ParsingRefusesWhatIsNotAFlatTableOfTexts)
{
    // The result keeps the keys in the order of the text, b before a, rather than sorting them.
    const auto good = LanguageManager::parseTable(R"({"b": "2", "a": "1"})");
    ASSERT_TRUE(good.has_value());
    EXPECT_EQ(*good, (LanguageManager::TableEntries{{"b", "2"}, {"a", "1"}}));

    struct Case {
        const char* json;
        int code;
    };
    // Code 3 marks a key given twice. Code 2 covers everything else refused here: a value that is
    // not a text, a top level that is not an object, and broken or empty JSON.
    const Case bad[] = {
        {R"({"a": "1", "b": "2", "a": "3"})", 3},
        {R"({"a": 1})", 2},
        {R"({"a": {"b": "c"}})", 2},
        {R"(["a", "b"])", 2},
        {R"({"a": "1",)", 2},
        {"", 2},
    };
    for (const Case& c : bad) {
        const auto result = LanguageManager::parseTable(c.json);
        ASSERT_FALSE(result.has_value()) << c.json;
        EXPECT_EQ(result.error().domain, "LanguageManager");
        EXPECT_EQ(result.error().code, c.code) << c.json;
    }
}

TEST_F(LanguageManagerTest, FreshSettingsStartInSimplifiedChineseWithoutAnnouncing)
{
    // With no stored value the manager starts in simplified Chinese, even though fr_FR would make
    // system resolve to English.
    const auto manager = makeManager(QStringLiteral("fr_FR"));
    EXPECT_EQ(manager->selectedLanguage(), AppLanguage::chinese);
    EXPECT_EQ(manager->localized(QStringLiteral("start_recording")), QStringLiteral("开始录制"));
    // A key missing from the table comes back as itself, and an empty key comes back as an empty
    // text.
    EXPECT_EQ(manager->localized(QStringLiteral("no_such_key")), QStringLiteral("no_such_key"));
    EXPECT_EQ(manager->localized(QString()), QString());
    EXPECT_EQ(m_posts, 0);
    // Starting neither announces anything nor writes app_language, so a fresh settings file stays
    // without it.
    EXPECT_FALSE(m_defaults.containsPersistent(QStringLiteral("app_language")));
}

TEST_F(LanguageManagerTest, StoredValueChoosesTheStartingLanguage)
{
    // Stored values match exactly, case included. Anything unrecognised, including an empty text
    // or different capitalisation, gives system.
    const std::pair<const char*, AppLanguage> cases[] = {
        {"en", AppLanguage::english},
        {"zh-Hans", AppLanguage::chinese},
        {"zh-Hant", AppLanguage::traditionalChinese},
        {"system", AppLanguage::system},
        {"fr", AppLanguage::system},
        {"EN", AppLanguage::system},
        {"zh-hant", AppLanguage::system},
        {"", AppLanguage::system},
    };
    for (const auto& [stored, expected] : cases) {
        m_defaults.setValue(QStringLiteral("app_language"), QString::fromLatin1(stored));
        // Each new manager reads the value stored just before it, and the temporary manager is
        // destroyed at the end of the statement.
        EXPECT_EQ(makeManager()->selectedLanguage(), expected) << '"' << stored << '"';
    }
    // Reading the stored value at start posts and signals nothing, for every case.
    EXPECT_EQ(m_posts, 0);
    EXPECT_EQ(m_signals, 0);
}

TEST_F(LanguageManagerTest, SelectingStoresPostsAndSignalsOnEveryAssignment)
{
    const auto manager = makeManager();
    // Traditional Chinese switches both the table and the locale, to zh_TW.
    manager->setSelectedLanguage(AppLanguage::traditionalChinese);
    EXPECT_EQ(m_posts, 1);
    EXPECT_EQ(m_signals, 1);
    EXPECT_EQ(manager->localized(QStringLiteral("start_recording")), QStringLiteral("開始錄製"));
    EXPECT_EQ(manager->locale().name(), QStringLiteral("zh_TW"));

    // sync writes the settings file, so the raw file can be checked for the stored value zh-Hant.
    m_defaults.sync();
    QFile file(iniPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("app_language=zh-Hant"));

    // Assigning the language already selected still posts and signals again.
    manager->setSelectedLanguage(AppLanguage::traditionalChinese);
    EXPECT_EQ(m_posts, 2);
    EXPECT_EQ(m_signals, 2);
    EXPECT_EQ(makeManager()->selectedLanguage(), AppLanguage::traditionalChinese);

    manager->setSelectedLanguage(AppLanguage::english);
    EXPECT_EQ(manager->localized(QStringLiteral("start_recording")), QStringLiteral("Screen Recording"));
    EXPECT_EQ(m_defaults.stringValue(QStringLiteral("app_language")), QStringLiteral("en"));
}

TEST_F(LanguageManagerTest, SystemLanguageFollowsTheLocale)
{
    // zh_TW, zh_HK, zh_MO and the Hant script give traditional Chinese; zh_CN, zh_SG and bare zh
    // give simplified Chinese. Everything else, including C, POSIX and empty, gives English, and
    // an encoding suffix such as .UTF-8 does not change the result.
    const std::pair<const char*, AppLanguage> cases[] = {
        {"zh_TW", AppLanguage::traditionalChinese},
        {"zh_HK", AppLanguage::traditionalChinese},
        {"zh_MO", AppLanguage::traditionalChinese},
        {"zh_TW.UTF-8", AppLanguage::traditionalChinese},
        {"zh-Hant", AppLanguage::traditionalChinese},
        {"zh_CN", AppLanguage::chinese},
        {"zh_SG", AppLanguage::chinese},
        {"zh_CN.UTF-8", AppLanguage::chinese},
        {"zh", AppLanguage::chinese},
        {"fr_FR", AppLanguage::english},
        {"en_US.UTF-8", AppLanguage::english},
        {"ja_JP", AppLanguage::english},
        {"C", AppLanguage::english},
        {"POSIX", AppLanguage::english},
        {"", AppLanguage::english},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(LanguageManager::languageForLocale(QString::fromLatin1(name)), expected) << '"' << name << '"';

    // fr is not a stored language, so this manager starts at system. Its table follows the
    // zh_HK.UTF-8 locale, while locale() reports zh_HK without the encoding.
    m_defaults.setValue(QStringLiteral("app_language"), QStringLiteral("fr"));
    const auto hongKong = makeManager(QStringLiteral("zh_HK.UTF-8"));
    EXPECT_EQ(hongKong->selectedLanguage(), AppLanguage::system);
    EXPECT_EQ(hongKong->tableLanguage(), AppLanguage::traditionalChinese);
    EXPECT_EQ(hongKong->localized(QStringLiteral("start_recording")), QStringLiteral("開始錄製"));
    EXPECT_EQ(hongKong->locale().name(), QStringLiteral("zh_HK"));
    // A manager started under C with the same stored fr resolves system to English.
    EXPECT_EQ(makeManager(QStringLiteral("C"))->localized(QStringLiteral("start_recording")),
              QStringLiteral("Screen Recording"));
}

TEST_F(LanguageManagerTest, ObservedTextsAreRebuiltUntilTheOwnerGoes)
{
    const auto manager = makeManager();
    auto owner = std::make_unique<QObject>();
    int rebuilds = 0;
    // observeLanguage is static and runs the rebuild once straight away, before any change is
    // made.
    LanguageManager::observeLanguage(owner.get(), [&] { ++rebuilds; });
    EXPECT_EQ(rebuilds, 1);

    manager->setSelectedLanguage(AppLanguage::english);
    // The rebuild for a change may arrive after setSelectedLanguage returns, so events are
    // processed until it does or five seconds pass. The change is made on this test's own manager,
    // not on the shared one.
    for (QDeadlineTimer deadline(5000); rebuilds < 2 && !deadline.hasExpired();)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(rebuilds, 2);

    // Once the owner is destroyed, a further change and all pending events must leave the count at
    // two.
    owner.reset();
    manager->setSelectedLanguage(AppLanguage::chinese);
    // Posted events are sent, then the queue is processed, so anything queued by the change is
    // handled before the count is checked.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(rebuilds, 2);
}

TEST(SharedLanguageManager, LooksUpThroughTheStandardSettings)
{
    // The test program runs in a fresh home, so nothing is stored yet.
    EXPECT_EQ(daderuz::project::localized(QStringLiteral("start_recording")), QStringLiteral("开始录制"));
    // This goes through the shared manager and the standard settings, so English stays selected
    // for anything that runs later in the same test program.
    LanguageManager::shared().setSelectedLanguage(AppLanguage::english);
    EXPECT_EQ(daderuz::project::localized(QStringLiteral("start_recording")), QStringLiteral("Screen Recording"));
    // The free localized function follows the shared manager's selection, which is stored as en in
    // the standard settings.
    EXPECT_EQ(UserDefaults::standard().stringValue(QStringLiteral("app_language")), QStringLiteral("en"));
}
