// The area selector on X servers of its own: with a compositing manager
// (xcompmgr) the translucent overlay with its dimming, dragged with the real
// pointer, remembering its area per display, and an area recording started
// from its strip; without one the shaped overlay that leaves the screen
// beneath visible.
#include "base/EventPump.h"
#include "base/NotificationCenter.h"
#include "base/NotificationNames.h"
#include "base/SettingsKeys.h"
#include "base/UserDefaults.h"
#include "platform/Screens.h"
#include "platform/WindowSystem.h"
#include "project/ProjectManager.h"
#include "record/RecordEngine.h"
#include "shell/WindowIdentifiers.h"
#include "shell/WindowManager.h"
#include "support/EditorServicesForTests.h"
#include "support/MediaCheck.h"
#include "support/RecordingDriver.h"
#include "support/TestEnv.h"
#include "ui/ViewFactories.h"
#include "ui/recording/AreaControlBar.h"
#include "ui/recording/ScreenAreaSelectorView.h"
#include "ui/recording/ScreenAreaSelectorWindow.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QWindow>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>
#include <fstream>
#include <filesystem>

using namespace daderuz;
using platform::WindowSystem;
using test::pumpUntil;
namespace fs = std::filesystem;
namespace ids = shell::windows;

namespace {

constexpr const char* kCompositorVar = "DADERUZ_TEST_AREA_COMPOSITOR";
const QColor kAccent(0x58, 0xb6, 0x0f);

bool near(const QColor& a, const QColor& b, int tolerance = 24)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

std::string describe(const QColor& c)
{
    return std::to_string(c.red()) + "," + std::to_string(c.green()) + "," + std::to_string(c.blue());
}

// A normal window beneath the overlay: one colour, or four quadrants of
// `area` (red, green / blue, yellow from the top left) on grey; it counts
// the presses it receives.
class Backdrop : public QWidget {
public:
    explicit Backdrop(QColor colour, QRect area = {})
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint),
          m_colour(colour),
          m_area(area)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setGeometry(QGuiApplication::primaryScreen()->geometry());
    }
    int presses = 0;

    static QColor quadrant(int column, int row)
    {
        static const QColor colours[2][2] = {{QColor(220, 30, 30), QColor(30, 200, 40)},
                                             {QColor(30, 40, 220), QColor(230, 220, 30)}};
        return colours[row][column];
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), m_colour);
        if (m_area.isEmpty())
            return;
        const int w = m_area.width() / 2, h = m_area.height() / 2;
        for (int row = 0; row < 2; ++row)
            for (int column = 0; column < 2; ++column)
                p.fillRect(QRect(m_area.x() + column * w, m_area.y() + row * h,
                                 column ? m_area.width() - w : w, row ? m_area.height() - h : h),
                           quadrant(column, row));
    }
    void mousePressEvent(QMouseEvent*) override { ++presses; }

private:
    QColor m_colour;
    QRect m_area;
};

// Counts the presses that reach the widgets it watches.
class PressCounter : public QObject {
public:
    explicit PressCounter(int& count) : m_count(count) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress)
            ++m_count;
        return false;
    }

private:
    int& m_count;
};

bool exposed(QWidget* w) { return w && w->windowHandle() && w->windowHandle()->isExposed(); }

QString id(const char* identifier) { return QString::fromLatin1(identifier); }

std::string at(QPoint p) { return " mousemove " + std::to_string(p.x()) + " " + std::to_string(p.y()); }

// A real drag with the pointer, in global (y-down) coordinates.
void drag(QPoint from, QPoint to)
{
    const QPoint half = from + (to - from) / 2;
    ASSERT_EQ(test::run("xdotool" + at(from) + " mousedown 1 sleep 0.1" + at(half) + " sleep 0.1" + at(to) +
                        " sleep 0.1 mouseup 1"),
              0);
}

