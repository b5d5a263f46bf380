// The settings window over the account services of one test (their own
// settings, sealed store and loopback account service) and a global shortcut
// facility over a hot-key double; the restart run for real by a copied
// stand-in program.
#include "../account/AccountRig.h"
#include "FocusFrameCheck.h"
#include "RestartProbeRun.h"
#include "account/AuthViewModel.h"
#include "account/SettingsViewModel.h"
#include "base/Clock.h"
#include "base/ShortcutNames.h"
#include "project/LanguageManager.h"
#include "shell/GlobalShortcuts.h"
#include "shell/WindowIdentifiers.h"
#include "shell/WindowManager.h"
#include "ui/settings/AboutSettingsView.h"
#include "ui/settings/EditorSettingsView.h"
#include "ui/settings/ProfileSettingsView.h"
#include "ui/settings/RecordingSettingsView.h"
#include "ui/settings/SettingsItem.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/ShortcutRecorder.h"
#include "ui/settings/ShortcutsSettingsView.h"
#include "support/TestEnv.h"
#include "ui/settings/TestPanelView.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QWindow>

#include <map>

namespace {

using namespace daderuz;
using test::pumpUntil;
namespace ids = shell::windows;

// Takes every combination (or refuses all as taken) and lets the test press them.
class PressableHotKeys : public platform::HotKeys {
public:
    // Keeps only a pointer to the caller's map, so that map must outlive this object; with `taken`
    // set every registration fails and the map is never touched.
    PressableHotKeys(std::map<uint32_t, Handler>* handlers, bool taken = false) : m_handlers(handlers), m_taken(taken)
    {
    }
    // Files the handler under the keysym alone, ignoring modifiers, so Ctrl+Alt+S and plain S
    // share the slot 's', and a second registration of the same keysym replaces the first handler.
    base::Result<int> registerHotKey(const platform::KeyCombination& c, Handler handler) override
    {
        // A refusal with kAlreadyTaken is what the shortcut recorder is expected to report as
        // "Used by another application".
        if (m_taken)
            return base::fail("HotKeys", kAlreadyTaken, "taken");
        (*m_handlers)[c.keysym] = std::move(handler);
        // The keysym doubles as the registration id, so unregisterHotKey can erase the same map
        // entry, e.g. 's' in, 's' out.
        return static_cast<int>(c.keysym);
    }
    // Removing the entry is how the test sees a cleared combination: contains('s') turns false.
    void unregisterHotKey(int id) override { m_handlers->erase(static_cast<uint32_t>(id)); }

private:
    std::map<uint32_t, Handler>* m_handlers;
    bool m_taken;
};

// Delivers press and release straight to the widget with sendEvent, synchronously and without
// going through the window system, so it works on a window that is not yet exposed; `at` is in the
// widget's own coordinates.
void clickAt(QWidget* widget, QPoint at)
{
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
}

// Saves a picture only when DADERUZ_SCREENSHOT_DIR is set; otherwise it does nothing, and a failed
// save is not checked.
void shoot(QWidget* widget, const QString& name)
{
    const QString dir = qEnvironmentVariable("DADERUZ_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        widget->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// uid and uuid differ on purpose, 42 against 1001, so a page showing one where the other is meant
// fails the checks.
project::StoredUserInfo user42(const std::string& avatar = {})
{
    project::StoredUserInfo record;
    record.uid = 42;
    record.uuid = 1001;
    record.nickname = "Ann";
    record.mobile = "13800138000";
    record.token = "token-42";
    record.avatarUrl = avatar;
    return record;
}

// Each test gets its own account rig and a shortcut facility whose hot keys land in m_keys, so a
// test can fire a registered combination by calling its handler.
class Settings : public ::testing::Test {
protected:
    void SetUp() override
    {
        project::LanguageManager::shared().setSelectedLanguage(project::AppLanguage::english);
        // Starts every test with no stored throttle interval, so the editor page opens on its
        // default of 20.
        base::UserDefaults::standard().remove(QString::fromLatin1(base::settings::kThrottleInterval));
    }
    // The language manager is shared across tests; tests that switch to Chinese must not leak it
    // into the next one.
    void TearDown() override { project::LanguageManager::shared().setSelectedLanguage(project::AppLanguage::english); }

    // Signs in the user of `record` as a launch after a login would.
    void signIn(const project::StoredUserInfo& record)
    {
        // Stores the record under the loopback service's origin and restarts the rig, so the user
        // service finds it the way a launch would; the ASSERT only ends this helper, hence callers
        // wrap it in ASSERT_NO_FATAL_FAILURE.
        m_rig.storeRecord(record, m_rig.production.origin());
        m_rig.restart();
        ASSERT_TRUE(pumpUntil([&] { return m_rig.users->isLogin(); }));
    }

    // Declared first because m_shortcuts binds to *m_rig.defaults, and members initialise in
    // declaration order.
    test::AccountRig m_rig;
    // Must be declared before m_shortcuts: members are destroyed in reverse order, so the map
    // outlives the PressableHotKeys that points at it.
    std::map<uint32_t, platform::HotKeys::Handler> m_keys;
    shell::GlobalShortcuts m_shortcuts{*m_rig.defaults, std::make_unique<PressableHotKeys>(&m_keys)};
};

TEST_F(Settings, OpensOnTheProfilePageWithFiveRowsInOrderThatFollowTheLanguage)
{
    account::SettingsViewModel model(*m_rig.users, *m_rig.userStore);
    ui::SettingsView view(model, m_shortcuts, m_rig.auth.get());
    view.resize(ui::SettingsView::kIdealSize);
    view.show();
    ASSERT_TRUE(pumpUntil([&] { return view.isVisible(); }));

    // With no selection made, the window starts on the profile page.
    EXPECT_EQ(view.selectedPage(), ui::SettingsPage::profile);
    EXPECT_TRUE(qobject_cast<ui::ProfileSettingsView*>(view.pageWidget()));
    const std::map<project::AppLanguage, QStringList> titles{
        {project::AppLanguage::english, {"Profile", "Record", "Shortcut", "Editor", "About"}},
        {project::AppLanguage::chinese, {"个人中心", "录制", "快捷键", "编辑设置", "关于"}},
        {project::AppLanguage::traditionalChinese, {"個人中心", "錄製", "快捷鍵", "編輯設定", "關於"}},
    };
    // After each language switch the test waits for the first row's title to change before
    // checking all five, since the retitling may arrive through the event loop.
    for (const auto& [language, expected] : titles) {
        project::LanguageManager::shared().setSelectedLanguage(language);
        ASSERT_TRUE(pumpUntil([&] { return view.sidebarRow(ui::SettingsPage::profile)->text() == expected[0]; }));
        // Each row's y must exceed the previous one's, so the rows stand top to bottom in
        // kAllSettingsPages order; only index 0 is highlighted because the selection stays on
        // profile.
        int lastY = -1;
        for (size_t i = 0; i < ui::kAllSettingsPages.size(); ++i) {
            ui::SidebarRow* row = view.sidebarRow(ui::kAllSettingsPages[i]);
            EXPECT_EQ(row->text(), expected[int(i)]);
            EXPECT_GT(row->y(), lastY) << "rows in order";
            lastY = row->y();
            EXPECT_EQ(row->isHighlighted(), i == 0);
        }
    }
    project::LanguageManager::shared().setSelectedLanguage(project::AppLanguage::english);
    shoot(&view, QStringLiteral("settings-profile"));

    // A click beside the title, anywhere in the band, selects the page; the
    // page already shown stays the same widget.
    ui::SidebarRow* editorRow = view.sidebarRow(ui::SettingsPage::editor);
    // Clicks near the row's bottom-right corner, e.g. (192, 36) on a 200 by 40 row, far from the
    // title text, to show the whole band takes the click.
    clickAt(editorRow, QPoint(editorRow->width() - 8, editorRow->height() - 4));
    EXPECT_EQ(view.selectedPage(), ui::SettingsPage::editor);
    EXPECT_TRUE(editorRow->isHighlighted());
    EXPECT_FALSE(view.sidebarRow(ui::SettingsPage::profile)->isHighlighted());
    // Clicking the row of the page already shown must return the same widget pointer, not a
    // rebuilt page.
    QWidget* editorPage = view.pageWidget();
    view.sidebarRow(ui::SettingsPage::editor)->click();
    EXPECT_EQ(view.pageWidget(), editorPage);

    // A std::map visits the pages in enum order, not the order written, so the page left showing
    // is the last key visited.
    const std::map<ui::SettingsPage, QString> shots{{ui::SettingsPage::recording, "settings-recording"},
                                                    {ui::SettingsPage::shortcuts, "settings-shortcuts"},
                                                    {ui::SettingsPage::editor, "settings-editor"},
                                                    {ui::SettingsPage::about, "settings-about"}};
    for (const auto& [page, name] : shots) {
        view.sidebarRow(page)->click();
        // Pumps events for 50 ms (the predicate never holds) so the new page is laid out before
        // the grab.
        pumpUntil([] { return false; }, 50);
        shoot(&view, name);
    }
    EXPECT_TRUE(qobject_cast<ui::AboutSettingsView*>(view.pageWidget()));
}

TEST_F(Settings, PreviewIntervalStoresOnlyWholeNumbersFromOneToFortyAndRewritesOnlyAChange)
{
    // Held by unique_ptr so later steps can replace it with a fresh page.
    auto page = std::make_unique<ui::EditorSettingsView>();
    EXPECT_EQ(page->field()->text(), "20");
    EXPECT_EQ(page->slider()->value(), 20);

    // typed is entered into the field, stored is the expected throttle interval afterwards, shown
    // is the text the field must then hold.
    struct Case {
        const char* typed;
        double stored;
        const char* shown;
    };
    // Cases run in order and build on each other: refused text leaves 20 stored and the field as
    // typed; accepted text is stored and rewritten, "05" becomes 5 and "5"; "+7" stores 7, "20"
    // stores 20, then "020" equals what is already stored, so nothing is rewritten and the field
    // keeps "020".
    const Case cases[] = {
        {"41", 20, "41"}, {"-3", 20, "-3"}, {"abc", 20, "abc"}, {"7.5", 20, "7.5"}, {" 7", 20, " 7"},
        {"", 20, ""},     {"0", 20, "0"},   {"99999999999999999999", 20, "99999999999999999999"},
        {"05", 5, "5"},   {"+7", 7, "7"},   {"20", 20, "20"},  {"020", 20, "020"}, {"40", 40, "40"},
        {"1", 1, "1"},
    };
    for (const Case& c : cases) {
        page->field()->setText(QString::fromLatin1(c.typed));
        EXPECT_EQ(base::Defaults::throttleInterval(), c.stored) << c.typed;
        EXPECT_EQ(page->field()->text(), QString::fromLatin1(c.shown)) << c.typed;
        // The slider always follows the stored value, refused text included.
        EXPECT_EQ(page->slider()->value(), int(c.stored)) << c.typed;
    }
    // The slider stores 0 although the field refuses "0".
    page->slider()->setValue(0); // the left end
    EXPECT_EQ(base::Defaults::throttleInterval(), 0.0);
    EXPECT_EQ(page->field()->text(), "0");
    page->slider()->setValue(33);
    EXPECT_EQ(base::Defaults::throttleInterval(), 33.0);
    EXPECT_EQ(page->field()->text(), "33");

    // A stored value no control can store reads as the default.
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300, -1.0}) {
        base::UserDefaults::standard().setValue(QString::fromLatin1(base::settings::kThrottleInterval), bad);
        // A fresh page is built so the stored value is read anew; each must show the default 20.
        page = std::make_unique<ui::EditorSettingsView>();
        EXPECT_EQ(page->field()->text(), "20") << bad;
        EXPECT_EQ(page->slider()->value(), 20) << bad;
    }

    // Starts from false so each click of the recording page's toggle can be seen flipping the
    // stored flag.
    base::Defaults::setDesktopFilesIgnore(false);
    ui::RecordingSettingsView recording;
    EXPECT_FALSE(recording.toggle()->isChecked());
    recording.toggle()->click();
    EXPECT_TRUE(base::Defaults::desktopFilesIgnore());
    recording.toggle()->click();
    EXPECT_FALSE(base::Defaults::desktopFilesIgnore());
}

TEST_F(Settings, ShortcutRecordersStoreRegisterClearAndReportATakenCombination)
{
    ui::ShortcutsSettingsView page(m_shortcuts);
    int stops = 0;
    // The stop handler is attached before any combination exists; it runs only when the registered
    // hot key fires.
    ASSERT_TRUE(m_shortcuts.onKeyDown(QString::fromLatin1(base::shortcuts::kStop), [&] { ++stops; }));
    const QStringList labels{"Stop", "Pause / Resume", "Cancel Record"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(page.item(i)->label()->text(), labels[i]);
        EXPECT_EQ(page.recorder(i)->button()->text(), "Record Shortcut");
    }
    page.show();
    ui::ShortcutRecorder* stop = page.recorder(0);
    // Clicking the button enters recording, relabelled "Press Keys…" until a combination is taken.
    stop->button()->click();
    ASSERT_TRUE(stop->isRecording());
    EXPECT_EQ(stop->button()->text(), "Press Keys…");
    // A plain letter is refused; Ctrl+Alt+S is taken.
    for (const auto& [key, mods] : {std::pair{Qt::Key_S, Qt::KeyboardModifiers()},
                                    std::pair{Qt::Key_S, Qt::KeyboardModifiers(Qt::ControlModifier | Qt::AltModifier)}}) {
        // Both presses go to the recorder itself with text "s"; the plain one leaves it recording,
        // the Ctrl+Alt one ends it.
        QKeyEvent press(QEvent::KeyPress, key, mods, QStringLiteral("s"));
        QApplication::sendEvent(stop, &press);
    }
    EXPECT_FALSE(stop->isRecording());
    EXPECT_EQ(stop->button()->text(), "Ctrl+Alt+S");
    const QString key = QStringLiteral("shortcut_stop");
    // The stored form is compared as an exact string.
    EXPECT_EQ(m_rig.defaults->value(key).toString(), R"({"carbonKeyCode":1,"carbonModifiers":2304})");
    // PressableHotKeys filed the combination under 's'; calling that handler stands for the key
    // press and must reach the stop handler once.
    ASSERT_TRUE(m_keys.contains('s'));
    m_keys.at('s')();
    EXPECT_EQ(stops, 1);

    // Clearing must drop the stored value, unregister the hot key and restore the button's label.
    stop->clearButton()->click();
    EXPECT_FALSE(m_rig.defaults->value(key).isValid());
    EXPECT_FALSE(m_keys.contains('s'));
    EXPECT_EQ(stop->button()->text(), "Record Shortcut");

    // Another client holds every combination: the note says so beside the recorder.
    std::map<uint32_t, platform::HotKeys::Handler> none;
    // A second facility over the same defaults whose hot keys refuse everything, filling `none`
    // never.
    shell::GlobalShortcuts taken(*m_rig.defaults, std::make_unique<PressableHotKeys>(&none, true));
    // Attaching the handler succeeds here; only the assignment below meets the refusal.
    ASSERT_TRUE(taken.onKeyDown(QString::fromLatin1(base::shortcuts::kStop), [] {}));
    ui::ShortcutRecorder recorder(taken, QString::fromLatin1(base::shortcuts::kStop));
    recorder.assign(platform::KeyCombination{0xFFBE, platform::kModNone}); // F1
    EXPECT_FALSE(recorder.note()->isHidden());
    EXPECT_EQ(recorder.note()->text(), "Used by another application");
    // Switching language retitles the note and the labels of a page already built.
    project::LanguageManager::shared().setSelectedLanguage(project::AppLanguage::chinese);
    EXPECT_EQ(recorder.note()->text(), "已被其他应用占用");
    EXPECT_EQ(page.item(1)->label()->text(), "暂停/继续");
}

TEST_F(Settings, ProfileShowsTheUuidAsIdAndSignOutLeavesForTheLoginWindowWithoutTheRecord)
{
    // Stops the test if signIn failed, since everything below needs a signed-in user.
    ASSERT_NO_FATAL_FAILURE(signIn(user42()));
    account::SettingsViewModel model(*m_rig.users, *m_rig.userStore);
    // The id comes from uid, the uuid from uuid, and wechat is empty because the record sets none.
    EXPECT_EQ(model.userInfo().id, "42");
    EXPECT_EQ(model.userInfo().uuid, "1001");
    EXPECT_EQ(model.userInfo().wechat, "");

    auto& wm = shell::WindowManager::shared();
    wm.setViewFactories({}); // plain windows: only the registry's moves are under test
    wm.openMainWindow();
    wm.openSettingsWindow();
    // Both windows must be registered before signing out, so their later absence is meaningful.
    ASSERT_TRUE(wm.window(QString::fromLatin1(ids::kMain)) && wm.window(QString::fromLatin1(ids::kSettings)));

    // Made with new and no parent, outside the settings window; deleted by hand at the end.
    auto* page = new ui::ProfileSettingsView(model, m_rig.auth.get());
    page->show();
    EXPECT_EQ(page->nameLabel()->text(), "Ann");
    // Row 2 is labelled "ID:" and shows 1001, the uuid, not the uid 42.
    EXPECT_EQ(page->value(0)->text(), "13800138000");
    EXPECT_EQ(page->value(2)->text(), "1001");
    EXPECT_EQ(page->rowLabel(2)->text(), "ID:");
    // The token check of the showing: this service knows no such token.
    m_rig.production.clearRequests();
    ASSERT_TRUE(pumpUntil([&] { return !m_rig.production.requests().empty(); }, 15000));

    page->logoutButton()->click();
    ASSERT_TRUE(page->confirmation());
    // Finds a confirmation button by its text, or yields null if none has it.
    const auto buttonNamed = [&](const QString& text) {
        for (QAbstractButton* b : page->confirmation()->buttons())
            if (b->text() == text)
                return b;
        return static_cast<QAbstractButton*>(nullptr);
    };
    // Cancel keeps the session and the settings window.
    buttonNamed(QStringLiteral("Cancel"))->click();
    pumpUntil([] { return false; }, 50);
    EXPECT_TRUE(m_rig.users->isLogin());
    EXPECT_TRUE(wm.window(QString::fromLatin1(ids::kSettings)));
    // Signing out throws the session away: a key as the question opens
    // keeps it (Space presses the button that has the focus).
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape, Qt::Key_Space}) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        page->logoutButton()->click();
        QPointer<QMessageBox> box = page->confirmation();
        ASSERT_TRUE(box);
        // Keys are sent to the focused widget, so the test waits until the box is visible and has
        // one.
        ASSERT_TRUE(pumpUntil([&] { return box->isVisible() && box->focusWidget(); }));
        QWidget* focused = box->focusWidget();
        // Only Space carries text, " "; Return, Enter and Escape send empty text.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_Space ? QStringLiteral(" ") : QString());
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, key == Qt::Key_Space ? QStringLiteral(" ") : QString());
        QApplication::sendEvent(focused, &press);
        QApplication::sendEvent(focused, &release);
        // The QPointer is null if the box was deleted on closing, so either gone or hidden counts
        // as closed.
        ASSERT_TRUE(pumpUntil([&] { return !box || !box->isVisible(); })) << "it closed";
        pumpUntil([] { return false; }, 50);
        EXPECT_TRUE(m_rig.users->isLogin());
        EXPECT_TRUE(wm.window(QString::fromLatin1(ids::kSettings)));
    }

    page->logoutButton()->click();
    ASSERT_TRUE(page->confirmation());
    // Confirm closes the main and settings windows, opens the login window, empties the model's
    // info and deletes the stored record; the login flag is pumped for because it may change
    // later.
    buttonNamed(QStringLiteral("Confirm"))->click();
    ASSERT_TRUE(pumpUntil([&] { return wm.window(QString::fromLatin1(ids::kLogin)) != nullptr; }));
    EXPECT_FALSE(wm.window(QString::fromLatin1(ids::kMain)));
    EXPECT_FALSE(wm.window(QString::fromLatin1(ids::kSettings)));
    EXPECT_EQ(model.userInfo(), account::UserSettingsInfo{});
    EXPECT_TRUE(pumpUntil([&] { return !m_rig.users->isLogin(); }));
    EXPECT_FALSE(m_rig.stored().record.has_value());
    delete page;
    // The window manager is shared, so the login window is closed to keep it out of the next test.
    wm.closeWindow(QString::fromLatin1(ids::kLogin));
}

