/*
 * Exercises WindowManager, the registry that opens the application's windows under fixed
 * identifiers, places them on displays, keeps one window per identifier and releases windows once
 * closed. RegistryTest gives each test its own WindowManager and temporary folder and skips when
 * there is no X server or the platform is not xcb. Its TearDown stops the preview, deletes every
 * window still registered, clears any shared Screens a test installed and pumps so deferred
 * deletions run. Geometry is read back through WindowSystem and waited for with pumpUntil, because
 * window-system changes arrive asynchronously.
 */
#include "base/UserDefaults.h"
#include "shell/WindowManager.h"

#include "base/EventPump.h"
#include "base/MainThread.h"
#include "base/NotificationCenter.h"
#include "platform/WindowSystem.h"
#include "platform/null/SyntheticScreens.h"
#include "project/LanguageManager.h"
#include "shell/CameraPreviewView.h"
#include "shell/ProjectIdentifier.h"
#include "shell/WindowIdentifiers.h"
#include "support/OwnXServer.h"
#include "support/ProjectFolder.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <set>

using daderuz::platform::ScreenInfo;
using daderuz::platform::Screens;
using daderuz::platform::SyntheticScreens;
using daderuz::platform::WindowSystem;
using daderuz::shell::WindowDelegate;
using daderuz::shell::WindowManager;
using daderuz::test::OwnXServer;
using daderuz::test::pumpUntil;
namespace ids = daderuz::shell::windows;

namespace {

// The window checks need Qt's X11 backend, not merely a reachable X server.
bool onX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

bool exposed(QWidget* w)
{
    // A null widget fails at once; otherwise this waits until the widget has a native window that
    // is exposed.
    return w && pumpUntil([w] { return w->windowHandle() && w->windowHandle()->isExposed(); });
}

// A camera with the synthetic id, which the preview can open; an unknown device leaves the panel
// empty, as a later test shows.
const daderuz::platform::CameraDevice kCamera{QString::fromLatin1(daderuz::platform::kSyntheticCameraId),
                                              QStringLiteral("Synthetic Camera")};

// A registry of the test's own; every window it made goes with it.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override { DZ_REQUIRE_RIG(daderuz::test::haveXServer() && onX11(), "X server"); }

    void TearDown() override
    {
        // The preview session is stopped before its panel and the other registered windows are
        // deleted.
        m_wm.stopPreviewSession();
        for (const QString& id : m_wm.identifiers())
            delete m_wm.window(id);
        Screens::setShared(nullptr);
        pumpUntil([] { return false; }, 20); // let deferred deletions run
    }

    std::filesystem::path makeProject(const QString& name)
    {
        return daderuz::test::makeProjectFolder(m_dir.path(), name);
    }

    static QString localDate() { return daderuz::test::projectRecordingDateText(); }

    WindowManager m_wm;
    QTemporaryDir m_dir;
};

// Two names over one fixture, so the rig test can select the catalogue alone with the
// WindowCatalogue.* filter.
class WindowCatalogue : public RegistryTest {};
class WindowRegistry : public RegistryTest {};

// Two displays whose visible frames are smaller than their frames: the
// primary (id 3) with a 40-point dock below and a 40-point bar above, a second
// (id 7) to its right, reaching 200 points lower, with a 34-point bar above.
std::shared_ptr<SyntheticScreens> twoScreens()
{
    return std::make_shared<SyntheticScreens>(std::vector<ScreenInfo>{
        {3, QStringLiteral("primary"), QRectF(0, 0, 1920, 1080), QRectF(0, 40, 1920, 1000), 1.0, true},
        {7, QStringLiteral("second"), QRectF(1920, -200, 1280, 1024), QRectF(1920, -200, 1280, 990), 1.0, false},
    });
}

// Records what the delegate of an editor window is asked.
class EditorDelegate : public WindowDelegate {
public:
    EditorDelegate(WindowManager& wm, QString identifier) : m_wm(wm), m_identifier(std::move(identifier)) {}
    // Set by prepareForcedClose; once it is set, windowShouldClose lets the close go ahead.
    bool foreClose = false;
    bool registeredWhenAsked = true;
    int asked = 0;
    bool windowShouldClose(QWidget*) override
    {
        ++asked;
        // Records whether the window was still registered when asked, to show the registry forgets
        // an editor before forcing its close.
        registeredWhenAsked = m_wm.window(m_identifier) != nullptr;
        return foreClose;
    }
    void prepareForcedClose() override { foreClose = true; }

private:
    WindowManager& m_wm;
    QString m_identifier;
};

} // namespace

