// The update window on the X server, in English: its states, its answers
// (one per prompt) and its place.
#include "base/EventPump.h"
#include "platform/Screens.h"
#include "platform/WindowSystem.h"
#include "project/LanguageManager.h"
#include "support/TestEnv.h"
#include "ui/update/UpdateNotificationWindow.h"

#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

using daderuz::platform::UpdateChoice;
using daderuz::test::pumpUntil;
using daderuz::ui::UpdateNotificationWindow;

struct Answer {
    UpdateChoice choice;
    int mode;
    friend bool operator==(const Answer&, const Answer&) = default;
};

class UpdateWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The rig must offer an X server and Qt must run on the xcb platform, since the window
        // level and frame checks further down read them from the window system.
        DZ_REQUIRE_RIG(daderuz::test::haveXServer() && QGuiApplication::platformName() == QLatin1String("xcb"),
                       "X server");
        // The language is chosen before the window is built, so every text asserted below is the
        // English one; button() finds buttons by those same texts.
        daderuz::project::LanguageManager::shared().setSelectedLanguage(daderuz::project::AppLanguage::english);
        m_window = std::make_unique<UpdateNotificationWindow>();
    }

    // Lets the queued state change run.
    void settle() { pumpUntil([] { return false; }, 30); }

    // When DADERUZ_SCREENSHOT_DIR is set, the window saved there, to be looked at.
    void shoot(const char* state)
    {
        // Nothing is saved when the variable is unset or empty; otherwise the file is named
        // update-<state>.png inside that folder.
        if (const QString dir = qEnvironmentVariable("DADERUZ_SCREENSHOT_DIR"); !dir.isEmpty())
            m_window->grab().save(dir + QStringLiteral("/update-") + QString::fromLatin1(state) + QStringLiteral(".png"));
    }

    // Everything of the state lies inside the window.
    void expectInside()
    {
        // Only the title, the message and the current buttons are checked; the progress bar is
        // left out.
        QList<QWidget*> parts{m_window->titleLabel(), m_window->messageLabel()};
        for (QPushButton* b : m_window->buttons())
            parts << b;
        for (QWidget* w : parts) {
            // Each widget's origin is mapped into the window's own coordinates so its rectangle
            // can be compared with rect(); a widget cut off at any edge fails, and the message
            // names its class.
            const QRect r(w->mapTo(m_window.get(), QPoint(0, 0)), w->size());
            EXPECT_TRUE(m_window->rect().contains(r)) << w->metaObject()->className();
        }
    }

    // The titles come in the order buttons() gives them, so comparing the list also checks the
    // buttons' order.
    QStringList buttonTitles() const
    {
        QStringList titles;
        for (QPushButton* b : m_window->buttons())
            titles << b->text();
        return titles;
    }

    // The first button with that exact text, or nullptr; the tests assert the full title list
    // first, which stops a test before a missing title could reach a click.
    QPushButton* button(const QString& title) const
    {
        for (QPushButton* b : m_window->buttons())
            if (b->text() == title)
                return b;
        return nullptr;
    }

    // Made anew in each SetUp, so no state or callback carries over between tests.
    std::unique_ptr<UpdateNotificationWindow> m_window;
};

TEST_F(UpdateWindow, DownloadingShowsTheRoundedPercentageAndTheBar)
{
    // The message rounds to the nearest whole percent while the bar keeps only the whole part:
    // 42.4 gives 42 for both, but 99.6 reads "100% Complete" with the bar at 99.
    const struct {
        double progress;
        const char* message;
        int bar;
    } cases[] = {{0, "0% Complete", 0}, {42.4, "42% Complete", 42}, {99.6, "100% Complete", 99}, {100, "100% Complete", 100}};
    // Every case runs on the same window, so calling showDownloading again only updates the state
    // already shown.
    for (const auto& c : cases) {
        m_window->showDownloading(c.progress);
        // The state change is queued, so events are pumped before anything is read.
        settle();
        EXPECT_EQ(m_window->titleLabel()->text(), QStringLiteral("Downloading Update")) << c.progress;
        EXPECT_EQ(m_window->messageLabel()->text(), QString::fromLatin1(c.message)) << c.progress;
        EXPECT_TRUE(m_window->progressBar()->isVisible()) << c.progress;
        EXPECT_EQ(m_window->progressBar()->value(), c.bar) << c.progress;
        EXPECT_TRUE(m_window->buttons().isEmpty());
        EXPECT_TRUE(m_window->isVisible());
    }
    shoot("downloading");
}

