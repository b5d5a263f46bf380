/*
 * Opens each window the window manager knows on a real X server and checks what it hosts, its size
 * and place, how the editor closes, how the editor builds its scene, and how the area selector
 * sets itself up. Every test drives the fixture's own WindowManager, whose view factories come
 * from the test editor services. The tests pump the event loop with pumpUntil until a condition
 * holds, because showing, placing and deleting windows all finish later on that loop. Each test
 * ends in TearDown, which stops the preview session, deletes every window the manager still lists
 * and pumps briefly so that queued deletions run before the next test.
 */
#include "base/EventPump.h"
#include "project/ProjectManager.h"
#include "project/VideoConfig.h"
#include "base/NotificationCenter.h"
#include "platform/WindowSystem.h"
#include "shell/CameraPreviewView.h"
#include "shell/WindowIdentifiers.h"
#include "shell/WindowManager.h"
#include "support/EditorServicesForTests.h"
#include "support/ProjectFolder.h"
#include "support/TestEnv.h"
#include "ui/ViewFactories.h"
#include "ui/account/LoginView.h"
#include "scene/Scene3D.h"
#include "ui/editor/VideoEditView.h"
#include "ui/editor/VideoEditWindowDelegate.h"
#include "ui/recording/ContentView.h"
#include "ui/recording/PermissionView.h"
#include "ui/recording/RecordingControlBar.h"
#include "ui/recording/ScreenAreaSelectorWindow.h"
#include "ui/settings/SettingsView.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include <functional>

#include <sys/inotify.h>
#include <unistd.h>

using daderuz::base::NotificationCenter;
using daderuz::platform::Screens;
using daderuz::platform::WindowSystem;
using daderuz::shell::WindowManager;
using daderuz::test::pumpUntil;
namespace ids = daderuz::shell::windows;
namespace ui = daderuz::ui;

