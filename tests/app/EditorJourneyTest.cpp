// A user's whole way through the program, on an X server (with a window
// manager and a tray host), a sound server and an account service of its
// own: signing in by phone, the main window's start, the control bar's stop,
// the editor (play, move a zoom block and zoom it to 3x, a black background),
// an export at 720p / 30 fps, "Save and Exit" into an archive, and the
// archive opened again from the tray's "Open Project".
//
// Every step is a click or a key press sent through xdotool to the real
// windows; the program's objects are read only to find where to click and
// to check what came of it.
#include "app/AppDelegate.h"
#include "app/MenuManager.h"
#include "base/EventPump.h"
#include "base/NotificationCenter.h"
#include "base/NotificationNames.h"
#include "project/ProjectManager.h"
#include "scene/Scene3D.h"
#include "shell/WindowIdentifiers.h"
#include "shell/WindowManager.h"
#include "support/FakeAccountService.h"
#include "support/MediaCheck.h"
#include "support/OwnSoundServer.h"
#include "support/OwnXServer.h"
#include "ui/editor/BackgroundPanelView.h"
#include "ui/editor/BackgroundPickers.h"
#include "ui/editor/ExportButtonView.h"
#include "ui/editor/ResolutionModalView.h"
#include "ui/editor/SidebarView.h"
#include "ui/editor/VideoEditView.h"
#include "ui/recording/ContentView.h"
#include "ui/recording/RecordButton.h"
#include "ui/timeline/PlaybackControls.h"
#include "ui/timeline/TimelineView.h"
#include "ui/timeline/TimelineViewModel.h"
#include "ui/timeline/ZoomBlockView.h"
#include "ui/timeline/ZoomConfigView.h"
#include "ui/timeline/ZoomTrack.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

using namespace daderuz;
namespace fs = std::filesystem;
namespace ids = shell::windows;
namespace timeline = ui::timeline;
using test::pumpUntil;
using test::run;

constexpr int kCell = 60; // the backdrop's squares, in screen pixels

// The screen being recorded: squares of two greys over the whole display,
// beneath every other window, with a small patch in a corner that changes
// ten times a second so that the capture always has a new picture.
class CheckeredBackdrop : public QWidget {
public:
    CheckeredBackdrop()
        : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint | Qt::WindowDoesNotAcceptFocus)
    {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setGeometry(0, 0, 1920, 1080);
        connect(&m_tick, &QTimer::timeout, this, [this] {
            m_on = !m_on;
            update(QRect(0, 0, kCell, kCell));
        });
        m_tick.start(100);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        for (int y = 0; y < height(); y += kCell)
            for (int x = 0; x < width(); x += kCell)
                p.fillRect(x, y, kCell, kCell, ((x + y) / kCell) % 2 ? QColor(200, 200, 200) : QColor(50, 50, 50));
        p.fillRect(0, 0, kCell, kCell, m_on ? QColor(200, 40, 40) : QColor(40, 40, 200));
    }

private:
    QTimer m_tick;
    bool m_on = false;
};

void pumpFor(int ms)
{
    pumpUntil([] { return false; }, ms);
}

QWidget* shownWindow(const QString& identifier)
{
    QWidget* w = shell::WindowManager::shared().window(identifier);
    return w && w->isVisible() ? w : nullptr;
}

std::string at(QPoint p) { return std::to_string(p.x()) + " " + std::to_string(p.y()); }

// A click of `button` on `widget` (at `where` in its coordinates, else its centre).
void click(QWidget* widget, std::optional<QPoint> where = std::nullopt, int button = 1)
{
    ASSERT_NE(widget, nullptr);
    const QPoint p = widget->mapToGlobal(where.value_or(widget->rect().center()));
    ASSERT_EQ(run("xdotool mousemove " + at(p) + " sleep 0.1 click " + std::to_string(button)), 0);
    pumpFor(300);
}

void type(const QString& text)
{
    ASSERT_EQ(run("xdotool type --delay 15 '" + text.toStdString() + "'"), 0);
    pumpFor(200);
}