TEST_F(UpdateWindow, InstallNowAnswersThePromptOnceAndKeepsTheWindowOpen)
{
    std::vector<Answer> answers;
    // Each call of the answer callback is recorded, so a second answer would show as a second
    // entry.
    m_window->showUpdateAvailable(false, [&](UpdateChoice c, int mode) { answers.push_back({c, mode}); });
    settle();
    EXPECT_EQ(m_window->titleLabel()->text(), QStringLiteral("Update Available"));
    EXPECT_EQ(m_window->messageLabel()->text(), QStringLiteral("A new version is ready to install."));
    EXPECT_FALSE(m_window->progressBar()->isVisible());
    // ASSERT stops the test here, so the button() lookups below cannot come back empty.
    ASSERT_EQ(buttonTitles(), (QStringList{QStringLiteral("Install Now"), QStringLiteral("Install on Next Launch")}));
    expectInside();
    shoot("available");

    // Install Now is clicked twice and the other button once more, yet only the first click
    // answers: install with mode 1.
    button(QStringLiteral("Install Now"))->click();
    button(QStringLiteral("Install Now"))->click();
    button(QStringLiteral("Install on Next Launch"))->click();
    EXPECT_EQ(answers, (std::vector<Answer>{{UpdateChoice::install, 1}}));
    EXPECT_TRUE(m_window->isVisible()) << "the prompt stays until the next state";

    // A later state's close button answers nothing more.
    m_window->showUpToDate();
    settle();
    // ASSERT keeps the OK lookup below from coming back empty.
    ASSERT_EQ(buttonTitles(), QStringList{QStringLiteral("OK")});
    button(QStringLiteral("OK"))->click();
    // OK on the later state does not call the earlier prompt's callback, so the count stays at 1.
    EXPECT_EQ(answers.size(), 1u);
    EXPECT_FALSE(m_window->isVisible());
}

TEST_F(UpdateWindow, AReadyInstallerOffersCloseWhichDismissesAndCloses)
{
    std::vector<Answer> answers;
    // With true the second button reads Close instead of Install on Next Launch, and the message
    // changes with it.
    m_window->showUpdateAvailable(true, [&](UpdateChoice c, int mode) { answers.push_back({c, mode}); });
    settle();
    EXPECT_EQ(m_window->messageLabel()->text(), QStringLiteral("The latest installer is available."));
    ASSERT_EQ(buttonTitles(), (QStringList{QStringLiteral("Install Now"), QStringLiteral("Close")}));
    button(QStringLiteral("Close"))->click();
    // Close answers dismiss with mode 2 and hides the window.
    EXPECT_EQ(answers, (std::vector<Answer>{{UpdateChoice::dismiss, 2}}));
    EXPECT_FALSE(m_window->isVisible());

    // The same window shows a new prompt with a new callback, which answers again.
    answers.clear();
    m_window->showUpdateAvailable(false, [&](UpdateChoice c, int mode) { answers.push_back({c, mode}); });
    settle();
    button(QStringLiteral("Install on Next Launch"))->click();
    // Install on Next Launch answers install with mode 2, where Install Now gave mode 1.
    EXPECT_EQ(answers, (std::vector<Answer>{{UpdateChoice::install, 2}}));
}

TEST_F(UpdateWindow, CheckingCancelCallsTheCancelOnceAndCloses)
{
    int cancels = 0;
    m_window->showChecking([&] { ++cancels; });
    settle();
    EXPECT_EQ(m_window->titleLabel()->text(), QStringLiteral("Checking for Updates"));
    EXPECT_EQ(m_window->messageLabel()->text(), QStringLiteral("Please wait while we check for updates..."));
    ASSERT_EQ(buttonTitles(), QStringList{QStringLiteral("Cancel")});
    expectInside();
    shoot("checking");
    // The pointer is kept so the same button can be clicked again after the window has hidden.
    QPushButton* cancel = button(QStringLiteral("Cancel"));
    cancel->click();
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(m_window->isVisible());
    // A second click after the first has closed the window does not call the cancel again.
    cancel->click();
    EXPECT_EQ(cancels, 1);
}