class AreaOverlayBase : public ::testing::Test {
protected:
    void startUp(bool withCompositor)
    {
        if (!test::OwnXServer::runningOnOwnDisplay())
            GTEST_SKIP() << "runs on servers of its own (AreaSelectorRigs)";
        ASSERT_EQ(qEnvironmentVariableIntValue(kCompositorVar) == 1, withCompositor) << "run by the wrong rig";
        if (withCompositor) {
            m_compositor.start(QStringLiteral("xcompmgr"), QStringList());
            ASSERT_TRUE(m_compositor.waitForStarted(daderuz::test::kRigReadyLimitMs));
            ASSERT_TRUE(pumpUntil([] { return WindowSystem::shared().compositorRunning(); }));
        }
        ASSERT_EQ(WindowSystem::shared().compositorRunning(), withCompositor);
        base::registerLaunchDefaults();
        base::UserDefaults::standard().remove(id(base::settings::kSavedArea));
        m_wm.setViewFactories(ui::viewFactories(test::applicationEditorServices()));
        m_wm.setStartWindowRouter([this] {
            ++m_routed;
            m_wm.openMainWindow();
        });
        m_screen = *platform::Screens::shared().mainScreen();
    }

    void TearDown() override
    {
        auto& engine = record::RecordEngine::shared();
        if (engine.isRecording()) {
            bool done = false;
            engine.cancelRecordingAsync([&](const base::VoidResult&) { done = true; });
            pumpUntil([&] { return done; }, 60000);
        }
        m_wm.setStartWindowRouter({});
        for (const QString& identifier : m_wm.identifiers())
            m_wm.closeWindow(identifier);
        pumpUntil([] { return false; }, 50);
        if (m_compositor.state() != QProcess::NotRunning) {
            m_compositor.terminate();
            m_compositor.waitForFinished(3000);
        }
    }

    // Opens the selector and waits until it and its strip are painted.
    ui::ScreenAreaSelectorView* open()
    {
        ui::openAreaSelector();
        auto* overlay = qobject_cast<ui::ScreenAreaSelectorWindow*>(m_wm.window(id(ids::kAreaSelection)));
        QWidget* strip = m_wm.window(id(ids::kAreaSelectorPanel));
        EXPECT_TRUE(overlay && strip);
        if (!overlay || !strip)
            return nullptr;
        EXPECT_TRUE(pumpUntil([&] { return exposed(overlay) && exposed(strip); }));
        pumpUntil([] { return false; }, 300);
        return overlay->view();
    }

    // The selection in global (y-down) pixels.
    QRect onScreen(const ui::ScreenAreaSelectorView* view) const
    {
        const QRectF s = *view->selection();
        return QRectF(s.x(), view->height() - s.y() - s.height(), s.width(), s.height()).toRect();
    }

    static QImage shoot(const QString& name)
    {
        test::drainEvents();
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        if (const QString dir = qEnvironmentVariable("DADERUZ_SCREENSHOT_DIR"); !dir.isEmpty())
            shot.save(dir + QStringLiteral("/areaSelector-") + name + QStringLiteral(".png"));
        return shot;
    }

    shell::WindowManager& m_wm = shell::WindowManager::shared();
    platform::ScreenInfo m_screen;
    QProcess m_compositor;
    int m_routed = 0;
};

class AreaOverlay : public AreaOverlayBase {
protected:
    void SetUp() override { startUp(true); }
};

class AreaShapedOverlay : public AreaOverlayBase {
protected:
    void SetUp() override { startUp(false); }
};

} // namespace

