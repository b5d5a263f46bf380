// The main window's view on the X server over the services' doubles: the
// pickers and their locking, the start button's forms, the toast when the
// window moves to another display, and the whole column in both languages
// (saved to DADERUZ_SCREENSHOT_DIR when it is set).
#include "MainWindowRig.h"

#include "base/SettingsKeys.h"
#include "platform/WindowSystem.h"
#include "platform/null/SyntheticScreens.h"
#include "project/LanguageManager.h"
#include "support/TestEnv.h"
#include "ui/common/SymbolImage.h"
#include "ui/common/SystemColors.h"
#include "ui/account/UserMenuView.h"
#include "ui/recording/AppHeaderView.h"
#include "ui/recording/ContentView.h"
#include "ui/recording/LoadingIndicator.h"
#include "ui/recording/MainWindowViewModel.h"
#include "ui/recording/PickerRow.h"
#include "ui/recording/RecordButton.h"
#include "ui/recording/RecordingModeView.h"
#include "ui/recording/RecordingSettings.h"
#include "ui/recording/ResolutionPickerView.h"
#include "ui/recording/ScreenSelectionView.h"
#include "ui/recording/ToastView.h"

#include <QComboBox>
#include <QFile>
#include <QTemporaryDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QToolButton>
#include <QWindow>
#include <gtest/gtest.h>

using namespace daderuz;
using test::FakeMainWindowServices;
using test::pumpUntil;
using ui::MainWindowViewModel;
using ui::RecordingUIState;
using Form = MainWindowViewModel::ButtonForm;

namespace {

// Grabs a widget into DADERUZ_SCREENSHOT_DIR as mainWindow-<name>.png, e.g. "toast" gives
// <dir>/mainWindow-toast.png.
void shoot(QWidget& w, const QString& name)
{
    // Draining first lets pending layout and paint events run, so the grab shows the current
    // state.
    test::drainEvents();
    // When the variable is unset or empty nothing is written, so runs without it take no
    // screenshots.
    if (const QString dir = qEnvironmentVariable("DADERUZ_SCREENSHOT_DIR"); !dir.isEmpty())
        w.grab().save(dir + QStringLiteral("/mainWindow-") + name + QStringLiteral(".png"));
}

QStringList items(QComboBox* box)
{
    // Item texts in index order; an empty box gives an empty list.
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

// Every text the column shows, header to button.
QStringList shownTexts(ui::ContentView& view)
{
    QStringList out;
    // Labels count only when visible and non-empty, while tile captions, button texts and every
    // combo entry count regardless of visibility; duplicates are kept.
    for (QLabel* label : view.findChildren<QLabel*>())
        if (label->isVisible() && !label->text().isEmpty())
            out << label->text();
    for (auto* tile : view.findChildren<ui::RecordingModeTile*>())
        out << tile->caption();
    for (auto* button : view.findChildren<QAbstractButton*>())
        if (!button->text().isEmpty())
            out << button->text();
    for (QComboBox* box : view.findChildren<QComboBox*>())
        out << items(box);
    return out;
}

class MainWindowView : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skips the test unless an X server is reachable and Qt runs on the xcb platform, because
        // the checks below need a real exposed window.
        DZ_REQUIRE_RIG(test::haveXServer() && QGuiApplication::platformName() == QLatin1String("xcb"), "X server");
        // The language manager is shared across tests, so English is set here and again in
        // TearDown; every expected string below is English unless a test switches languages.
        project::LanguageManager::shared().setSelectedLanguage(project::AppLanguage::english);
        // Refreshing before the view is built lets the view start with a display list from the
        // services.
        services.refreshDisplays();
        view = std::make_unique<ui::ContentView>(services);
        view->setWindowFlag(Qt::FramelessWindowHint);
        view->move(100, 100);
        view->show();
        // Setup fails if the window is never exposed; grabs and geometry checks need a mapped
        // window.
        ASSERT_TRUE(pumpUntil([&] { return view->windowHandle() && view->windowHandle()->isExposed(); }));
        services.refreshDisplays();
        test::drainEvents();
    }

    void TearDown() override
    {
        // The view goes first, then any synthetic screen list a test installed is dropped, so the
        // next test sees the real screens.
        view.reset();
        platform::Screens::setShared(nullptr);
        project::LanguageManager::shared().setSelectedLanguage(project::AppLanguage::english);
    }