// ---------------------------------------------------------------- catalogue
// (also run on a display of their own with openbox: WindowManagerRigs)

TEST_F(WindowCatalogue, MainOpenedTwiceIsOneCentredStickyWindowOnTop)
{
    m_wm.openMainWindow();
    QWidget* main = m_wm.window(ids::kMain);
    ASSERT_NE(main, nullptr);
    m_wm.openMainWindow();
    EXPECT_EQ(m_wm.window(ids::kMain), main);
    // A second open reuses the window, so only one identifier is registered.
    EXPECT_EQ(m_wm.identifiers(), QStringList{ids::kMain});
    ASSERT_TRUE(exposed(main));

    const auto screen = Screens::shared().mainScreen();
    ASSERT_TRUE(screen);
    const QRectF vf = screen->visibleFrame;
    // Centred in the visible frame, not the full frame: on the primary of twoScreens this gives
    // (1920 − 340) / 2 = 790 and 40 + (1000 − 650) / 2 = 215.
    const QRectF expected(vf.x() + (vf.width() - 340) / 2, vf.y() + (vf.height() - 650) / 2, 340, 650);
    EXPECT_TRUE(pumpUntil([&] { return WindowSystem::frame(main) == expected; }))
        << "frame " << WindowSystem::frame(main).x() << "," << WindowSystem::frame(main).y() << " "
        << WindowSystem::frame(main).width() << "x" << WindowSystem::frame(main).height();
    EXPECT_EQ(main->size(), QSize(340, 650));
    EXPECT_EQ(WindowSystem::level(main), daderuz::platform::kScreenSaverWindowLevel);
    EXPECT_TRUE(main->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(main->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(pumpUntil([&] { return WindowSystem::shared().isShownOnAllWorkspaces(main); }));
    EXPECT_EQ(main->windowTitle(), QStringLiteral("Daderuz"));
    EXPECT_FALSE(main->mask().contains(QPoint(0, 0))); // rounded corners
}

TEST_F(WindowCatalogue, TheLoginWindowClosedByTheUserStaysAndReopensAtItsOldPlace)
{
    m_wm.openLoginWindow();
    QWidget* login = m_wm.window(ids::kLogin);
    ASSERT_TRUE(exposed(login));
    const QRectF vf = Screens::shared().mainScreen()->visibleFrame;
    EXPECT_TRUE(pumpUntil([&] {
        return WindowSystem::frame(login) == QRectF(vf.x() + (vf.width() - 300) / 2, vf.y() + (vf.height() - 500) / 2, 300, 500);
    }));

    const QRectF moved(100, 120, 300, 500);
    WindowSystem::setFrame(login, moved);
    ASSERT_TRUE(pumpUntil([&] { return WindowSystem::frame(login) == moved; }));
    login->close(); // as the user does
    ASSERT_TRUE(pumpUntil([&] { return !login->isVisible(); }));
    // Closed by the user, the login window only hides: the registry still returns the same widget.
    EXPECT_EQ(m_wm.window(ids::kLogin), login);

    m_wm.openLoginWindow();
    EXPECT_EQ(m_wm.window(ids::kLogin), login);
    ASSERT_TRUE(exposed(login));
    // Reopening keeps the frame the user moved it to rather than centring it again.
    EXPECT_TRUE(pumpUntil([&] { return WindowSystem::frame(login) == moved; }))
        << WindowSystem::frame(login).x() << "," << WindowSystem::frame(login).y();
}

TEST_F(WindowCatalogue, TheCameraPreviewIsOnePanelWithOneRunningSessionInTheLowerLeftCorner)
{
    m_wm.showCameraPreview(kCamera);
    QWidget* first = m_wm.window(ids::kCameraPreview);
    ASSERT_NE(first, nullptr);
    // QPointer turns null once the replaced panel is deleted, so its release can be waited for
    // without a dangling pointer.
    QPointer<QWidget> firstGuard = first;
    m_wm.showCameraPreview(kCamera);
    QWidget* panel = m_wm.window(ids::kCameraPreview);
    ASSERT_NE(panel, nullptr);
    // A second call makes a new panel instead of reusing the first.
    EXPECT_NE(panel, first);
    EXPECT_TRUE(pumpUntil([&] { return firstGuard.isNull(); })) << "the replaced panel is released";
    ASSERT_TRUE(exposed(panel));

    const QRectF vf = Screens::shared().mainScreen()->visibleFrame;
    // The visible frame's origin plus 20 points; that origin is its lower-left corner here, so y +
    // 20 sits just above the dock of twoScreens (40 + 20 = 60).
    EXPECT_TRUE(pumpUntil([&] { return WindowSystem::frame(panel) == QRectF(vf.x() + 20, vf.y() + 20, 250, 200); }));
    ASSERT_NE(m_wm.previewSession(), nullptr);
    EXPECT_TRUE(m_wm.previewSession()->isRunning());
    ASSERT_NE(m_wm.previewLayer(), nullptr);
    // At least three frames shown proves the synthetic camera's frames reach the layer, not just
    // that a session started.
    EXPECT_TRUE(pumpUntil([&] { return m_wm.previewLayer() && m_wm.previewLayer()->framesShown() >= 3; }));
    EXPECT_EQ(m_wm.previewLayer()->size(), QSize(250, 200));
}

// ---------------------------------------------------------------- registry

TEST_F(WindowRegistry, ClosingMainUnregistersAndReleasesItAndASecondCloseDoesNothing)
{
    m_wm.openMainWindow();
    QPointer<QWidget> main = m_wm.window(ids::kMain);
    ASSERT_TRUE(exposed(main));
    m_wm.closeWindow(ids::kMain);
    // closeWindow drops the identifier at once; the widget is released later, which the QPointer
    // shows.
    EXPECT_EQ(m_wm.window(ids::kMain), nullptr);
    EXPECT_TRUE(m_wm.identifiers().isEmpty());
    EXPECT_TRUE(pumpUntil([&] { return main.isNull(); }));
    // Closing an identifier that is no longer registered does nothing.
    m_wm.closeWindow(ids::kMain);
    EXPECT_TRUE(m_wm.identifiers().isEmpty());

    // Closed by the user, it leaves too.
    m_wm.openMainWindow();
    QWidget* again = m_wm.window(ids::kMain);
    ASSERT_NE(again, nullptr);
    again->close();
    // Unlike the login window, a main window closed by the user leaves the registry at once.
    EXPECT_EQ(m_wm.window(ids::kMain), nullptr);
}

TEST_F(WindowRegistry, CaptureLeavesOutTheWindowsWhoseIdentifierContainsABlockedOne)
{
    const auto domain = makeProject(QStringLiteral("domain"));
    m_wm.openMainWindow();
    m_wm.openLoginWindow();
    m_wm.openSettingsWindow();
    m_wm.openPermissionWindow();
    m_wm.showRecordingControlBar(QStringLiteral("00:00"));
    m_wm.showCameraPreview(kCamera);
    m_wm.showAreaSelector(*Screens::shared().mainScreen(), 600, 450);
    m_wm.openProjectWindow(domain);
    // An editor's identifier is the project name followed by the recording date in parentheses.
    const QString editor = QStringLiteral("domain (") + localDate() + ')';
    ASSERT_NE(m_wm.window(editor), nullptr);

    std::set<uint64_t> expected;
    // Native window numbers of the five windows expected to be kept out of capture.
    for (const QString& id : {QString(ids::kMain), QString(ids::kRecordingControlBar), QString(ids::kCameraPreview),
                              QString(ids::kAreaSelection), editor})
        expected.insert(WindowSystem::windowNumber(m_wm.window(id)));
    const auto blocked = m_wm.blockedWindowNumbers();
    EXPECT_EQ(std::set<uint64_t>(blocked.begin(), blocked.end()), expected);
    // The size check also proves no number is listed twice, which comparing sets alone would miss.
    EXPECT_EQ(blocked.size(), 5u);
    // Login, settings and permission windows must not be blocked.
    for (const QString& id : {QString(ids::kLogin), QString(ids::kSettings), QString(ids::kPermission)})
        EXPECT_EQ(std::count(blocked.begin(), blocked.end(), WindowSystem::windowNumber(m_wm.window(id))), 0)
            << id.toStdString();
}

TEST_F(WindowRegistry, ControlBarAndCameraPreviewLandOnTheDisplayAskedFor)
{
    Screens::setShared(twoScreens());
    struct Case {
        std::optional<uint32_t> display;
        QRectF controlBar; // 50 x 300, flush left, centred vertically in the visible frame
        QRectF preview;    // 250 x 200, 20 points from the visible frame's lower-left corner
        QRectF centred;    // a 340 x 650 window centred in the visible frame
    };
    // For display 7 the bar sits at y = −200 + (990 − 300) / 2 = 145, the preview at (1920 + 20,
    // −200 + 20) = (1940, −180), and the centred window at x = 1920 + (1280 − 340) / 2 = 2390, y =
    // −200 + (990 − 650) / 2 = −30. Display 99 is not connected and, like no display, falls back
    // to the primary.
    const Case cases[] = {
        {3, QRectF(0, 390, 50, 300), QRectF(20, 60, 250, 200), QRectF(790, 215, 340, 650)},
        {7, QRectF(1920, 145, 50, 300), QRectF(1940, -180, 250, 200), QRectF(2390, -30, 340, 650)},
        {99, QRectF(0, 390, 50, 300), QRectF(20, 60, 250, 200), QRectF(790, 215, 340, 650)}, // disconnected
        {std::nullopt, QRectF(0, 390, 50, 300), QRectF(20, 60, 250, 200), QRectF(790, 215, 340, 650)},
    };
    for (const Case& c : cases) {
        const std::string label = c.display ? std::to_string(*c.display) : "none";
        QWidget* bar = m_wm.showRecordingControlBar(QStringLiteral("00:00"), c.display);
        ASSERT_NE(bar, nullptr) << label;
        EXPECT_EQ(WindowSystem::frame(bar), c.controlBar) << label;
        m_wm.showCameraPreview(kCamera, c.display);
        EXPECT_EQ(WindowSystem::frame(m_wm.window(ids::kCameraPreview)), c.preview) << label;
        QWidget plain;
        plain.resize(340, 650);
        // A plain, unregistered widget shows that updateWindowPosition centres any widget by its
        // own size.
        m_wm.updateWindowPosition(&plain, c.display);
        EXPECT_EQ(WindowSystem::frame(&plain), c.centred) << label;
        // Both are closed so the next case makes them afresh on its display instead of running
        // into the refusal of a second bar.
        m_wm.closeWindow(ids::kRecordingControlBar);
        m_wm.closeWindow(ids::kCameraPreview);
    }
}

TEST_F(WindowRegistry, ASecondControlBarIsNotMadeAndTheFirstStaysWhereItIs)
{
    QWidget* bar = m_wm.showRecordingControlBar(QStringLiteral("00:00"));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->size(), QSize(50, 300));
    EXPECT_EQ(bar->objectName(), QStringLiteral("recordingControlBar"));
    EXPECT_EQ(bar->windowTitle(), daderuz::project::localized(QStringLiteral("recording_control")));
    EXPECT_NE(bar->windowTitle(), QStringLiteral("recording_control"));
    EXPECT_EQ(WindowSystem::level(bar), daderuz::platform::kStatusWindowLevel + 3);
    WindowSystem::setFrame(bar, QRectF(500, 500, 50, 300));
    // While a bar exists, a second show returns nullptr and leaves the first where it is, even
    // when given a display.
    EXPECT_EQ(m_wm.showRecordingControlBar(QStringLiteral("00:05"), 3), nullptr);
    EXPECT_EQ(WindowSystem::frame(bar), QRectF(500, 500, 50, 300));
    EXPECT_EQ(m_wm.window(ids::kRecordingControlBar), bar);
    // Moved, its frame is saved under its autosave name.
    const QString saved = QStringLiteral("NSWindow Frame RecordingControlBar");
    EXPECT_TRUE(pumpUntil([&] {
        // The moved frame is stored in the standard settings as x, y, width and height separated
        // by blanks.
        return daderuz::base::UserDefaults::standard().value(saved).toString() == QStringLiteral("500 500 50 300");
    })) << daderuz::base::UserDefaults::standard().value(saved).toString().toStdString();
}

TEST_F(WindowRegistry, ThePreviewStopsWhenAskedAndWhenItsPanelClosesThroughTheRegistry)
{
    m_wm.showCameraPreview(kCamera);
    ASSERT_NE(m_wm.previewSession(), nullptr);
    m_wm.stopPreviewSession();
    // Stopping the preview clears the session and the layer but leaves the panel registered.
    EXPECT_EQ(m_wm.previewSession(), nullptr);
    EXPECT_EQ(m_wm.previewLayer(), nullptr);
    EXPECT_NE(m_wm.window(ids::kCameraPreview), nullptr) << "the panel is closed separately";

    m_wm.showCameraPreview(kCamera);
    daderuz::platform::CameraCapture* session = m_wm.previewSession();
    ASSERT_NE(session, nullptr);
    EXPECT_TRUE(session->isRunning());
    // Closing the panel through the registry also stops its session.
    m_wm.closeWindow(ids::kCameraPreview);
    EXPECT_EQ(m_wm.window(ids::kCameraPreview), nullptr);
    EXPECT_EQ(m_wm.previewSession(), nullptr);
}

TEST_F(WindowRegistry, AnUnknownCameraLeavesThePanelEmpty)
{
    // The device is not a known camera, so the panel is still shown, but no session or layer is
    // made.
    m_wm.showCameraPreview({QStringLiteral("/dev/video9"), QStringLiteral("Gone")});
    EXPECT_NE(m_wm.window(ids::kCameraPreview), nullptr);
    EXPECT_EQ(m_wm.previewSession(), nullptr);
    EXPECT_EQ(m_wm.previewLayer(), nullptr);
}

TEST_F(WindowRegistry, AnEditorIsNamedAfterItsProjectAndOpensOnce)
{
    const auto folder = makeProject(QStringLiteral("Recording"));
    int opened = 0;
    bool onMain = true;
    auto token = daderuz::base::NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("VideoEditWindowOpened"), daderuz::base::NotificationCenter::Delivery::PostingThread,
        [&](const daderuz::base::Notification&) {
            ++opened;
            onMain = onMain && daderuz::base::isMainThread();
        });

    m_wm.openProjectWindow(folder);
    const QString fresh = QStringLiteral("Recording (") + localDate() + ')';
    QWidget* editor = m_wm.window(fresh);
    ASSERT_NE(editor, nullptr);
    // Nothing is delivered during openProjectWindow itself; the post comes on a later turn of the
    // event loop.
    EXPECT_EQ(opened, 0) << "posted later, from the main queue";
    m_wm.openProjectWindow(folder);
    EXPECT_EQ(m_wm.window(fresh), editor);
    EXPECT_TRUE(pumpUntil([&] { return opened >= 1; }));
    pumpUntil([] { return false; }, 50);
    // Exactly one post after a further 50 ms shows the second open of the same folder posted
    // nothing.
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(onMain);
    EXPECT_EQ(editor->size(), QSize(1200, 800));
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Recording"));

    // From an archive: another window, named with the archive's path, and
    // nothing posted.
    const std::filesystem::path archive = "/tmp/My Demo.vorx";
    m_wm.openProjectWindow(folder, archive);
    // The archive path is appended percent-encoded, a blank becoming %20, giving the archive
    // window an identifier of its own.
    const QString fromArchive = fresh + QStringLiteral(" /tmp/My%20Demo.vorx");
    EXPECT_NE(m_wm.window(fromArchive), nullptr);
    EXPECT_NE(m_wm.window(fromArchive), editor);
    pumpUntil([] { return false; }, 50);
    EXPECT_EQ(opened, 1);

    // Folders without a readable description: one fallback name, made unique
    // by the folder's (or the archive's) path, so two never share a window.
    const std::string missing = m_dir.path().toStdString() + "/missing one";
    m_wm.openProjectWindow(missing);
    m_wm.openProjectWindow(m_dir.path().toStdString() + "/missing two");
    m_wm.openProjectWindow(missing, std::filesystem::path("/tmp/Lost Demo.vorx"));
    // Without a readable description every editor gets the same fallback title; the folder or
    // archive path, encoded the same way, keeps the identifiers apart.
    for (const QString& id : {QString::fromUtf8("未命名 ") + m_dir.path() + QStringLiteral("/missing%20one"),
                              QString::fromUtf8("未命名 ") + m_dir.path() + QStringLiteral("/missing%20two"),
                              QString::fromUtf8("未命名 /tmp/Lost%20Demo.vorx")}) {
        ASSERT_NE(m_wm.window(id), nullptr) << id.toStdString();
        EXPECT_EQ(m_wm.window(id)->windowTitle(), QStringLiteral("未命名"));
    }
}