void key(const char* keys)
{
    ASSERT_EQ(run(std::string("xdotool key ") + keys), 0);
    pumpFor(200);
}

template <class T>
T* shownTopLevel(const std::function<bool(T*)>& also = {})
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<T*>(w); t && t->isVisible() && (!also || also(t)))
            return t;
    return nullptr;
}

// A file dialog of Qt's own: its name field is clicked, emptied, given the
// path and confirmed, as a user types a place.
void answerFileDialog(QFileDialog* dialog, const fs::path& file)
{
    ASSERT_NE(dialog, nullptr);
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    click(name);
    key("ctrl+a");
    type(QString::fromStdString(file.string()));
    key("Return");
}

// Scrolls (the mouse wheel over the nearest scroll area) until `widget` is
// wholly in sight.
void scrollIntoSight(QWidget* widget)
{
    for (int turn = 0; turn < 60 && widget->visibleRegion().boundingRect() != widget->rect(); ++turn) {
        QWidget* area = widget->parentWidget();
        while (area && !qobject_cast<QScrollArea*>(area))
            area = area->parentWidget();
        ASSERT_NE(area, nullptr) << "out of sight and in no scroll area";
        auto* viewport = static_cast<QScrollArea*>(area)->viewport();
        const QPoint p = viewport->mapToGlobal(viewport->rect().center());
        ASSERT_EQ(run("xdotool mousemove " + at(p) + " click 5"), 0);
        pumpFor(100);
    }
    EXPECT_EQ(widget->visibleRegion().boundingRect(), widget->rect()) << "scrolled into sight";
}