    ui::RecordingSettings& settings() { return *view->settingsView(); }
    ui::MainWindowViewModel& model() { return view->model(); }

    // Declared before view, so it is destroyed after the view that was built from it.
    FakeMainWindowServices services;
    std::unique_ptr<ui::ContentView> view;
};

// Device pickers must be disabled in the preparing, recording and completed states and enabled
// when idle; the resolution picker stays enabled throughout.
TEST_F(MainWindowView, DevicePickersLockOutsideIdleWhileTheResolutionPickerNeverDoes)
{
    // The three device pickers are fetched again at each check.
    const auto pickers = [&] {
        return std::vector<QComboBox*>{settings().cameraRow()->picker(), settings().microphoneRow()->picker(),
                                       settings().systemAudioRow()->picker()};
    };
    QComboBox* resolution = view->resolutionView()->row()->picker();
    // The parent's object name in the failure message tells which row's picker was wrong.
    const auto expectLocked = [&](bool locked, const char* when) {
        for (QComboBox* box : pickers())
            EXPECT_EQ(box->isEnabled(), !locked) << when << " " << box->parentWidget()->objectName().toStdString();
        EXPECT_TRUE(resolution->isEnabled()) << when;
    };
    expectLocked(false, "idle");
    view->startButton()->click();
    ASSERT_EQ(model().recordingState(), RecordingUIState::preparingToRecord);
    expectLocked(true, "preparing");
    shoot(*view, QStringLiteral("start-preparing"));
    test::drainEvents();
    // The fake records the engine callback when the start request reaches it; answering with an
    // empty value moves the model to recording, as the next check expects.
    ASSERT_TRUE(services.engineAnswer);
    services.engineAnswer({});
    expectLocked(true, "recording");
    base::NotificationCenter::defaultCenter().post(QStringLiteral("VideoEditWindowOpened"));
    expectLocked(true, "completed");
    // Advancing the fake clock by the completed-state duration returns the model to idle.
    services.advance(MainWindowViewModel::kCompletedMs);
    expectLocked(false, "idle again");
}

TEST_F(MainWindowView, PickersOfferOffFirstAndHandTheirChoicesToTheServices)
{
    QComboBox* camera = settings().cameraRow()->picker();
    QComboBox* microphone = settings().microphoneRow()->picker();
    QComboBox* system = settings().systemAudioRow()->picker();
    // Index 0 is always the off entry, so index 1 is the first real device.
    EXPECT_EQ(items(camera), (QStringList{"Disabled", "Desk Camera"}));
    EXPECT_EQ(items(microphone), (QStringList{"Disabled", "Headset Microphone", "USB Microphone"}));
    EXPECT_EQ(items(system), (QStringList{"No", "Yes"}));
    EXPECT_EQ(settings().cameraRow()->symbol()->symbolName(), ui::symbols::kVideoSlashFill);
    EXPECT_EQ(settings().cameraRow()->symbol()->colour(), ui::colors::secondaryLabel());

    // Emitting activated mimics a user pick; setCurrentIndex would not emit activated, so the
    // view's handler would not run.
    emit camera->activated(1);
    EXPECT_TRUE(services.called("selectCamera /dev/video7"));
    EXPECT_EQ(camera->currentIndex(), 1);
    EXPECT_EQ(settings().cameraRow()->symbol()->symbolName(), ui::symbols::kVideoFill);
    EXPECT_EQ(settings().cameraRow()->symbol()->colour(), ui::colors::accentGreen());
    // Picking a camera selects the portrait-and-screen tile; picking the off entry later returns
    // to screen-only.
    EXPECT_TRUE(view->modeView()->tile(ui::RecordingMode::portraitAndScreen)->isSelected());

    // Index 2 is the second microphone, "USB Microphone", handed to the services as "mic-b".
    emit microphone->activated(2);
    EXPECT_TRUE(services.called("selectMicrophone mic-b"));
    EXPECT_EQ(microphone->currentText(), "USB Microphone");
    EXPECT_EQ(settings().microphoneRow()->symbol()->symbolName(), ui::symbols::kMicFill);
    emit system->activated(1);
    EXPECT_TRUE(services.called("setSystemAudioEnabled true"));
    EXPECT_EQ(settings().systemAudioRow()->symbol()->symbolName(), ui::symbols::kSpeakerWave3Fill);

    emit camera->activated(0);
    EXPECT_TRUE(services.called("selectCamera none"));
    EXPECT_TRUE(view->modeView()->tile(ui::RecordingMode::screenOnly)->isSelected());

    // A microphone unplugged while the window is open leaves the list.
    services.microphones.pop_back();
    // The device-change notification makes the view rebuild the microphone list from the fake's
    // now shorter list.
    base::NotificationCenter::defaultCenter().post(QStringLiteral("AudioDevicesDidChange"));
    EXPECT_EQ(items(microphone), (QStringList{"Disabled", "Headset Microphone"}));

    // Nothing attached: the "off" entries alone.
    services.cameras.clear();
    services.microphones.clear();
    // The lists are checked after this system-audio pick, the event this test uses to let the
    // pickers refresh; both then hold only "Disabled".
    emit system->activated(0);
    EXPECT_EQ(items(camera), QStringList{"Disabled"});
    EXPECT_EQ(items(microphone), QStringList{"Disabled"});
}