TEST_F(AreaOverlay, CoversTheScreenDimsAroundTheSelectionAndKeepsItsStripBelowIt)
{
    Backdrop backdrop(Qt::white);
    backdrop.show();
    ASSERT_TRUE(pumpUntil([&] { return exposed(&backdrop); }));
    ui::ScreenAreaSelectorView* view = open();
    ASSERT_NE(view, nullptr);
    QWidget* overlay = view->window();
    QWidget* strip = m_wm.window(id(ids::kAreaSelectorPanel));
    EXPECT_EQ(overlay->geometry(), QGuiApplication::primaryScreen()->geometry());
    EXPECT_TRUE(WindowSystem::shared().isAbove(overlay, &backdrop));
    EXPECT_TRUE(WindowSystem::shared().isAbove(strip, overlay));

    const QRect sel = onScreen(view);
    EXPECT_EQ(sel.size(), QSize(600, 450));
    EXPECT_EQ(sel.center(), QGuiApplication::primaryScreen()->geometry().center());
    EXPECT_EQ(strip->geometry().top(), sel.bottom() + 1 + 10) << "10 points below the selection";
    EXPECT_EQ(strip->geometry().center().x(), sel.center().x());

    const QImage shot = shoot(QStringLiteral("compositor"));
    EXPECT_TRUE(near(shot.pixelColor(100, 100), QColor(128, 128, 128))) << describe(shot.pixelColor(100, 100));
    EXPECT_TRUE(near(shot.pixelColor(sel.center() + QPoint(30, 30)), Qt::white)) << "clear inside";
    // Eight dots in the accent colour.
    const QRectF s = *view->selection();
    for (ui::AreaResizeHandle h : ui::kAllResizeHandles) {
        const QPointF c = ui::AreaSelectorGeometry::handlePoint(s, h);
        const QPoint p(qRound(c.x()), view->height() - qRound(c.y()));
        EXPECT_TRUE(near(shot.pixelColor(p), kAccent, 40)) << describe(shot.pixelColor(p));
    }
    // A dashed accent border, 2 wide, on the selection's edge: one row just
    // outside it and the selection's first row; the row below is clear.
    for (int row : {sel.top() - 1, sel.top()}) {
        int green = 0, other = 0;
        for (int x = sel.left() + 8; x < sel.left() + 72; ++x)
            (near(shot.pixelColor(x, row), kAccent, 40) ? green : other)++;
        EXPECT_GT(green, 16) << row - sel.top();
        EXPECT_GT(other, 16) << row - sel.top();
    }
    for (int x = sel.left() + 8; x < sel.left() + 72; ++x)
        EXPECT_TRUE(near(shot.pixelColor(x, sel.top() + 1), Qt::white)) << "inside the border: " << x;
}

TEST_F(AreaOverlay, DragsChangeTheSelectionAndEachReleaseSavesItForItsScreen)
{
    const QVariantMap other{{QStringLiteral("x"), 1.0}, {QStringLiteral("y"), 2.0},
                            {QStringLiteral("width"), 30.0}, {QStringLiteral("height"), 40.0}};
    base::UserDefaults& defaults = base::UserDefaults::standard();
    const QString key = id(base::settings::kSavedArea);
    defaults.setValue(key, QVariantMap{{QStringLiteral("OTHER-1"), other}});
    ui::ScreenAreaSelectorView* view = open();
    ASSERT_NE(view, nullptr);
    const int height = view->height();

    drag({100, 100}, {400, 300}); // a new rectangle outside the selection
    ASSERT_TRUE(pumpUntil([&] { return view->selection() == QRectF(100, height - 300, 300, 200); }))
        << view->selection()->x() << "," << view->selection()->y() << " " << view->selection()->width();
    // The selection follows the last motion; the save comes with the release,
    // which may be read from the server a moment later.
    const auto savedArea = [&] {
        return ui::savedAreaOf(defaults.value(key).toMap(), m_screen.name, m_screen.frame.size());
    };
    EXPECT_TRUE(pumpUntil([&] { return savedArea() == QRectF(100, height - 300, 300, 200); }));
    EXPECT_EQ(defaults.value(key).toMap().value(QStringLiteral("OTHER-1")), QVariant(other));

    drag({250, 200}, {300, 150}); // inside: a move
    ASSERT_TRUE(pumpUntil([&] { return view->selection() == QRectF(150, height - 250, 300, 200); }));
    EXPECT_TRUE(pumpUntil([&] { return savedArea() == QRectF(150, height - 250, 300, 200); }));
    QWidget* strip = m_wm.window(id(ids::kAreaSelectorPanel));
    // The clicks raised the overlay; the strip is stacked above it again on
    // the next turn of the event loop, which a loaded X server carries out a
    // moment later (seen once not yet done when the save was read).
    EXPECT_TRUE(pumpUntil([&] { return WindowSystem::shared().isAbove(strip, view->window()); }))
        << "after clicks on the overlay";
    EXPECT_EQ(strip->geometry().top(), 250 + 10);

    // Reopened, it starts where it was left.
    m_wm.closeWindow(id(ids::kAreaSelection));
    EXPECT_TRUE(pumpUntil([&] { return m_wm.identifiers().isEmpty(); })) << "the strip closes with it";
    view = open();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->selection(), QRectF(150, height - 250, 300, 200));
}