namespace {

class HostedWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test needs real windows on an X server through Qt's xcb platform, and this
        // requirement is checked before any window is made.
        DZ_REQUIRE_RIG(daderuz::test::haveXServer() && QGuiApplication::platformName() == QLatin1String("xcb"),
                       "X server");
        m_wm.setViewFactories(ui::viewFactories(daderuz::test::applicationEditorServices()));
    }

    void TearDown() override
    {
        // The preview session is stopped before the windows go, so the camera preview is not torn
        // down while it is still fed.
        m_wm.stopPreviewSession();
        for (const QString& id : m_wm.identifiers())
            delete m_wm.window(id);
        // A short pump lets queued deletions and hide events finish before the next test's windows
        // appear.
        pumpUntil([] { return false; }, 20);
    }

    std::filesystem::path makeProject(const QString& name)
    {
        return daderuz::test::makeProjectFolder(m_dir.path(), name);
    }

    // Shown, painted, and when DADERUZ_SCREENSHOT_DIR is set, the whole
    // screen saved under the window's name, to be looked at.
    void showAndShoot(QWidget* window, const QString& name)
    {
        ASSERT_NE(window, nullptr) << name.toStdString();
        // Exposure means the X server has mapped the window; the 150 ms pump after it gives the
        // first paint time to reach the screen before any shot.
        ASSERT_TRUE(pumpUntil([window] { return window->windowHandle() && window->windowHandle()->isExposed(); }))
            << name.toStdString();
        pumpUntil([] { return false; }, 150);
        const QString dir = qEnvironmentVariable("DADERUZ_SCREENSHOT_DIR");
        if (!dir.isEmpty())
            QGuiApplication::primaryScreen()->grabWindow(0).save(dir + '/' + name + QStringLiteral(".png"));
    }

    WindowManager m_wm;
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(HostedWindows, EveryWindowHostsItsViewAtItsSizeAndPlace)
{
    const QRectF vf = Screens::shared().mainScreen()->visibleFrame;
    // For example, with a visible frame at (0, 25) sized 1920×1055, centred(340, 650) gives x =
    // (1920 − 340) / 2 = 790 and y = 25 + (1055 − 650) / 2 = 227.5.
    const auto centred = [&](double w, double h) {
        return QRectF(vf.x() + (vf.width() - w) / 2, vf.y() + (vf.height() - h) / 2, w, h);
    };
    struct Case {
        const char* name;
        std::function<QWidget*()> open;
        std::function<bool(QWidget*)> hostsItsView;
        QSize size;
        std::optional<QRectF> frame; // where the frame is the window's own (no decoration)
    };
    const auto projectFolder = makeProject(QStringLiteral("Demo"));
    const Case cases[] = {
        {"main", [&] { m_wm.openMainWindow(); return m_wm.window(ids::kMain); },
         [](QWidget* w) { return w->findChild<ui::ContentView*>() != nullptr; }, QSize(340, 650), centred(340, 650)},
        {"permission", [&] { m_wm.openPermissionWindow(); return m_wm.window(ids::kPermission); },
         [](QWidget* w) { return w->findChild<ui::PermissionView*>() != nullptr; }, QSize(400, 500), centred(400, 500)},
        {"login", [&] { m_wm.openLoginWindow(); return m_wm.window(ids::kLogin); },
         [](QWidget* w) { return w->findChild<ui::LoginView*>() != nullptr; }, QSize(300, 500), centred(300, 500)},
        {"settings", [&] { m_wm.openSettingsWindow(); return m_wm.window(ids::kSettings); },
         [](QWidget* w) { return w->findChild<ui::SettingsView*>() != nullptr; }, QSize(900, 650), centred(900, 650)},
        {"recordingControlBar", [&] { return m_wm.showRecordingControlBar(QStringLiteral("00:07")); },
         [](QWidget* w) {
             auto* bar = w->findChild<ui::RecordingControlBar*>();
             // The bar counts as hosting its view only once it shows the time that was passed in,
             // "00:07".
             return bar && bar->recordingTime() == QStringLiteral("00:07");
         },
         QSize(50, 300), QRectF(vf.x(), vf.y() + (vf.height() - 300) / 2, 50, 300)},
        {"cameraPreview",
         [&] {
             m_wm.showCameraPreview({QString::fromLatin1(daderuz::platform::kSyntheticCameraId), QStringLiteral("cam")});
             return m_wm.window(ids::kCameraPreview);
         },
         [&](QWidget*) { return m_wm.previewLayer() && m_wm.previewLayer()->framesShown() > 0; }, QSize(250, 200),
         QRectF(vf.x() + 20, vf.y() + 20, 250, 200)},
        {"editor",
         [&] {
             m_wm.openProjectWindow(projectFolder);
             // The editor's identifier is not fixed, so it is found among the manager's
             // identifiers by the project folder's name.
             return m_wm.window(m_wm.identifiers().filter(QStringLiteral("Demo")).value(0));
         },
         [](QWidget* w) { return w->findChild<ui::VideoEditView*>() != nullptr; }, QSize(1200, 800), centred(1200, 800)},
        {"areaSelection",
         [&] {
             m_wm.showAreaSelector(*Screens::shared().mainScreen(), 600, 450);
             return m_wm.window(ids::kAreaSelection);
         },
         [](QWidget* w) { return qobject_cast<ui::ScreenAreaSelectorWindow*>(w) != nullptr; },
         Screens::shared().mainScreen()->frame.size().toSize(), Screens::shared().mainScreen()->frame},
    };
    for (const Case& c : cases) {
        QWidget* w = c.open();
        showAndShoot(w, QString::fromLatin1(c.name));
        EXPECT_TRUE(pumpUntil([&] { return c.hostsItsView(w); })) << c.name;
        EXPECT_EQ(w->size(), c.size) << c.name;
        if (c.frame) {
            // The frame is polled because the window system may move the window after it is shown.
            EXPECT_TRUE(pumpUntil([&] { return WindowSystem::frame(w) == *c.frame; })) << c.name;
        }
        // Each window is hidden after its case so that it does not cover the windows that follow.
        w->hide();
    }
}

TEST_F(HostedWindows, TheEditorAsksBeforeClosingUnlessTheRegistryClosesIt)
{
    m_wm.openProjectWindow(makeProject(QStringLiteral("domain")));
    const QString id = m_wm.identifiers().value(0);
    QWidget* window = m_wm.window(id);
    ASSERT_NE(window, nullptr);
    auto* view = window->findChild<ui::VideoEditView*>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->identifier(), id);
    ASSERT_NE(view->videoConfig(), nullptr);
    EXPECT_EQ(view->videoConfig()->filePaths().projectDirectory(), view->projectDirectory());
    EXPECT_EQ(view->videoConfig(), daderuz::project::ProjectManager::shared().videoConfig(view->projectDirectory()));
    ASSERT_TRUE(pumpUntil([&] { return daderuz::shell::WindowDelegate::delegate(window) == view->windowDelegate(); }));

    QStringList asked;
    // The list is read right after close() with no pumping, so the test depends on delivery on the
    // posting thread filling `asked` during the close call itself.
    auto token = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("ShowExitConfirmation"), NotificationCenter::Delivery::PostingThread,
        [&](const daderuz::base::Notification& n) { asked << n.userInfo.value(QStringLiteral("identifier")).toString(); });
    // A user's close only asks for confirmation, once, with the window's identifier; the window
    // stays visible and registered.
    window->close(); // the user
    EXPECT_EQ(asked, QStringList{id});
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(m_wm.window(id), window);

    QPointer<QWidget> guard = window;
    m_wm.closeWindow(id);
    EXPECT_EQ(asked.size(), 1);
    // Once the manager has closed it, the delegate is gone, the window is already destroyed, or
    // the delegate is marked foreClose.
    EXPECT_TRUE(view->windowDelegate() == nullptr || guard.isNull() || view->windowDelegate()->foreClose);
    EXPECT_TRUE(pumpUntil([&] { return guard.isNull(); }));
    EXPECT_EQ(m_wm.window(id), nullptr);
}