TEST_F(MainWindowView, Choosing4KStoresFourUnderResolution)
{
    QComboBox* resolution = view->resolutionView()->row()->picker();
    EXPECT_EQ(items(resolution), (QStringList{"Original", "720p", "1080p", "2K", "4K"}));
    // The stored raw value equals the picker index: "4K" at index 4 stores 4, "Original" at index
    // 0 stores 0, and no recording starts.
    emit resolution->activated(4);
    EXPECT_EQ(base::Defaults::resolutionRawValue(), 4);
    EXPECT_EQ(resolution->currentText(), "4K");
    EXPECT_FALSE(services.called("startRecording"));
    emit resolution->activated(0);
    EXPECT_EQ(base::Defaults::resolutionRawValue(), 0);
}

TEST_F(MainWindowView, TheStartButtonShowsEachFormAndTakesNoPressWithoutADisplay)
{
    ui::RecordButton* button = view->startButton();
    EXPECT_EQ(button->form(), Form::startRecording);
    EXPECT_EQ(button->text(), "Screen Recording");
    EXPECT_EQ(button->symbolName(), ui::symbols::kRecordCircleFill);
    shoot(*button, QStringLiteral("start-start"));

    // An available update swaps the start form for the update form with its own text and symbol.
    services.setUpdateAvailable(true);
    EXPECT_EQ(button->text(), "Process update to continue using");
    EXPECT_EQ(button->symbolName(), ui::symbols::kArrowDownCircle);
    shoot(*button, QStringLiteral("start-update"));
    // A press in the update form starts a check and shows the spinner until the check is answered
    // and the update cleared.
    button->click();
    EXPECT_EQ(button->form(), Form::checkingForUpdates);
    EXPECT_EQ(button->text(), "Checking for Updates");
    EXPECT_TRUE(button->spinner()->isVisible());
    shoot(*button, QStringLiteral("start-checking"));
    services.updateCheckAnswer();
    services.setUpdateAvailable(false);
    EXPECT_FALSE(button->spinner()->isVisible());

    // With no update the press starts a recording: the preparing form has no text, shows the
    // spinner and stays enabled.
    button->click();
    EXPECT_EQ(button->form(), Form::preparing);
    EXPECT_TRUE(button->text().isEmpty());
    EXPECT_TRUE(button->spinner()->isVisible());
    EXPECT_TRUE(button->isEnabled());
    shoot(*button, QStringLiteral("start-preparing-button"));
    test::drainEvents();
    services.engineAnswer({});
    EXPECT_EQ(button->form(), Form::stopRecording);
    EXPECT_EQ(button->text(), "Stop Recording");
    EXPECT_EQ(button->symbolName(), ui::symbols::kStopCircleFill);
    shoot(*button, QStringLiteral("start-stop"));

    base::NotificationCenter::defaultCenter().post(QStringLiteral("RecordingCanceled"));
    // Cancelling returns to the start form; clearing the selected display then disables the
    // button.
    services.displayState().setSelectedDisplay(std::nullopt);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->text(), "Screen Recording");
    // The call log is emptied first, so any call made by the press would show up.
    services.calls.clear();
    button->click();
    test::drainEvents();
    EXPECT_TRUE(services.calls.empty());
}