// An editor whose making runs out of memory (a project too large for what is
// left) is refused with the user told why; no window stays and the registry
// goes on opening others.
TEST_F(WindowRegistry, AnEditorThatRunsOutOfMemoryIsRefusedWithAMessage)
{
    const auto folder = makeProject(QStringLiteral("Huge"));
    std::vector<std::pair<std::filesystem::path, std::string>> told;
    WindowManager::ViewFactories factories;
    // This view maker throws std::bad_alloc to reach the out-of-memory path.
    factories.videoEditView = [](const std::filesystem::path&, const std::optional<std::filesystem::path>&,
                                 const daderuz::base::Result<daderuz::project::ProjectInfo>&) -> QWidget* {
        throw std::bad_alloc();
    };
    // Receives the archive path when one was given, otherwise the folder, as the expected list
    // shows.
    factories.openFailed = [&](const std::filesystem::path& project, const std::string& reason) {
        told.emplace_back(project, reason);
    };
    m_wm.setViewFactories(factories);
    const std::filesystem::path archive = "/tmp/Huge.vorx";
    ASSERT_NO_THROW(m_wm.openProjectWindow(folder, archive));
    ASSERT_NO_THROW(m_wm.openProjectWindow(folder));
    const std::vector<std::pair<std::filesystem::path, std::string>> expected{
        {archive, "Not enough memory to open the project"}, {folder, "Not enough memory to open the project"}};
    EXPECT_EQ(told, expected);
    // The registry must end up empty, so no half-made editor stays registered after either
    // refusal.
    EXPECT_TRUE(pumpUntil([&] { return m_wm.identifiers().isEmpty(); }))
        << m_wm.identifiers().join(QLatin1Char(',')).toStdString();

    // A null videoEditView makes the manager use its placeholder view, which opens normally.
    factories.videoEditView = nullptr; // a placeholder view: opens
    m_wm.setViewFactories(factories);
    m_wm.openProjectWindow(folder);
    EXPECT_EQ(m_wm.identifiers().size(), 1);
}