TEST_F(AreaOverlay, AHandEditedSavedAreaThatIsNotSoundIsIgnored)
{
    base::UserDefaults& defaults = base::UserDefaults::standard();
    for (double bad : {std::nan(""), 1e300}) {
        defaults.setValue(id(base::settings::kSavedArea),
                          QVariantMap{{m_screen.name, QVariantMap{{QStringLiteral("x"), bad},
                                                                  {QStringLiteral("y"), 10.0},
                                                                  {QStringLiteral("width"), 300.0},
                                                                  {QStringLiteral("height"), 200.0}}}});
        ui::ScreenAreaSelectorView* view = open();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->selection()->size(), QSizeF(600, 450)) << bad;
        m_wm.closeWindow(id(ids::kAreaSelection));
        pumpUntil([&] { return m_wm.identifiers().isEmpty(); });
    }
}

TEST_F(AreaOverlay, EscapeClosesTheOverlayAndOpensTheStartWindowAlsoDuringTheRecording)
{
    for (bool recording : {false, true}) {
        SCOPED_TRACE(recording ? "during the recording" : "before the start");
        m_routed = 0;
        ASSERT_NE(open(), nullptr);
        QWidget* key = m_wm.window(id(ids::kAreaSelectorPanel));
        QStringList left{id(ids::kMain)};
        if (recording) {
            // What the strip's start does around the engine: the recording
            // control bar opens and becomes key, the strip closes and clicks
            // pass through the overlay.
            key = m_wm.showRecordingControlBar(QStringLiteral("00:00:00"));
            ASSERT_NE(key, nullptr);
            m_wm.closeWindow(id(ids::kAreaSelectorPanel));
            m_wm.setAreaSelectorIgnoresMouseEvents(true);
            // No engine records here, so the main window, once open, closes
            // the control bar too.
        }
        ASSERT_TRUE(pumpUntil([&] { return key->isActiveWindow(); })) << "the key window";
        ASSERT_EQ(test::run("xdotool key Escape"), 0);
        EXPECT_TRUE(pumpUntil([&] {
            QStringList now = m_wm.identifiers();
            now.sort();
            left.sort();
            return now == left;
        })) << m_wm.identifiers().join(',').toStdString();
        EXPECT_EQ(m_routed, 1);
        for (const QString& identifier : m_wm.identifiers())
            m_wm.closeWindow(identifier);
        pumpUntil([&] { return m_wm.identifiers().isEmpty(); });
    }
}