TEST_F(HostedWindows, TheEditorMakesItsSceneFreshOrFromTheDescription)
{
    // A description without screen facts is a screen recording: a fresh
    // scene starts at 0.85, one from an archive takes the saved scale (1.0).
    const struct {
        const char* name;
        std::optional<std::filesystem::path> archive;
        double scale;
    } cases[] = {{"fresh", std::nullopt, 0.85}, {"archived", std::filesystem::path("/tmp/saved.vorx"), 1.0}};
    for (const auto& c : cases) {
        // The description is decoded once per open (a large one takes long):
        // the kernel counts how often anything opens the file.
        const auto folder = makeProject(QString::fromLatin1(c.name));
        // The queue is non-blocking, so the read loop below ends once the queued events are
        // consumed and read returns -1.
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, (folder / "project.json").c_str(), IN_OPEN), 0);
        m_wm.openProjectWindow(folder, c.archive);
        int opens = 0;
        // The buffer is aligned for inotify_event so each record can be read in place through the
        // cast.
        alignas(inotify_event) char buffer[4096];
        // Records have different lengths: each is the fixed header plus `len` name bytes, so with
        // a name length of 0 the next record follows the header directly.
        for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
            for (ssize_t at = 0; at < n; at += static_cast<ssize_t>(sizeof(inotify_event)) +
                                               reinterpret_cast<const inotify_event*>(buffer + at)->len)
                opens += (reinterpret_cast<const inotify_event*>(buffer + at)->mask & IN_OPEN) != 0;
        ::close(watch);
        // Only opens queued while openProjectWindow ran are counted, and exactly one is expected
        // for each case.
        EXPECT_EQ(opens, 1) << c.name;
        auto* view = m_wm.window(m_wm.identifiers().filter(QString::fromLatin1(c.name)).value(0))
                         ->findChild<ui::VideoEditView*>();
        ASSERT_NE(view, nullptr) << c.name;
        EXPECT_EQ(view->scene().scale.get(), c.scale) << c.name;
        EXPECT_EQ(view->scene().videoConfig(), view->videoConfig()) << c.name;
        // Both the fresh and the archived cases are expected to render at 60 fps.
        EXPECT_EQ(view->videoConfig()->renderFps(), 60.0) << c.name;
    }
}

TEST_F(HostedWindows, TheAreaSelectorSetsItselfUpAndCanLetClicksThrough)
{
    const auto screen = *Screens::shared().mainScreen();
    m_wm.showAreaSelector(screen, 600, 450);
    auto* selector = qobject_cast<ui::ScreenAreaSelectorWindow*>(m_wm.window(ids::kAreaSelection));
    ASSERT_NE(selector, nullptr);
    EXPECT_EQ(selector->initialSelectionSize(), QSizeF(600, 450));
    EXPECT_EQ(WindowSystem::level(selector), daderuz::platform::kStatusWindowLevel);
    EXPECT_TRUE(selector->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_FALSE(selector->testAttribute(Qt::WA_DeleteOnClose));
    ASSERT_TRUE(pumpUntil([&] { return selector->windowHandle() && selector->windowHandle()->isExposed(); }));
    EXPECT_TRUE(pumpUntil([&] { return WindowSystem::shared().isShownOnAllWorkspaces(selector); }));
    // The selector must be exposed at status level on every workspace while another window keeps
    // the keyboard.
    EXPECT_FALSE(selector->isActiveWindow()) << "ordered front without becoming key";

    // Letting mouse events through must keep the selector visible rather than hide it.
    m_wm.setAreaSelectorIgnoresMouseEvents(true);
    EXPECT_TRUE(WindowSystem::ignoresMouseEvents(selector));
    EXPECT_TRUE(selector->isVisible());

    // A second selector replaces the first.
    QPointer<QWidget> first = selector;
    m_wm.showAreaSelector(screen, 600, 450);
    EXPECT_NE(m_wm.window(ids::kAreaSelection), first.data());
    EXPECT_TRUE(pumpUntil([&] { return first.isNull(); }));
}