TEST_F(WindowRegistry, ClosingAnEditorForcesItsCloseAndForgetsItFirst)
{
    const auto folder = makeProject(QStringLiteral("Demo"));
    m_wm.openProjectWindow(folder);
    const QString id = daderuz::shell::projectIdentifier(folder, std::nullopt);
    QPointer<QWidget> editor = m_wm.window(id);
    ASSERT_NE(editor, nullptr);
    EditorDelegate delegate(m_wm, id);
    // Attached after opening, so both closes below go through this delegate.
    WindowDelegate::setDelegate(editor, &delegate);

    editor->close(); // the user: refused, still registered
    EXPECT_EQ(delegate.asked, 1);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(m_wm.window(id), editor.data());

    // The delegate is asked again, agrees because prepareForcedClose came first, and sees the
    // window already unregistered.
    m_wm.closeWindow(id);
    EXPECT_EQ(delegate.asked, 2);
    EXPECT_TRUE(delegate.foreClose);
    EXPECT_FALSE(delegate.registeredWhenAsked);
    EXPECT_EQ(m_wm.window(id), nullptr);
    EXPECT_TRUE(pumpUntil([&] { return editor.isNull(); }));
}

TEST_F(WindowRegistry, TheDisplayOfAWindowFallsBackToTheMainDisplay)
{
    Screens::setShared(twoScreens());
    m_wm.openMainWindow();
    QWidget* main = m_wm.window(ids::kMain);
    m_wm.updateWindowPosition(main, 7);
    // The display is taken from where the window's frame lies.
    EXPECT_EQ(m_wm.displayIDForWindow(QString(ids::kMain)), 7u);
    WindowSystem::setFrame(main, QRectF(-9000, -9000, 340, 650)); // on no display
    // A frame on no display falls back to the main display, id 3.
    EXPECT_EQ(m_wm.displayIDForWindow(QString(ids::kMain)), 3u);
    // An identifier that is not registered: the active or first window.
    m_wm.updateWindowPosition(main, 7);
    // Moved back onto display 7, the main window is the one an unknown identifier falls back to.
    EXPECT_EQ(m_wm.displayIDForWindow(QStringLiteral("nothing")), 7u);
}