TEST_F(AreaOverlay, AnAreaRecordingShowsThatPartOfTheScreenAndLetsClicksThrough)
{
    const QRect area(301, 201, 601, 401);
    Backdrop backdrop(QColor(90, 90, 90), area);
    backdrop.show();
    ASSERT_TRUE(pumpUntil([&] { return exposed(&backdrop); }));
    // The moving-screen helper in the middle of the area makes the pictures
    // that begin the movie.
    test::MovingScreen mover;
    const QRect moverRect(area.x() + 250, area.y() + 150, 100, 100);
    ASSERT_TRUE(mover.start({QStringLiteral("--no-audio"), QStringLiteral("--geometry"),
                             QStringLiteral("%1x%2+%3+%4")
                                 .arg(moverRect.width())
                                 .arg(moverRect.height())
                                 .arg(moverRect.x())
                                 .arg(moverRect.y())}));
    int started = 0;
    auto token = base::NotificationCenter::defaultCenter().addObserver(
        id(base::notifications::kRecordingStarted), base::NotificationCenter::Delivery::MainThread,
        [&](const base::Notification&) { ++started; });

    ui::ScreenAreaSelectorView* view = open();
    ASSERT_NE(view, nullptr);
    drag(area.topLeft(), area.topLeft() + QPoint(area.width(), area.height()));
    ASSERT_TRUE(pumpUntil([&] { return onScreen(view) == area; })) << onScreen(view).width();
    auto* panel = qobject_cast<ui::AreaControlBarWindow*>(m_wm.window(id(ids::kAreaSelectorPanel)));
    ASSERT_NE(panel, nullptr);
    QPushButton* record = panel->controlBar()->recordButton();
    const QPoint press = record->mapToGlobal(record->rect().center());
    ASSERT_EQ(test::run("xdotool" + at(press) + " click 1"), 0);
    ASSERT_TRUE(pumpUntil([&] { return !m_wm.window(id(ids::kAreaSelectorPanel)); }, 60000)) << "started";
    ASSERT_TRUE(record::RecordEngine::shared().isRecording());
    QWidget* overlay = view->window();
    EXPECT_TRUE(WindowSystem::ignoresMouseEvents(overlay));
    ASSERT_TRUE(test::waitUntilRecordingStarted(mover, started));
    const auto folder = record::RecordEngine::shared().currentProjectDirectory();
    ASSERT_TRUE(folder);

    // On the screen: still dimmed around the area; inside it, without the
    // faint fill, exactly what lies beneath. A compositor shows the overlay's
    // new look a moment after its repaint, and later on a starved machine:
    // shots are taken until one shows it or the rigs' limit passes.
    overlay->repaint();
    const QPoint quarter = area.topLeft() + QPoint(area.width() / 4, area.height() / 4);
    QImage shot;
    pumpUntil(
        [&] {
            shot = shoot(QStringLiteral("recording"));
            return shot.pixelColor(quarter).rgb() == Backdrop::quadrant(0, 0).rgb() &&
                   near(shot.pixelColor(100, 100), QColor(45, 45, 45), 8);
        });
    EXPECT_EQ(shot.pixelColor(quarter).rgb(), Backdrop::quadrant(0, 0).rgb()) << describe(shot.pixelColor(quarter));
    EXPECT_TRUE(near(shot.pixelColor(100, 100), QColor(45, 45, 45), 8)) << describe(shot.pixelColor(100, 100));

    // A click inside the overlay reaches the window beneath.
    const QPoint inside = area.topLeft() + QPoint(40, 40);
    ASSERT_EQ(test::run("xdotool" + at(inside) + " click 1"), 0);
    EXPECT_TRUE(pumpUntil([&] { return backdrop.presses == 1; }));
    pumpUntil([] { return false; }, 800);

    std::optional<base::VoidResult> stopped;
    record::RecordEngine::shared().stopRecordingAsync([&](const base::VoidResult& r) { stopped = r; });
    ASSERT_TRUE(pumpUntil([&] { return stopped.has_value(); }, 60000));
    ASSERT_TRUE(*stopped);
    EXPECT_TRUE(pumpUntil([&] { return !m_wm.window(id(ids::kAreaSelection)); })) << "the overlay closes";

    const fs::path movie = *folder / "recorded_output.mp4";
    const auto video = test::probe(movie)["streams"][0];
    const int width = video["width"], height = video["height"];
    EXPECT_EQ(QSize(width, height), QSize(602, 402)) << "601 x 401 rounded to even";
    const fs::path raw = *folder / "frame.rgb";
    ASSERT_EQ(test::run("ffmpeg -v error -y -sseof -0.3 -i " + test::quoted(movie) +
                        " -frames:v 1 -f rawvideo -pix_fmt rgb24 " + test::quoted(raw)),
              0);
    const std::string frame = test::fileBytes(raw);
    ASSERT_EQ(frame.size(), static_cast<size_t>(width) * height * 3);
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 2; ++column) {
            const int x = width / 4 + column * width / 2, y = height / 4 + row * height / 2;
            const auto* px = reinterpret_cast<const uint8_t*>(frame.data()) + (static_cast<size_t>(y) * width + x) * 3;
            const QColor got(px[0], px[1], px[2]);
            EXPECT_TRUE(near(got, Backdrop::quadrant(column, row), 48))
                << "quadrant " << column << "," << row << ": " << describe(got);
        }

    std::ifstream in(*folder / "project.json");
    const auto project = nlohmann::json::parse(in, nullptr, false);
    ASSERT_FALSE(project.is_discarded());
    EXPECT_EQ(project["record_meta_data"]["streamType"], 3);
}