TEST_F(MainWindowView, MovingTheWindowToAnotherDisplayShowsTheToastAndSelectsThatDisplay)
{
    // Two displays side by side; the window stands on the first.
    const QRect first = QGuiApplication::primaryScreen()->geometry();
    // Two synthetic screens: id 1 copies the primary screen's geometry so the window stays on it;
    // id 2 is 1280 x 1024 starting at x = first.width(), directly to its right.
    platform::Screens::setShared(std::make_shared<platform::SyntheticScreens>(std::vector<platform::ScreenInfo>{
        {1, QStringLiteral("HDMI-1"), QRectF(first), QRectF(first), 1.0, true},
        {2, QStringLiteral("DP-2"), QRectF(first.width(), 0, 1280, 1024), QRectF(first.width(), 0, 1280, 1024), 1.0,
         false}}));
    view->hide();
    view->show(); // shown anew on the first display
    ASSERT_TRUE(pumpUntil([&] { return view->isVisible(); }));
    // Refreshing makes the display state read the synthetic list, with display 1 selected.
    services.refreshDisplays();
    ASSERT_EQ(services.displayState().selectedDisplay()->id, 1u);
    EXPECT_FALSE(view->toast()->isVisible());

    // x = first.width() + 100 puts the window's left edge inside the second screen; with a
    // 1920-wide primary that is 2020, inside DP-2's 1920..3200.
    view->move(first.width() + 100, 100);
    // The model raises the toast flag first; the display selection follows later, so each is
    // polled.
    ASSERT_TRUE(pumpUntil([&] { return model().showScreenChangeToast(); }));
    EXPECT_TRUE(pumpUntil([&] { return services.displayState().selectedDisplay()->id == 2u; }));
    EXPECT_TRUE(view->toast()->isVisible());
    EXPECT_EQ(view->toast()->message(), "Recording this screen: (DP-2)");
    // The predicate is never true, so this only pumps events for the slide-in animation plus 100
    // ms margin before the toast's resting y is checked.
    pumpUntil([] { return false; }, ui::ToastView::kAnimationMs + 100);
    EXPECT_EQ(view->toast()->y(), ui::ToastView::kTopPadding);
    // The menu button names displays by position, "Screen2", not by output name.
    EXPECT_EQ(view->screenView()->displayMenuButton()->text(), "Screen2");
    shoot(*view, QStringLiteral("toast"));

    // Advancing the fake clock by the toast duration hides the toast.
    services.advance(MainWindowViewModel::kToastMs);
    EXPECT_TRUE(pumpUntil([&] { return !view->toast()->isVisible(); }));
}

TEST_F(MainWindowView, TheDisplayMenuListsEveryDisplayAndMovesToTheChosenOne)
{
    QMenu* menu = view->screenView()->displayMenu();
    // One action per display, with a check-mark icon only on the selected one.
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), "Screen1");
    EXPECT_EQ(menu->actions()[1]->text(), "Screen2");
    EXPECT_FALSE(menu->actions()[0]->icon().isNull()) << "the check mark at the selected one";
    EXPECT_TRUE(menu->actions()[1]->icon().isNull());
    // With a window named main listed as open, choosing the second entry makes the services move
    // it to display 2, and the check mark moves with the selection.
    services.openWindows = {QStringLiteral("main")};
    menu->actions()[1]->trigger();
    test::drainEvents();
    EXPECT_TRUE(services.called("moveMainWindow 2"));
    EXPECT_EQ(view->screenView()->displayMenuButton()->text(), "Screen2");
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_TRUE(menu->actions()[0]->icon().isNull());
    EXPECT_FALSE(menu->actions()[1]->icon().isNull());
}