TEST_F(WindowRegistry, SettingsTakeTheMainWindowsLevelWhenItExists)
{
    m_wm.openSettingsWindow();
    QWidget* settings = m_wm.window(ids::kSettings);
    ASSERT_NE(settings, nullptr);
    // With no main window, settings opens at the normal level.
    EXPECT_EQ(WindowSystem::level(settings), daderuz::platform::kNormalWindowLevel);
    EXPECT_EQ(settings->size(), QSize(900, 650));
    delete settings;

    m_wm.openMainWindow();
    m_wm.openSettingsWindow();
    settings = m_wm.window(ids::kSettings);
    // With a main window open, settings takes its screen-saver level and is centred the same way.
    EXPECT_EQ(WindowSystem::level(settings), daderuz::platform::kScreenSaverWindowLevel);
    const QRectF vf = Screens::shared().mainScreen()->visibleFrame;
    EXPECT_EQ(WindowSystem::frame(settings),
              QRectF(vf.x() + (vf.width() - 900) / 2, vf.y() + (vf.height() - 650) / 2, 900, 650));
}

TEST_F(WindowRegistry, AReplacedWindowClosingLaterLeavesItsSuccessorRegistered)
{
    auto* first = new QWidget();
    auto* second = new QWidget();
    m_wm.registerWindow(first, ids::kAreaSelectorPanel);
    first->show();
    m_wm.registerWindow(second, ids::kAreaSelectorPanel);
    QPointer<QWidget> firstGuard = first;
    first->close();
    // Re-registering an identifier replaces its entry, and the replaced window's later close must
    // not remove its successor.
    EXPECT_EQ(m_wm.window(ids::kAreaSelectorPanel), second);
    EXPECT_TRUE(pumpUntil([&] { return firstGuard.isNull(); })) << "the replaced window is released once closed";
    second->close();
    // The successor's own close does remove the entry.
    EXPECT_EQ(m_wm.window(ids::kAreaSelectorPanel), nullptr);
}