TEST_F(AreaShapedOverlay, ShowsBorderAndHandlesAndLeavesTheScreenBeneathVisible)
{
    const QColor magenta(230, 30, 230);
    Backdrop backdrop(magenta);
    backdrop.show();
    ASSERT_TRUE(pumpUntil([&] { return exposed(&backdrop); }));
    ui::ScreenAreaSelectorView* view = open();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->isShaped());
    EXPECT_FALSE(view->window()->mask().isEmpty());
    const QRect sel = onScreen(view);
    const QImage shot = shoot(QStringLiteral("shaped"));
    EXPECT_TRUE(near(shot.pixelColor(sel.center()), magenta)) << "inside: " << describe(shot.pixelColor(sel.center()));
    EXPECT_TRUE(near(shot.pixelColor(100, 100), magenta)) << "outside, not dimmed";
    const QRectF s = *view->selection();
    for (ui::AreaResizeHandle h : ui::kAllResizeHandles) {
        const QPointF c = ui::AreaSelectorGeometry::handlePoint(s, h);
        const QPoint p(qRound(c.x()), view->height() - qRound(c.y()));
        EXPECT_TRUE(near(shot.pixelColor(p), kAccent, 40)) << describe(shot.pixelColor(p));
    }
    int green = 0;
    for (int x = sel.left() + 8; x < sel.left() + 72; ++x)
        green += near(shot.pixelColor(x, sel.top() - 1), kAccent, 40);
    EXPECT_GT(green, 16) << "the dashed border";
    EXPECT_FALSE(near(shot.pixelColor(sel.left() + 20, sel.top() + 1), kAccent, 40)) << "outside the area";

    // An input window takes the presses over the whole display: resizing by a
    // handle, moving by the inside and drawing anew work as with a compositor.
    ASSERT_TRUE(view->catchesPointer());
    const QPoint right(sel.right() + 1, sel.center().y());
    drag(right, right + QPoint(50, 0));
    EXPECT_TRUE(pumpUntil([&] { return view->selection()->width() == 650; })) << view->selection()->width();
    const QRectF before = *view->selection();
    const QPoint inside = onScreen(view).center();
    drag(inside, inside + QPoint(-40, 30));
    EXPECT_TRUE(pumpUntil([&] { return view->selection() == before.translated(-40, -30); }))
        << view->selection()->x() << "," << view->selection()->y();
    const int height = view->height();
    drag({20, 20}, {220, 170});
    EXPECT_TRUE(pumpUntil([&] { return view->selection() == QRectF(20, height - 170, 200, 150); }))
        << view->selection()->x() << "," << view->selection()->y() << " " << view->selection()->width();
    EXPECT_EQ(backdrop.presses, 0) << "nothing beneath receives the presses";

    // The strip stays pressable.
    QWidget* strip = m_wm.window(id(ids::kAreaSelectorPanel));
    ASSERT_TRUE(strip);
    ASSERT_TRUE(pumpUntil([&] { return exposed(strip); }));
    int stripPresses = 0;
    PressCounter counter(stripPresses);
    for (QWidget* w : strip->findChildren<QWidget*>())
        w->installEventFilter(&counter);
    strip->installEventFilter(&counter);
    // The strip follows the drawn selection, 10 below it. A window manager
    // moves the window in its own time, and Qt learns each new place (and
    // moves the catcher's hole with it) only when the server tells it: on a
    // loaded machine Qt still held the drag's halfway place after the server
    // had the strip at its last, and a click computed from it fell through
    // the hole. The click waits until both hold the last place. xwininfo
    // tells where the window is (xdotool adds a frame's offset twice).
    static const QRegularExpression absolute(
        QStringLiteral("Absolute upper-left X: +(-?\\d+)\\s+Absolute upper-left Y: +(-?\\d+)"));
    const int stripTop = onScreen(view).bottom() + 1 + 10;
    QPoint onServer;
    EXPECT_TRUE(pumpUntil(
        [&] {
            std::string info;
            test::run("xwininfo -id " + std::to_string(strip->winId()) + " 2>/dev/null", &info);
            const auto m = absolute.match(QString::fromStdString(info));
            onServer = m.hasMatch() ? QPoint(m.captured(1).toInt(), m.captured(2).toInt()) : QPoint(-1, -1);
            return onServer == strip->mapToGlobal(QPoint(0, 0)) && onServer.y() == stripTop;
        }))
        << "the strip at " << onServer.x() << "," << onServer.y() << " on the X server, "
        << strip->mapToGlobal(QPoint(0, 0)).x() << "," << strip->mapToGlobal(QPoint(0, 0)).y() << " for Qt, top "
        << stripTop << " expected";
    const QPoint onStrip = strip->mapToGlobal(QPoint(4, strip->height() / 2));
    const QRectF kept = *view->selection();
    ASSERT_EQ(test::run("xdotool" + at(onStrip) + " click 1"), 0);
    EXPECT_TRUE(pumpUntil([&] { return stripPresses > 0; }));
    EXPECT_EQ(view->selection(), kept);
    EXPECT_EQ(backdrop.presses, 0);
}

