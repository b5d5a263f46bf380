// The keyboard focus is shown where it is in every dialog the application
// opens, so that Space and Return act on what the user sees: each dialog
// opened as the application opens it, the keyboard moved through it by Tab,
// and every control it reaches wears the focus frame while it has the
// keyboard and not after (FocusFrameCheck.h). The settings window and its
// dialogs are judged in SettingsWindowTest.cpp, the login window in
// LoginViewTest.cpp, the permission window in PermissionViewTest.cpp, the
// export dialog in editor/ResolutionModalViewTest.cpp.
#include "FocusFrameCheck.h"
#include "app/MicrophoneAlert.h"
#include "app/UserMessage.h"
#include "project/LanguageManager.h"
#include "ui/editor/ExitDialog.h"
#include "ui/update/UpdateNotificationWindow.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using namespace daderuz;

struct Opened {
    QPointer<QWidget> window; // the dialog
    size_t controls = 0;      // at least this many reached by Tab
};

struct Case {
    const char* name;
    std::function<Opened(QWidget* owner, std::shared_ptr<void>& keep)> open;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::shared_ptr<ui::StandardExitDialogs> exitDialogs(std::shared_ptr<void>& keep)
{
    auto dialogs = std::make_shared<ui::StandardExitDialogs>();
    keep = dialogs;
    return dialogs;
}

const Case kCases[] = {
    {"exit dialog",
     [](QWidget* owner, std::shared_ptr<void>& keep) {
         auto d = exitDialogs(keep);
         d->askExit(owner, {}, [](ui::ExitAction) {});
         return Opened{d->exitDialog(), 3};
     }},
    {"save failure",
     [](QWidget* owner, std::shared_ptr<void>& keep) {
         auto d = exitDialogs(keep);
         d->showSaveFailure(owner, QStringLiteral("No space left on device"), [](ui::SaveFailureChoice) {});
         return Opened{d->failureMessage(), 4};
     }},
    {"save panel",
     [](QWidget* owner, std::shared_ptr<void>& keep) {
         auto d = exitDialogs(keep);
         d->askArchiveLocation(owner, QStringLiteral("untitled"), [](auto) {});
         return Opened{d->savePanel(), 5};
     }},
    {"recovery notice",
     [](QWidget*, std::shared_ptr<void>&) {
         return Opened{app::tellRecovered(QStringLiteral("/tmp/Recording (recovered).vorx")), 1};
     }},
    {"microphone alert",
     [](QWidget*, std::shared_ptr<void>&) {
         record::SCContext::MicrophoneAlert alert{.text = QStringLiteral("No microphone access"),
                                                  .informativeText = QStringLiteral("Allow it in the settings."),
                                                  .openSettings = QStringLiteral("Open Settings"),
                                                  .cancel = QStringLiteral("Cancel"),
                                                  .settingsCommand = {QStringLiteral("true")}};
         return Opened{app::showMicrophoneAlert(alert), 2};
     }},
    {"update window",
     [](QWidget*, std::shared_ptr<void>& keep) {
         auto window = std::make_shared<ui::UpdateNotificationWindow>();
         keep = window;
         window->showUpdateAvailable(false, [](platform::UpdateChoice, int) {});
         test::pumpUntil([&] { return window->isVisible() && window->buttons().size() == 2; }, 10000);
         return Opened{window.get(), 2};
     }},
};

class DialogFocusFrame : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        DZ_REQUIRE_RIG(test::haveXServer() && QGuiApplication::platformName() == QLatin1String("xcb"), "X server");
        project::LanguageManager::shared().setSelectedLanguage(project::AppLanguage::english);
    }
};

TEST_P(DialogFocusFrame, EveryControlTabReachesWearsTheFrameWhileItHasTheKeyboard)
{
    // The window the dialog is asked for (the editor's, say).
    QWidget owner;
    owner.setGeometry(100, 100, 900, 700);
    owner.show();
    ASSERT_TRUE(test::pumpUntil([&] { return owner.windowHandle() && owner.windowHandle()->isExposed(); }));
    std::shared_ptr<void> keep;
    const Opened opened = GetParam().open(&owner, keep);
    ASSERT_TRUE(opened.window) << "the dialog did not open";
    ASSERT_TRUE(test::pumpUntil([&] { return opened.window->isVisible(); }, 10000));
    const std::vector<test::FocusShown> seen = test::walkTheFocus(opened.window);
    EXPECT_GE(seen.size(), opened.controls) << "controls reached by Tab";
    EXPECT_EQ(test::unmarked(seen), "") << "controls that hide the keyboard focus";
    if (const QString shot = test::shotPath(QStringLiteral("focus-%1.png").arg(QString::fromLatin1(GetParam().name)));
        !shot.isEmpty())
        opened.window->grab().save(shot);
    keep.reset();
    delete opened.window.data();
}

INSTANTIATE_TEST_SUITE_P(Dialogs, DialogFocusFrame, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

} // namespace