// The median length of the runs of light and dark along the middle row of
// `rect` in `image`: the backdrop's square side as the picture shows it.
double squareSide(const QImage& image, const QRect& rect)
{
    const int y = rect.center().y();
    std::vector<int> runs;
    int length = 0;
    bool light = qGray(image.pixel(rect.left(), y)) > 125;
    for (int x = rect.left() + 1; x <= rect.right(); ++x) {
        const bool now = qGray(image.pixel(x, y)) > 125;
        if (now == light) {
            ++length;
            continue;
        }
        runs.push_back(length + 1);
        light = now;
        length = 0;
    }
    if (runs.size() > 2)
        runs = std::vector<int>(runs.begin() + 1, runs.end()); // the first run is cut by the edge
    if (runs.empty())
        return double(rect.width());
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

QImage frameAt(const fs::path& movie, double seconds, const fs::path& folder)
{
    const fs::path png = folder / ("frame-" + std::to_string(int(seconds * 1000)) + ".png");
    EXPECT_EQ(run("ffmpeg -v error -y -ss " + std::to_string(seconds) + " -i " + test::quoted(movie) +
                  " -frames:v 1 " + test::quoted(png)),
              0);
    QImage image(QString::fromStdString(png.string()));
    return image.convertToFormat(QImage::Format_RGB32);
}

ui::VideoEditView* editorOf(const QString& identifier)
{
    QWidget* window = shownWindow(identifier);
    return window ? window->findChild<ui::VideoEditView*>() : nullptr;
}

// The editor shown first among the registry's windows.
ui::VideoEditView* shownEditor()
{
    for (const QString& id : shell::WindowManager::shared().identifiers())
        if (ui::VideoEditView* editor = editorOf(id))
            return editor;
    return nullptr;
}

TEST(EditorJourneyOwnDisplay, FromSigningInToTheArchiveOpenedAgainFromTheTray)
{
    if (!test::OwnXServer::runningOnOwnDisplay())
        GTEST_SKIP() << "runs on servers of its own (EditorJourney)";
    ASSERT_TRUE(test::OwnXServer::windowManagerExpected());
    const auto noBus = test::setEnvForScope("DBUS_SESSION_BUS_ADDRESS", QStringLiteral("unix:path=/nonexistent"));
    test::FakeAccountService service;
    service.useLocalService();
    const auto serviceUrl = test::setEnvForScope("DADERUZ_ACCOUNT_SERVICE_URL", service.origin());
    const fs::path videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation).toStdString();
    fs::create_directories(videos);

    CheckeredBackdrop backdrop;
    backdrop.show();
    ASSERT_TRUE(pumpUntil([&] { return backdrop.windowHandle() && backdrop.windowHandle()->isExposed(); }));

    app::AppDelegate delegate; // as main() runs it
    delegate.applicationWillFinishLaunching();
    delegate.applicationDidFinishLaunching();
    int started = 0;
    int exported = 0;
    auto& centre = base::NotificationCenter::defaultCenter();
    const auto startedToken = centre.addObserver(QString::fromLatin1(base::notifications::kRecordingStarted),
                                                 base::NotificationCenter::Delivery::MainThread,
                                                 [&](const base::Notification&) { ++started; });
    const auto exportedToken = centre.addObserver(
        QString::fromLatin1(base::notifications::kShowExportCompleteNotification),
        base::NotificationCenter::Delivery::MainThread, [&](const base::Notification&) { ++exported; });

    // Signing in by phone, with the code the service sends.
    const QString loginId = QString::fromLatin1(ids::kLogin);
    ASSERT_TRUE(pumpUntil([&] { return shownWindow(loginId) != nullptr; }, 20000)) << "nobody is signed in";
    pumpFor(500);
    const auto loginControl = [&](const char* name) {
        QWidget* window = shownWindow(loginId);
        return window ? window->findChild<QWidget*>(QString::fromLatin1(name)) : nullptr;
    };
    click(loginControl("phoneButton"));
    click(loginControl("phoneField"));
    type(QStringLiteral("13800138000"));
    click(loginControl("sendCodeButton"));
    static const QRegularExpression codeLine(QStringLiteral("SMS code for 138\\*\\*\\*\\*8000: (\\d{6})"));
    QString code;
    ASSERT_TRUE(pumpUntil([&] {
        for (const QString& line : service.announcements())
            if (const auto m = codeLine.match(line); m.hasMatch())
                code = m.captured(1);
        return !code.isEmpty();
    }, 20000));
    click(loginControl("codeField"));
    type(code);
    click(loginControl("loginButton"));

    // The main window's start.
    const QString mainId = QString::fromLatin1(ids::kMain);
    ASSERT_TRUE(pumpUntil([&] { return shownWindow(mainId) && !shownWindow(loginId); }, 30000)) << "signed in";
    auto* content = shownWindow(mainId)->findChild<ui::ContentView*>();
    ASSERT_NE(content, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return content->startButton()->isEnabled(); }, 20000)) << "a display is chosen";
    pumpFor(500);
    click(content->startButton());
    const QString barId = QString::fromLatin1(ids::kRecordingControlBar);
    ASSERT_TRUE(pumpUntil([&] { return shownWindow(barId) != nullptr; }, 30000));
    ASSERT_TRUE(pumpUntil([&] { return started > 0; }, 30000)) << "the recording began";
    pumpFor(9000);

    // The control bar's stop opens the editor.
    click(shownWindow(barId)->findChild<QAbstractButton*>(QStringLiteral("stop")));
    ui::VideoEditView* editor = nullptr;
    ASSERT_TRUE(pumpUntil([&] { return (editor = shownEditor()) != nullptr; }, 60000)) << "the editor opens";
    const QString editorId = editor->identifier();
    const fs::path folder = editor->projectDirectory();
    EXPECT_FALSE(editor->originalFile());
    EXPECT_EQ(project::ProjectManager::shared().projectDisplayName(folder), editorId.toStdString());
    ASSERT_TRUE(pumpUntil([&] { return editor->window()->windowHandle()->isExposed(); }));
    pumpFor(1500); // laid out, the first pictures shown, the zoom row's gaps known
    timeline::TimelineViewModel& model = editor->timelineViewModel();
    scene::Scene3D& scene = editor->scene();
    const double duration = model.duration();
    ASSERT_GE(duration, 8.0);

    // Playing for two seconds.
    timeline::SymbolButton* play = editor->timelineBand()->playbackControls()->playPauseButton();
    click(play);
    EXPECT_TRUE(model.isPlaying());
    pumpFor(2000);
    click(play);
    EXPECT_FALSE(model.isPlaying());
    EXPECT_GT(model.currentTime(), 1.5) << "it played";

    // A zoom block: the first there is, else one added by a click on the
    // zoom row's free stretch near its start.
    auto* track = editor->findChild<timeline::ZoomTrack*>();
    ASSERT_NE(track, nullptr);
    if (track->blockViews().empty()) {
        const QPoint spot(track->width() / 20, track->height() / 2);
        ASSERT_EQ(run("xdotool mousemove " + at(track->mapToGlobal(spot + QPoint(-4, 0))) + " sleep 0.2 mousemove " +
                      at(track->mapToGlobal(spot))),
                  0);
        pumpFor(400);
        click(track, spot);
    }
    ASSERT_TRUE(pumpUntil([&] { return !track->blockViews().empty(); })) << "a block to edit";
    timeline::ZoomBlockView* block = track->blockViews().front();
    const std::string blockId = block->zoomGroup().id;
    const double lengthBefore = block->zoomGroup().endTime - block->zoomGroup().startTime;
    const double startBefore = block->zoomGroup().startTime;
    // Dragged to start at about 2.5 s: inside the movie, far from its end.
    const double pointsPerSecond = block->blockWidth() / lengthBefore;
    const int shift = int((2.5 - startBefore) * pointsPerSecond);
    {
        const QPoint from = block->mapToGlobal(block->barRect().center().toPoint());
        std::string drag = "xdotool mousemove " + at(from) + " mousedown 1";
        for (int step = 1; step <= 12; ++step)
            drag += " sleep 0.03 mousemove " + at(from + QPoint(shift * step / 12, 0));
        drag += " sleep 0.1 mouseup 1";
        ASSERT_EQ(run(drag), 0);
        pumpFor(500);
    }
    const auto blockNow = [&] {
        for (const auto& b : scene.scenes.get())
            if (b.id == blockId)
                return b;
        return project::TimelineZoomGroup{};
    };
    EXPECT_NEAR(blockNow().startTime, 2.5, 0.3) << "moved from " << startBefore;
    EXPECT_NEAR(blockNow().endTime - blockNow().startTime, lengthBefore, 1e-6) << "its length kept";
    block = track->blockView(blockId);
    ASSERT_NE(block, nullptr);
    click(block, block->barRect().center().toPoint());
    ASSERT_TRUE(pumpUntil([&] { return editor->zoomConfigView() && editor->zoomConfigView()->isVisible(); }))
        << "selecting shows the zoom panel";
    QPushButton* threeTimes = nullptr;
    for (auto* b : editor->zoomConfigView()->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("3x"))
            threeTimes = b;
    click(threeTimes);
    EXPECT_EQ(blockNow().zoom, 3.0f);
    click(editor->zoomConfigView()->findChild<QWidget*>(QStringLiteral("ZoomConfigBackButton")));
    ASSERT_TRUE(pumpUntil([&] { return editor->sidebar()->isVisible(); })) << "back to the sidebar";
    const project::TimelineZoomGroup edited = blockNow();

    // A black background: the colour kind, then its black swatch.
    auto* panel = editor->sidebar()->findChild<ui::BackgroundPanelView*>();
    ASSERT_NE(panel, nullptr);
    click(panel->typeButton(project::BackgroundType::color));
    ASSERT_EQ(scene.backgroundType.get(), project::BackgroundType::color);
    ui::SolidColorPreviewView* black = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        for (auto* swatch : panel->findChildren<ui::SolidColorPreviewView*>())
            if (swatch->entry() == "#000000")
                black = swatch;
        return black != nullptr;
    }));
    scrollIntoSight(black);
    click(black);
    EXPECT_EQ(scene.solidColorName.get(), "#000000");

    // The export: 720p at 30 fps, into a file typed in the save panel.
    click(editor->timelineBand()->exportButton());
    ui::ResolutionModalView* options = nullptr;
    ASSERT_TRUE(pumpUntil([&] { return (options = editor->window()->findChild<ui::ResolutionModalView*>()) &&
                                       options->isVisible(); }, 20000))
        << "the signed-in user gets the options";
    pumpFor(300);
    ASSERT_EQ(options->resolutionChips()[0]->text(), QStringLiteral("720p"));
    ASSERT_EQ(options->frameRateChips()[1]->text(), QStringLiteral("30fps"));
    click(options->resolutionChips()[0]);
    click(options->frameRateChips()[1]);
    click(options->exportButton());
    QFileDialog* moviePanel = nullptr;
    ASSERT_TRUE(pumpUntil([&] { return (moviePanel = shownTopLevel<QFileDialog>()) != nullptr; }));
    pumpFor(300);
    const fs::path movie = videos / "journey.mp4";
    answerFileDialog(moviePanel, movie);
    ASSERT_TRUE(pumpUntil([&] { return exported > 0; }, 300000)) << "the export ends";
    click(options->cancelButton());

    const auto info = test::probe(movie);
    ASSERT_FALSE(info["streams"].empty());
    EXPECT_EQ(info["streams"][0]["width"], 1280);
    EXPECT_EQ(info["streams"][0]["height"], 720);
    const fs::path frames = videos / "frames";
    fs::create_directories(frames);
    const double inside = (edited.startTime + edited.endTime) / 2;
    const double outside = std::min(duration - 0.3, edited.endTime + 2.5);
    const QImage zoomed = frameAt(movie, inside, frames);
    const QImage plain = frameAt(movie, outside, frames);
    for (const auto& [image, name] : {std::pair{&zoomed, "journey-zoomed.png"}, {&plain, "journey-plain.png"}})
        if (const QString shot = test::shotPath(QString::fromLatin1(name)); !shot.isEmpty())
            image->save(shot);
    ASSERT_EQ(zoomed.size(), QSize(1280, 720));
    ASSERT_EQ(plain.size(), QSize(1280, 720));
    // Zoomed in three times, the screen fills the picture; outside the
    // block the screen sits on the black background.
    const QRgb corner = plain.pixel(4, 4);
    EXPECT_LT(qRed(corner) + qGreen(corner) + qBlue(corner), 3 * 24) << "a black corner";
    // The screen's squares, measured along the middle of the picture, are
    // three times as large inside the block as outside it.
    const QRect middle(400, 200, 480, 320);
    const double ratio = squareSide(zoomed, middle) / squareSide(plain, middle);
    EXPECT_NEAR(ratio, 3.0, 0.25) << squareSide(zoomed, middle) << " / " << squareSide(plain, middle);

    // "Save and Exit" into an archive: the window manager's close (Alt+F4),
    // the question, the place.
    const fs::path archive = videos / "journey.vorx";
    QPointer<QWidget> editorWindow = editor->window();
    EXPECT_FALSE(editor->isRendering());
    const auto findQuestion = [&] {
        QMessageBox* m = editorWindow->findChild<QMessageBox*>();
        return m && m->isVisible() && m->findChild<QAbstractButton*>(QStringLiteral("save")) ? m : nullptr;
    };
    // The window manager gives the keys to the window clicked last.
    std::string active;
    for (int attempt = 0; attempt < 3 && !findQuestion(); ++attempt) {
        click(editor->findChild<QWidget*>(QStringLiteral("previewRateRow")), QPoint(4, 4));
        run("xdotool getactivewindow", &active);
        key("alt+F4");
        pumpUntil([&] { return findQuestion() != nullptr; }, 3000);
    }
    QMessageBox* question = findQuestion();
    ASSERT_NE(question, nullptr) << "the close asks whether to save; active " << active << " editor "
                                 << editorWindow->winId();
    pumpFor(300);
    click(question->findChild<QAbstractButton*>(QStringLiteral("save")));
    QFileDialog* archivePanel = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        archivePanel = editorWindow ? editorWindow->findChild<QFileDialog*>() : nullptr;
        return archivePanel && archivePanel->isVisible();
    }));
    pumpFor(300);
    answerFileDialog(archivePanel, archive);
    ASSERT_TRUE(pumpUntil([&] { return editorWindow.isNull(); }, 60000)) << "saved and closed";
    EXPECT_TRUE(fs::is_regular_file(archive));
    EXPECT_FALSE(project::ProjectManager::shared().isMarkedUnsaved(folder));

    // "Open Project" from the tray item's menu.
    QSystemTrayIcon* item = app::MenuManager::shared().statusItem();
    ASSERT_TRUE(item && item->isVisible());
    ASSERT_TRUE(pumpUntil([&] { return item->geometry().isValid(); }, 10000)) << "in the tray";
    ASSERT_EQ(run("xdotool mousemove " + at(item->geometry().center()) + " sleep 0.1 click 3"), 0);
    QMenu* menu = item->contextMenu();
    ASSERT_TRUE(pumpUntil([&] { return menu->isVisible(); }));
    pumpFor(300);
    QAction* open = app::MenuManager::shared().menuItems().at(app::MenuManager::MenuItemIdentifier::openFile);
    click(menu, menu->actionGeometry(open).center());
    ASSERT_TRUE(pumpUntil([&] { return app::MenuManager::shared().openPanel() &&
                                       app::MenuManager::shared().openPanel()->isVisible(); }));
    pumpFor(300);
    answerFileDialog(app::MenuManager::shared().openPanel(), archive);

    // The edits are there.
    const QString reopenedId = editorId + QLatin1Char(' ') +
                               QString::fromStdString(project::ProjectManager::percentEncodedPath(archive));
    ASSERT_TRUE(pumpUntil([&] { return editorOf(reopenedId) != nullptr; }, 60000))
        << shell::WindowManager::shared().identifiers().join(QLatin1Char(',')).toStdString();
    ui::VideoEditView* reopened = editorOf(reopenedId);
    const auto& blocks = reopened->scene().scenes.get();
    const auto same = std::find_if(blocks.begin(), blocks.end(), [&](const auto& b) {
        return std::abs(b.startTime - edited.startTime) < 1e-6 && std::abs(b.endTime - edited.endTime) < 1e-6;
    });
    ASSERT_NE(same, blocks.end()) << "the moved block";
    EXPECT_EQ(same->zoom, 3.0f);
    EXPECT_EQ(reopened->scene().backgroundType.get(), project::BackgroundType::color);
    EXPECT_EQ(reopened->scene().solidColorName.get(), "#000000");

    auto& wm = shell::WindowManager::shared();
    for (const QString& id : wm.identifiers())
        wm.closeWindow(id);
    pumpFor(100);
}

