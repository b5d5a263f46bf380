// The permission window's view on a real X server, over the permission
// manager with a scripted probe; its restart run for real by a small program
// at a path that a shell would take apart.
#include "FocusFrameCheck.h"
#include "base/EventPump.h"
#include "platform/null/ScriptedPermissionProbe.h"
#include "project/LanguageManager.h"
#include "record/PermissionManager.h"
#include "app/WindowHosts.h"
#include "shell/WindowManager.h"
#include "RestartProbeRun.h"
#include "support/TestEnv.h"
#include "ui/common/SymbolImage.h"
#include "ui/recording/PermissionCard.h"
#include "ui/recording/PermissionView.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QWindow>
#include <gtest/gtest.h>

using namespace daderuz;
using test::pumpUntil;

namespace {

// Tests the permission window's view on a real X server, with a scripted probe standing in for the
// system's permission checks. Each test sets the probe's accessibility and screenCapture flags
// first, then builds a PermissionManager over the probe, then shows a PermissionView over that
// manager, so the view starts from the scripted state. SetUp points the permission manager's host
// at this fixture's own window registry, and TearDown installs the application's hosts again. The
// last test needs no window: it runs a small restart program from a directory whose name a shell
// would split and expand.
class PermissionViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tests wait for windows to be exposed and grab their pixels, so they need an X server
        // reached through Qt's xcb platform.
        DZ_REQUIRE_RIG(test::haveXServer() && QGuiApplication::platformName() == QLatin1String("xcb"), "X server");
        // English is chosen so that texts such as "Restart App" and "Permissions Required" can be
        // compared literally.
        project::LanguageManager::shared().setSelectedLanguage(project::AppLanguage::english);
        // The application's host, over this test's own registry.
        record::PermissionManager::setHost(app::WindowHosts::permissionHost(m_windows));
    }
    // SetUp left the permission manager's host built over m_windows, which is destroyed with the
    // fixture, so the application's hosts are installed again after every test.
    void TearDown() override { app::WindowHosts::install(); }

    // The view holds the manager by reference, so the caller must keep the manager alive for as
    // long as the view exists.
    std::unique_ptr<ui::PermissionView> showView(record::PermissionManager& manager)
    {
        auto view = std::make_unique<ui::PermissionView>(manager, project::LanguageManager::shared());
        view->show();
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only return from void
        // functions and this one returns the view.
        EXPECT_TRUE(pumpUntil([&] { return view->windowHandle() && view->windowHandle()->isExposed(); }));
        return view;
    }

    // isHidden is true only for an explicit hide, so this gives the card's own decision even when
    // a parent window is not visible.
    static bool offersButton(const ui::PermissionCard* card) { return !card->grantButton()->isHidden(); }

    // Tests change accessibility and screenCapture freely, and read checks to count how often the
    // manager asked.
    platform::ScriptedPermissionProbe m_probe;
    shell::WindowManager m_windows;
};

} // namespace

// The four cases cover every combination of the two permissions, including the one where both are
// already granted.
TEST_F(PermissionViewTest, OnlyAMissingPermissionOffersItsButtonAndTheRestartIsAlwaysThere)
{
    const struct {
        bool accessibility, screen;
    } cases[] = {{true, false}, {false, true}, {false, false}, {true, true}};
    for (const auto& c : cases) {
        m_probe.accessibility = c.accessibility;
        m_probe.screenCapture = c.screen;
        // A fresh manager for each case, built after the probe flags are set so that it reads the
        // new values.
        record::PermissionManager manager(m_probe);
        // The view is declared after the manager, so it is destroyed first at the end of each
        // iteration and never outlives the manager it refers to.
        auto view = showView(manager);
        const auto* a = view->accessibilityCard();
        const auto* s = view->screenRecordingCard();
        EXPECT_EQ(a->isGranted(), c.accessibility);
        EXPECT_EQ(offersButton(a), !c.accessibility);
        EXPECT_EQ(a->statusSymbol()->symbolName(),
                  c.accessibility ? ui::symbols::kCheckmarkCircleFill : ui::symbols::kXmarkCircleFill);
        EXPECT_EQ(s->isGranted(), c.screen);
        EXPECT_EQ(offersButton(s), !c.screen);
        EXPECT_EQ(s->statusSymbol()->symbolName(),
                  c.screen ? ui::symbols::kCheckmarkCircleFill : ui::symbols::kXmarkCircleFill);
        // The restart button must show in all four cases, even when nothing is missing.
        EXPECT_TRUE(view->restartButton()->isVisible());
        EXPECT_EQ(view->restartButton()->text(), "Restart App");
        // Everything fits the window.
        for (const QWidget* w : {static_cast<const QWidget*>(a), static_cast<const QWidget*>(s),
                                 static_cast<const QWidget*>(view->restartButton())}) {
            // The widget's rectangle in the view's coordinates; contains() then checks that the
            // whole rectangle, not just its corner, lies inside the view.
            const QRect r(w->mapTo(view.get(), QPoint(0, 0)), w->size());
            EXPECT_TRUE(view->rect().contains(r)) << c.accessibility << c.screen;
        }
        // Optional screenshots, one per case, named from the two flags.
        if (const QString dir = qEnvironmentVariable("DADERUZ_SCREENSHOT_DIR"); !dir.isEmpty())
            view->grab().save(dir + QStringLiteral("/permission-%1%2.png").arg(c.accessibility).arg(c.screen));
    }
}