TEST_F(Settings, AvatarFromLoopbackShowsClippedRound)
{
    // A 64 by 64 all-red PNG built in memory, served at /avatar.png with status 200 and type
    // image/png.
    QImage red(64, 64, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    m_rig.production.setAnswer("/avatar.png", {200, "image/png", png});
    const QString origin = m_rig.production.origin();

    // The user's avatar URL points at the loopback service, so the page fetches the picture from
    // there.
    ASSERT_NO_FATAL_FAILURE(signIn(user42((origin + QStringLiteral("/avatar.png")).toStdString())));
    account::SettingsViewModel model(*m_rig.users, *m_rig.userStore);
    ui::ProfileSettingsView page(model, m_rig.auth.get());
    page.show();
    ASSERT_TRUE(pumpUntil([&] { return !page.avatar()->picture().isNull(); }, 15000));
    const QImage shown = page.avatar()->grab().toImage();
    // A point well inside the picture is red while a corner pixel falls outside the round clip.
    EXPECT_EQ(shown.pixelColor(40, 40), QColor(Qt::red));
    EXPECT_NE(shown.pixelColor(2, 2), QColor(Qt::red)) << "clipped round";
    shoot(&page, QStringLiteral("settings-profile-avatar"));
}

TEST_F(Settings, FiveTapsWithinThreeSecondsOpenTheDeveloperPanelWhoseSwitchSignsOut)
{
    // Empty version and build strings fall back to "1.0.0" and "1".
    EXPECT_EQ(ui::AboutSettingsView::versionLine(QString(), QString()), "Version 1.0.0 (1)");
    EXPECT_EQ(ui::AboutSettingsView::versionLine(QStringLiteral("2.3.4"), QStringLiteral("7")), "Version 2.3.4 (7)");

    account::SettingsViewModel model(*m_rig.users, *m_rig.userStore);
    // A manual clock lets the test set the time between taps exactly instead of waiting.
    base::ManualClock clock(1'000'000'000);
    ui::AboutSettingsView page(model, &clock);
    page.show();
    EXPECT_TRUE(page.copyrightLabel()->text().contains(QString::number(QDate::currentDate().year())));
    // The first tap is taken at the current time, so `count` taps span (count − 1) × apartSec: 5
    // taps 0.8 apart span 3.2 s, 0.75 apart exactly 3.0 s, which must still open the panel.
    const auto taps = [&](int count, double apartSec) {
        for (int i = 0; i < count; ++i) {
            if (i > 0)
                clock.advance(apartSec);
            clickAt(page.copyrightLabel(), QPoint(2, 2));
        }
    };
    taps(4, 0.5);
    EXPECT_FALSE(page.testPanel()) << "four taps";
    // Ten seconds pass so the earlier taps fall out of any three-second span.
    clock.advance(10);
    taps(5, 0.8); // 3.2 s from first to last
    EXPECT_FALSE(page.testPanel()) << "five taps over more than 3 s";
    clock.advance(10);
    taps(5, 0.75); // 3.0 s
    ASSERT_TRUE(page.testPanel()) << "five taps within 3 s";
    // After the panel closes, four more quick taps must not reopen it, so closing restarts the
    // count rather than continuing from the earlier five.
    page.testPanel()->closeButton()->click();
    ASSERT_TRUE(pumpUntil([&] { return !page.testPanel(); }));
    taps(4, 0.1);
    EXPECT_FALSE(page.testPanel()) << "the count started again";
    taps(1, 0.1);
    ASSERT_TRUE(page.testPanel());
    page.testPanel()->closeButton()->click();
    ASSERT_TRUE(pumpUntil([&] { return !page.testPanel(); }));

    // Real quick taps: the X server makes every second press a double click.
    ASSERT_TRUE(pumpUntil([&] { return page.windowHandle() && page.windowHandle()->isExposed(); }));
    pumpUntil([] { return false; }, 100);
    // Global coordinates of the label's centre, because xdotool moves the real pointer.
    const QPoint label = page.copyrightLabel()->mapToGlobal(page.copyrightLabel()->rect().center());
    ASSERT_EQ(test::run("xdotool mousemove " + std::to_string(label.x()) + " " + std::to_string(label.y()) +
                        " click --repeat 5 --delay 150 1"),
              0);
    // EXPECT rather than ASSERT; the panel is closed only if it opened, so the switch checks below
    // still run.
    EXPECT_TRUE(pumpUntil([&] { return page.testPanel() != nullptr; }, 3000)) << "five taps 150 ms apart";
    if (page.testPanel()) {
        page.testPanel()->closeButton()->click();
        ASSERT_TRUE(pumpUntil([&] { return !page.testPanel(); }));
    }

    // Each switch signs out and keeps the windows.
    base::Defaults::setIsDev(false);
    ASSERT_NO_FATAL_FAILURE(signIn(user42()));
    account::SettingsViewModel signedIn(*m_rig.users, *m_rig.userStore);
    ui::TestPanelView panel(signedIn);
    panel.show();
    panel.devSwitch()->click();
    EXPECT_TRUE(base::Defaults::isDev());
    ASSERT_TRUE(pumpUntil([&] { return !m_rig.users->isLogin(); }));
    EXPECT_FALSE(m_rig.stored().record.has_value());
    EXPECT_TRUE(pumpUntil([&] { return signedIn.userInfo() == account::UserSettingsInfo{}; }));
    EXPECT_TRUE(panel.isVisible());
    panel.devSwitch()->click();
    EXPECT_FALSE(base::Defaults::isDev());
}

// The keyboard focus shows where it is in the settings window, on every
// page, and in the dialogs it opens: the sign-out confirmation and the
// developer panel (FocusFrameCheck.h: each walked by Tab, every control it
// reaches framed while it has the keyboard). The rows of the sidebar are
// buttons a Space presses.
TEST_F(Settings, EveryControlTabReachesInTheWindowAndItsDialogsWearsTheFocusFrame)
{
    // The focus walk needs a real X server on the xcb platform; elsewhere the test does not run.
    DZ_REQUIRE_RIG(test::haveXServer() && QGuiApplication::platformName() == QLatin1String("xcb"), "X server");
    ASSERT_NO_FATAL_FAILURE(signIn(user42()));
    account::SettingsViewModel model(*m_rig.users, *m_rig.userStore);
    // Over the settings of the restarted rig (m_shortcuts has the old ones).
    shell::GlobalShortcuts shortcuts{*m_rig.defaults, std::make_unique<PressableHotKeys>(&m_keys)};
    ui::SettingsView view(model, shortcuts, m_rig.auth.get());
    view.resize(ui::SettingsView::kIdealSize);
    view.show();
    ASSERT_TRUE(pumpUntil([&] { return view.windowHandle() && view.windowHandle()->isExposed(); }));
    // walkTheFocus tabs through the window; at least `atLeast` controls must be reached and
    // unmarked must return an empty string, meaning none hid the focus.
    const auto judge = [](QWidget* window, size_t atLeast, const std::string& what) {
        const std::vector<test::FocusShown> seen = test::walkTheFocus(window);
        EXPECT_GE(seen.size(), atLeast) << what << ": controls reached by Tab";
        EXPECT_EQ(test::unmarked(seen), "") << what << ": controls that hide the keyboard focus";
    };
    for (ui::SettingsPage page : ui::kAllSettingsPages) {
        view.sidebarRow(page)->click();
        pumpUntil([] { return false; }, 50);
        // Each page must reach at least as many controls as there are sidebar rows, since the rows
        // themselves take the focus.
        judge(&view, ui::kAllSettingsPages.size(), "page " + view.sidebarRow(page)->text().toStdString());
    }

    view.sidebarRow(ui::SettingsPage::profile)->click();
    auto* profile = qobject_cast<ui::ProfileSettingsView*>(view.pageWidget());
    ASSERT_TRUE(profile);
    profile->logoutButton()->click();
    QPointer<QMessageBox> confirmation = profile->confirmation();
    ASSERT_TRUE(confirmation);
    ASSERT_TRUE(pumpUntil([&] { return confirmation->isVisible(); }));
    // At least two controls in the confirmation, Cancel and Confirm.
    judge(confirmation, 2, "sign-out confirmation");
    // Deleted rather than answered, so no sign-out happens and the session stays for the following
    // steps.
    delete confirmation.data();

    view.sidebarRow(ui::SettingsPage::about)->click();
    auto* about = qobject_cast<ui::AboutSettingsView*>(view.pageWidget());
    ASSERT_TRUE(about);
    // Synthetic taps in quick succession on the real clock fall well within three seconds.
    for (int i = 0; i < 5; ++i)
        clickAt(about->copyrightLabel(), QPoint(2, 2));
    QPointer<ui::TestPanelView> panel = about->testPanel();
    ASSERT_TRUE(panel) << "five taps open the developer panel";
    ASSERT_TRUE(pumpUntil([&] { return panel->isVisible(); }));
    // At least three controls in the developer panel.
    judge(panel, 3, "developer panel");
    delete panel.data();
}

TEST(SettingsRestart, RelaunchesTheSameExecutableOnlyAfterSigningOutWhateverItsPath)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // HOME and the XDG folders point inside the temporary folder, and the session bus at a socket
    // path that does not exist, for the probe and its restarted run.
    QProcessEnvironment env;
    env.insert(QStringLiteral("DZ_RESTART_FROM"), QStringLiteral("about"));
    env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("home/.config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("home/.local/share")));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
    // The file name repeats the folder's tricks: if any shell evaluated the path, `touch pwned`
    // would create "pwned" in the working directory, which runRestartProbe sets to this temporary
    // folder.
    const auto run = test::runRestartProbe(dir, QStringLiteral("dz about \"probe\" $PATH `touch pwned`"), env);
    EXPECT_TRUE(run.exitedNormally);
    // The first run must end by a normal quit with status 0, not by a crash or an error code.
    EXPECT_EQ(run.exitCode, 0) << "quit the normal way";
    // The marker must hold exactly the first run's "first signed-out" and the restarted run's line
    // naming the copy's full path, so the path reached the relaunch unchanged.
    EXPECT_EQ(run.written, QStringLiteral("first signed-out\nrestarted %1 0\n").arg(run.program));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("pwned")))) << "nothing else ran";
}

} // namespace