TEST_F(WindowRegistry, OnlyTheAreaSelectorCanBeMadeToIgnoreTheMouse)
{
    auto* plain = new QWidget();
    m_wm.registerWindow(plain, ids::kAreaSelection);
    m_wm.setAreaSelectorIgnoresMouseEvents(true);
    // Only a selector made by showAreaSelector follows this call; a plain widget under the same
    // identifier is left as it is.
    EXPECT_FALSE(WindowSystem::ignoresMouseEvents(plain));

    const ScreenInfo screen = *Screens::shared().mainScreen();
    m_wm.showAreaSelector(screen, 600, 450);
    QWidget* selector = m_wm.window(ids::kAreaSelection);
    ASSERT_NE(selector, nullptr);
    EXPECT_NE(selector, plain);
    // The selector covers the screen's full frame, not its visible frame.
    EXPECT_EQ(WindowSystem::frame(selector), screen.frame);
    m_wm.setAreaSelectorIgnoresMouseEvents(true);
    EXPECT_TRUE(WindowSystem::ignoresMouseEvents(selector));
    m_wm.setAreaSelectorIgnoresMouseEvents(false);
    EXPECT_FALSE(WindowSystem::ignoresMouseEvents(selector));
}

// ---------------------------------------------------------------- rigs

TEST(WindowManagerRigs, CatalogueTestsPassOnABareDisplayAndWithAWindowManager)
{
    DZ_REQUIRE_RIG(daderuz::test::haveXServer(), "X server");
    // Skipped when already on a display of its own, so only the outer run starts the reruns.
    if (OwnXServer::runningOnOwnDisplay())
        GTEST_SKIP();
    // Reruns the WindowCatalogue tests on displays of their own, on a bare display and with
    // openbox, and expects them all to pass.
    OwnXServer::expectPassingOnOwnDisplays(QStringLiteral("WindowCatalogue.*"), 3);
}