TEST_F(PermissionViewTest, ShowingChecksAgainAndTheButtonsAskAgain)
{
    m_probe.accessibility = false;
    m_probe.screenCapture = false;
    record::PermissionManager manager(m_probe);
    // The view is built without being shown, and the count is read only after construction, so
    // only checks made by showing it are counted.
    auto view = std::make_unique<ui::PermissionView>(manager, project::LanguageManager::shared());
    const int before = m_probe.checks;
    view->show();
    EXPECT_EQ(m_probe.checks, before + 1) << "checked when shown";
    view->hide();
    view->show();
    EXPECT_EQ(m_probe.checks, before + 2) << "and each time it is shown again";

    // Granted meanwhile: the button asks again and the card follows at once.
    m_probe.screenCapture = true;
    // No events are pumped before the asserts that follow, so both the manager and the card must
    // change synchronously during the click.
    view->screenRecordingCard()->grantButton()->click();
    EXPECT_TRUE(manager.screenRecordingGranted());
    EXPECT_TRUE(view->screenRecordingCard()->isGranted());
    EXPECT_FALSE(offersButton(view->screenRecordingCard()));

    // The accessibility request runs as a task of its own.
    m_probe.accessibility = true;
    view->accessibilityCard()->grantButton()->click();
    // Unlike the screen recording request, the card changes only after events are pumped, so it is
    // waited for here.
    EXPECT_TRUE(pumpUntil([&] { return view->accessibilityCard()->isGranted(); }));
    EXPECT_FALSE(offersButton(view->accessibilityCard()));
}

TEST_F(PermissionViewTest, ALanguageChangeRewritesTheTexts)
{
    m_probe.screenCapture = false;
    record::PermissionManager manager(m_probe);
    auto view = showView(manager);
    // This takes the title to be the first QLabel in findChildren's order.
    const auto title = [&] { return view->findChildren<QLabel*>().front()->text(); };
    EXPECT_EQ(title(), "Permissions Required");
    project::LanguageManager::shared().setSelectedLanguage(project::AppLanguage::chinese);
    // The texts are checked straight after the switch, with no pumping, so the language change
    // must rewrite them at once.
    EXPECT_EQ(title(), QStringLiteral("需要权限"));
    EXPECT_EQ(view->restartButton()->text(), QStringLiteral("重启应用"));
    // Compared against the translation table rather than a fixed string.
    EXPECT_EQ(view->screenRecordingCard()->grantButton()->text(),
              project::localized(QStringLiteral("grant_screen_recording")));
    // LanguageManager is shared by every test, so English is restored for the tests that run
    // later.
    project::LanguageManager::shared().setSelectedLanguage(project::AppLanguage::english);
}

// The keyboard focus shows where it is in the permission window
// (FocusFrameCheck.h): both cards' buttons and the restart button, walked by
// Tab while both permissions are missing.
TEST_F(PermissionViewTest, EveryControlTabReachesWearsTheFocusFrame)
{
    // With both permissions missing, both grant buttons are offered, so Tab has at least three
    // controls to reach.
    m_probe.accessibility = false;
    m_probe.screenCapture = false;
    record::PermissionManager manager(m_probe);
    auto view = showView(manager);
    const std::vector<test::FocusShown> seen = test::walkTheFocus(view.get());
    EXPECT_GE(seen.size(), 3u) << "controls reached by Tab";
    // Every control reached must show the focus frame, so unmarked must return an empty list.
    EXPECT_EQ(test::unmarked(seen), "") << "controls that hide the keyboard focus";
}

TEST(PermissionRestart, StartsTheSameExecutableAgainAfterQuittingWhateverItsPath)
{
    // The temporary directory, with the program inside it, is removed when the test ends.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The program's name contains a space, double quotes, a $PATH expansion and backticks, so the
    // restart only works if the path is not handed to a shell to read.
    const auto run = test::runRestartProbe(dir, QStringLiteral("dz restart \"probe\" $PATH `date`"), {});
    EXPECT_TRUE(run.exitedNormally);
    EXPECT_EQ(run.exitCode, 0) << "quit the normal way";
    // The program must write "first" on its first run, then, on the run the restart starts,
    // "restarted" followed by its own path and 0.
    EXPECT_EQ(run.written, QStringLiteral("first\nrestarted %1 0\n").arg(run.program));
}