// The start takes a while (the engine sets up its capture and writers):
// from the press on the record button the input window lets presses through,
// so the user's first press meanwhile reaches the window beneath instead of
// drawing a new selection. The engine's answer is held back here until the
// press has been seen.
TEST_F(AreaShapedOverlay, APressWhileTheStartRunsReachesTheWindowBeneath)
{
    std::function<void(const base::VoidResult&)> answer;
    const ui::AreaRecordingStarter held = [&answer](const record::RecordingConfig&,
                                                    std::function<void(const base::VoidResult&)> done) {
        answer = std::move(done);
    };
    auto factories = ui::viewFactories(test::applicationEditorServices());
    factories.screenAreaSelector = [held](const QRectF& frame, double width, double height) {
        return new ui::ScreenAreaSelectorWindow(frame, width, height, ui::AreaDevices::shared(), held);
    };
    m_wm.setViewFactories(factories);
    Backdrop backdrop(QColor(30, 30, 200));
    backdrop.show();
    ASSERT_TRUE(pumpUntil([&] { return exposed(&backdrop); }));
    ui::ScreenAreaSelectorView* view = open();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->catchesPointer());
    const QRectF selected = *view->selection();

    auto* panel = qobject_cast<ui::AreaControlBarWindow*>(m_wm.window(id(ids::kAreaSelectorPanel)));
    ASSERT_NE(panel, nullptr);
    panel->controlBar()->recordButton()->click();
    ASSERT_TRUE(pumpUntil([&] { return answer != nullptr; })) << "the start was asked for";

    // Right of the selection, clear of the recording control bar that the
    // start opened.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QPoint outside(screen.width() - 60, screen.height() / 2);
    ASSERT_FALSE(onScreen(view).contains(outside));
    if (QWidget* controls = m_wm.window(id(ids::kRecordingControlBar))) {
        ASSERT_FALSE(controls->frameGeometry().contains(outside));
    }
    ASSERT_EQ(test::run("xdotool" + at(outside) + " click 1"), 0);
    EXPECT_TRUE(pumpUntil([&] { return backdrop.presses == 1; })) << "the press reached the window beneath";
    EXPECT_EQ(view->selection(), selected) << "no new selection was drawn";

    answer(base::VoidResult{});
    EXPECT_TRUE(pumpUntil([&] { return WindowSystem::ignoresMouseEvents(view->window()); }));
}

// Each once without and once with a window manager (openbox).
TEST(AreaSelectorRigs, TheOverlayPassesWithACompositorOnServersOfItsOwn)
{
    if (test::OwnXServer::runningOnOwnDisplay())
        GTEST_SKIP();
    const auto compositor = test::setEnvForScope(kCompositorVar, QStringLiteral("1"));
    for (bool windowManager : {false, true}) {
        SCOPED_TRACE(windowManager ? "with openbox" : "without a window manager");
        test::expectPassingOnOwnServers(QStringLiteral("AreaOverlay.*"), 0, {.windowManager = windowManager});
    }
}

TEST(AreaSelectorRigs, TheShapedOverlayPassesWithoutACompositorOnServersOfItsOwn)
{
    if (test::OwnXServer::runningOnOwnDisplay())
        GTEST_SKIP();
    const auto compositor = test::setEnvForScope(kCompositorVar, QStringLiteral("0"));
    for (bool windowManager : {false, true}) {
        SCOPED_TRACE(windowManager ? "with openbox" : "without a window manager");
        test::expectPassingOnOwnServers(QStringLiteral("AreaShapedOverlay.*"), 0, {.windowManager = windowManager});
    }
}