TEST_F(MainWindowView, TheWholeColumnInEnglishAndAfterSwitchingToSimplifiedChinese)
{
    base::Defaults::setIsDev(false);
    shoot(*view, QStringLiteral("en"));
    const QStringList english = shownTexts(*view);
    // Only presence is checked; each text may come from a label, tile, button or picker entry.
    for (const char* text : {"Daderuz", "Recording Mode", "Portrait + Screen", "Screen Only", "Screen Selection",
                             "Full Screen", "Custom Area", "Screen1", "Resolution", "Original", "Record", "Disabled",
                             "No", "Screen Recording"})
        EXPECT_TRUE(english.contains(QString::fromUtf8(text))) << text;
    EXPECT_FALSE(view->header()->developmentMarker()->isVisible());

    // The same window, the language switched.
    project::LanguageManager::shared().setSelectedLanguage(project::AppLanguage::chinese);
    // Draining lets the language switch reach every widget before the grab and text scan.
    test::drainEvents();
    shoot(*view, QStringLiteral("zh-Hans"));
    const QStringList chinese = shownTexts(*view);
    for (const char* text : {"录制模式", "人像+屏幕", "仅屏幕", "选择屏幕", "全屏幕", "自定义区域", "屏幕1", "分辨率",
                             "原图", "录制", "禁用", "开始录制"})
        EXPECT_TRUE(chinese.contains(QString::fromUtf8(text))) << text;
    // The English texts must be gone, so the switch replaced the texts instead of adding to them.
    for (const char* text : {"Recording Mode", "Screen Recording", "Screen1"})
        EXPECT_FALSE(chinese.contains(QString::fromUtf8(text))) << text;

    // Every part inside the 340 x 650 window.
    EXPECT_EQ(view->size(), QSize(340, 650));
    // The casts give the initializer list a single element type.
    for (QWidget* part : {static_cast<QWidget*>(view->header()), static_cast<QWidget*>(view->modeView()),
                          static_cast<QWidget*>(view->screenView()), static_cast<QWidget*>(view->resolutionView()),
                          static_cast<QWidget*>(view->settingsView()), static_cast<QWidget*>(view->startButton())})
        EXPECT_TRUE(view->rect().contains(part->geometry())) << part->objectName().toStdString();
}

TEST_F(MainWindowView, TheHeaderMarksADevelopmentBuildWhenItIsBuilt)
{
    base::Defaults::setIsDev(true);
    // Built after setIsDev(true), so it reads the development flag at construction; changing the
    // flag afterwards leaves the marker shown.
    ui::AppHeaderView header;
    header.show();
    EXPECT_TRUE(header.developmentMarker()->isVisible());
    EXPECT_EQ(header.developmentMarker()->text(), QStringLiteral("(开发版本)"));
    base::Defaults::setIsDev(false);
    EXPECT_TRUE(header.developmentMarker()->isVisible()) << "read when built, not observed";
    // The home page address must use https.
    EXPECT_EQ(ui::AppHeaderView::homePage().scheme(), "https");
    ASSERT_NE(header.userMenu(), nullptr);
    EXPECT_NE(header.userMenu()->menuManager(), nullptr) << "the header hands the menu its icon menu model";
}

TEST_F(MainWindowView, EachPressOfTheHomeButtonOpensTheHomePageInTheBrowser)
{
    // A browser opener that notes what it was given, first on the path.
    QTemporaryDir bin;
    // The fake opener appends each argument it receives to this file.
    const QString log = bin.filePath(QStringLiteral("opened.txt"));
    QFile opener(bin.filePath(QStringLiteral("xdg-open")));
    ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
    // The script writes each argument on its own line, so one press passing one address adds
    // exactly one line.
    opener.write(("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + log + "'; done\n").toUtf8());
    opener.close();
    // Owner-only permissions including execute let the shell run the script.
    opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Prepending the temporary directory makes this script found ahead of any other xdg-open on
    // PATH.
    const auto path = test::setEnvForScope("PATH", bin.path() + QLatin1Char(':') + qEnvironmentVariable("PATH"));

    QToolButton* home = view->header()->homeButton();
    home->click();
    home->click();
    // Two presses should leave the address twice, so the expected content is want followed by
    // want.
    const QString want = ui::AppHeaderView::homePage().toString() + QLatin1Char('\n');
    // The opener runs as its own process, so the log is polled; until it exists, open fails and
    // the check returns false.
    EXPECT_TRUE(pumpUntil([&] {
        QFile f(log);
        return f.open(QIODevice::ReadOnly) && QString::fromUtf8(f.readAll()) == want + want;
    })) << "one argument, the address, per press";
    // Opening the browser must leave the window visible.
    EXPECT_TRUE(view->isVisible()) << "the window stays";
}

} // namespace