TEST(EditorJourney, FromSigningInToTheArchiveOpenedAgainFromTheTray)
{
    if (test::OwnXServer::runningOnOwnDisplay())
        GTEST_SKIP();
    QString error;
    test::OwnXServer::Options options;
    options.windowManager = true; // its close shortcut is how the user closes the editor
    const auto x = test::OwnXServer::start(options, &error);
    DZ_REQUIRE_RIG(x, "Xvfb and openbox: " + error.toStdString());
    auto tray = x->startProcess({QStringLiteral("trayer"), QStringLiteral("--edge"), QStringLiteral("top"),
                                 QStringLiteral("--align"), QStringLiteral("right"), QStringLiteral("--widthtype"),
                                 QStringLiteral("request"), QStringLiteral("--height"), QStringLiteral("24")});
    DZ_REQUIRE_RIG(tray, "trayer");
    const auto sound = test::OwnSoundServer::start(&error);
    DZ_REQUIRE_RIG(sound, "PulseAudio: " + error.toStdString());
    const auto useSound = sound->useInThisProcess();
    QString output;
    const int code = x->runThisProgram(QStringLiteral("EditorJourneyOwnDisplay.*"), &output);
    EXPECT_EQ(code, 0) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("[  SKIPPED ]"))) << output.toStdString();
}

} // namespace