TEST_F(UpdateWindow, ReadyErrorAndUpToDateStates)
{
    int restarts = 0;
    // The restart callback counts its calls; the later Retry click must leave the count unchanged.
    m_window->showReadyToInstall([&] { ++restarts; });
    settle();
    EXPECT_EQ(m_window->titleLabel()->text(), QStringLiteral("Update Ready to Install"));
    EXPECT_EQ(m_window->messageLabel()->text(), QStringLiteral("The update has been downloaded and is ready to install."));
    ASSERT_EQ(buttonTitles(), QStringList{QStringLiteral("Restart Now")});
    button(QStringLiteral("Restart Now"))->click();
    EXPECT_EQ(restarts, 1);
    EXPECT_FALSE(m_window->isVisible());

    // A reason holding format characters is shown as it is.
    m_window->showError(QStringLiteral("disk 100% full %@ %.0f"));
    settle();
    EXPECT_TRUE(m_window->isVisible()) << "a new state shows the closed window again";
    EXPECT_EQ(m_window->titleLabel()->text(), QStringLiteral("Update Error"));
    // The reason follows a fixed first line and a newline, with its percent signs and format marks
    // shown literally.
    EXPECT_EQ(m_window->messageLabel()->text(),
              QStringLiteral("An error occurred during the update:\ndisk 100% full %@ %.0f"));
    ASSERT_EQ(buttonTitles(), (QStringList{QStringLiteral("Retry"), QStringLiteral("Cancel")}));
    expectInside();
    shoot("error");
    // Retry closes the window without calling the ready-to-install callback again.
    button(QStringLiteral("Retry"))->click();
    EXPECT_FALSE(m_window->isVisible());
    EXPECT_EQ(restarts, 1);

    m_window->showUpToDate();
    settle();
    EXPECT_EQ(m_window->titleLabel()->text(), QStringLiteral("Already Up to Date"));
    EXPECT_EQ(m_window->messageLabel()->text(), QStringLiteral("You are running the latest version."));
}

TEST_F(UpdateWindow, FloatsAboveOurWindowsAndCentresOnTheGivenOrTheMainDisplay)
{
    using daderuz::platform::WindowSystem;
    // The level is asserted before any state has shown the window, so it must already be set when
    // the window is constructed.
    EXPECT_EQ(WindowSystem::level(m_window.get()), UpdateNotificationWindow::kLevel);
    // A state is shown first, so the window has a frame to measure.
    m_window->showUpToDate();
    settle();
    const auto main = daderuz::platform::Screens::shared().mainScreen();
    ASSERT_TRUE(main);
    // The main display's own id and a second, different id are both expected to leave the window
    // centred on the main display's visible frame.
    for (const daderuz::platform::DisplayId id : {main->displayId, daderuz::platform::DisplayId{0xdead}}) {
        // The window starts at the origin each time, so every pass has to move it.
        m_window->move(0, 0);
        m_window->moveToCenter(id);
        settle();
        // The frame is taken as the window system reports it, not from the widget's own geometry.
        const QRectF frame = WindowSystem::frame(m_window.get());
        // A tolerance of one pixel on each axis.
        EXPECT_NEAR(frame.center().x(), main->visibleFrame.center().x(), 1.0) << id;
        EXPECT_NEAR(frame.center().y(), main->visibleFrame.center().y(), 1.0) << id;
        EXPECT_TRUE(m_window->isVisible());
    }
}

TEST_F(UpdateWindow, TheStatesReadInSimplifiedChineseToo)
{
    // The language changes after the window was built in English; the states shown afterwards are
    // expected in Chinese.
    daderuz::project::LanguageManager::shared().setSelectedLanguage(daderuz::project::AppLanguage::chinese);
    m_window->showDownloading(42.4);
    settle();
    EXPECT_EQ(m_window->messageLabel()->text(), QStringLiteral("42% 完成"));
    // The callback ignores its answers; only the button titles are checked.
    m_window->showUpdateAvailable(false, [](UpdateChoice, int) {});
    settle();
    EXPECT_EQ(buttonTitles(), (QStringList{QStringLiteral("立即安装"), QStringLiteral("下次启动安装")}));
}

TEST(UpdateWindowFormat, FillsTheTablesFormats)
{
    // The number goes through %.0f, so 42.4 becomes 42, and %% yields a single percent sign.
    EXPECT_EQ(UpdateNotificationWindow::format(QStringLiteral("%.0f%% Complete"), 42.4), QStringLiteral("42% Complete"));
    // 99.5 is rounded up to 100.
    EXPECT_EQ(UpdateNotificationWindow::format(QStringLiteral("%.0f%% Complete"), 99.5), QStringLiteral("100% Complete"));
    // %@ takes the string argument, and that argument's own %% and %@ come out unchanged rather
    // than being formatted a second time; the number argument goes unused.
    EXPECT_EQ(UpdateNotificationWindow::format(QStringLiteral("a:\n%@"), 0, QStringLiteral("50%% %@")),
              QStringLiteral("a:\n50%% %@"));
}

} // namespace
