// The area control bar on a real X server: its size fields, its ratio
// pop-up, its device buttons and menus (over a double of the device
// services) and its start path (over a double of the engine's start).
#include "base/EventPump.h"
#include "base/NotificationCenter.h"
#include "base/NotificationNames.h"
#include "base/UserDefaults.h"
#include "platform/Screens.h"
#include "platform/WindowSystem.h"
#include "shell/WindowIdentifiers.h"
#include "shell/WindowManager.h"
#include "support/EditorServicesForTests.h"
#include "support/TestEnv.h"
#include "ui/ViewFactories.h"
#include "ui/recording/AreaControlBar.h"
#include "ui/recording/ScreenAreaSelectorView.h"
#include "ui/recording/ScreenAreaSelectorWindow.h"
#include "project/LanguageManager.h"
#include "record/RecordEngine.h"
#include "ui/common/SymbolImage.h"
#include <QKeyEvent>
#include <QMouseEvent>

#include <QComboBox>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace daderuz;
using test::pumpUntil;
namespace ids = shell::windows;

namespace {

// One call of the resize callback the bar was built with: the new width and height, and the ratio
// in force, empty while the ratio is free. The defaulted equality lets a test compare a whole list
// of calls in one EXPECT_EQ.
struct ResizeCall {
    int64_t width, height;
    std::optional<double> ratio;
    friend bool operator==(const ResizeCall&, const ResizeCall&) = default;
};

// The device services as the bar sees them, recording what is asked.
struct FakeDevices {
    // Two cameras that the menu lists after its off entry; with the separator between them,
    // "Front" lands at action index 2 and "Back" at index 3.
    std::vector<platform::CameraDevice> cameras{{"/dev/video0", "Front"}, {"/dev/video1", "Back"}};
    // The chosen camera, kept apart from cameraOn, so a test can set a camera while the flag stays
    // off.
    std::optional<platform::CameraDevice> camera;
    bool cameraOn = false;
    std::vector<record::AudioDevice> microphones{{"mic-a", "Desk"}, {"mic-b", "Headset"}};
    std::optional<record::AudioDevice> microphone;
    bool microphoneOn = false;
    bool systemAudio = false;
    // Counts every toggle, so a test can tell that one click reached the service exactly once.
    int systemAudioToggles = 0;
    // Returned by recordingMicrophone and independent of the selected microphone, so the start
    // path can show which of the two goes into the recording's configuration.
    std::optional<record::AudioDevice> forRecording;

    // Builds the service table from closures that capture this, so each read sees the fields as
    // they are at call time, and this object must outlive whatever holds the table. Each select
    // sets the choice and derives the enabled flag from whether a device was given.
    ui::AreaDevices devices()
    {
        ui::AreaDevices d;
        d.availableCameras = [this] { return cameras; };
        d.selectedCamera = [this] { return camera; };
        d.isCameraEnabled = [this] { return cameraOn; };
        // Choosing nothing turns the camera off; the posted kCameraDidChange is what lets the bar
        // redraw its camera button, as the menu test checks.
        d.selectCamera = [this](const std::optional<platform::CameraDevice>& c) {
            camera = c;
            cameraOn = c.has_value();
            base::NotificationCenter::defaultCenter().post(QString::fromLatin1(base::notifications::kCameraDidChange));
        };
        d.availableMicrophones = [this] { return microphones; };
        d.selectedMicrophone = [this] { return microphone; };
        d.isMicrophoneEnabled = [this] { return microphoneOn; };
        // done runs before the call returns, so the bar's follow-up happens at once, with no turn
        // of the event loop.
        d.selectMicrophone = [this](const std::optional<record::AudioDevice>& m, std::function<void()> done) {
            microphone = m;
            microphoneOn = m.has_value();
            done(); // no notification: the bar updates the button itself
        };
        d.isSystemAudioEnabled = [this] { return systemAudio; };
        // Flips the flag and posts kAudioDidChange, which is how the bar learns of the new state
        // here.
        d.toggleSystemAudio = [this] {
            systemAudio = !systemAudio;
            ++systemAudioToggles;
            base::NotificationCenter::defaultCenter().post(QString::fromLatin1(base::notifications::kAudioDidChange));
        };
        d.recordingMicrophone = [this] { return forRecording; };
        return d;
    }
};

class AreaControlBarFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The bar is tested on a live X server through Qt's xcb platform; the condition checks
        // both before anything is built.
        DZ_REQUIRE_RIG(test::haveXServer() && QGuiApplication::platformName() == QLatin1String("xcb"), "X server");
        // Starts at 600 x 450, the sizes every test below compares with; each callback call is
        // appended to m_calls.
        m_bar = std::make_unique<ui::AreaControlBar>(
            600, 450, [this](int64_t w, int64_t h, std::optional<double> r) { m_calls.push_back({w, h, r}); },
            m_devices.devices());
    }

    // Stands in for typing and pressing Return: the text is set and returnPressed is emitted
    // directly, so neither key events nor keyboard focus are needed.
    void type(QLineEdit* field, const char* text)
    {
        field->setText(QString::fromUtf8(text));
        emit field->returnPressed();
    }

    // Declared before m_bar, so it is built first and destroyed last, since the bar's closures
    // point into it.
    FakeDevices m_devices;
    std::vector<ResizeCall> m_calls;
    std::unique_ptr<ui::AreaControlBar> m_bar;
};

} // namespace

TEST_F(AreaControlBarFixture, InvalidTypedSizesChangeNothingAndPlusSignedOnesApply)
{
    // Zero, a negative, a fraction, a leading space, letters and an empty text are each rejected:
    // the size stays 600 x 450, the field gets its old value back and the callback is not called.
    for (const char* text : {"0", "-5", "12.5", " 640", "abc", ""}) {
        type(m_bar->widthField(), text);
        EXPECT_EQ(m_bar->areaWidth(), 600) << text;
        EXPECT_EQ(m_bar->widthField()->text(), QStringLiteral("600")) << text;
        type(m_bar->heightField(), text);
        EXPECT_EQ(m_bar->heightField()->text(), QStringLiteral("450")) << text;
    }
    EXPECT_TRUE(m_calls.empty());
    // A leading plus sign is accepted: the width becomes 640, the height stays 450 with no ratio,
    // and the field is rewritten without the sign.
    type(m_bar->widthField(), "+640");
    EXPECT_EQ(m_calls, (std::vector<ResizeCall>{{640, 450, std::nullopt}}));
    EXPECT_EQ(m_bar->widthField()->text(), QStringLiteral("640"));
}

TEST_F(AreaControlBarFixture, RatiosDeriveTheOtherSide)
{
    // Popup index 2 is 16:9 in the order checked further down (free, 21:9, 16:9, 9:16, 4:3, 1:1);
    // choosing a ratio itself calls back, hence the clear.
    m_bar->ratioChanged(2); // 16:9
    EXPECT_EQ(m_bar->selectedRatio(), ui::AspectRatio::r16_9);
    m_calls.clear();
    type(m_bar->widthField(), "600");
    // 600 × 9 / 16 = 337.5, and the bar keeps 337, dropping the fraction; the call carries the
    // ratio as 16/9.
    EXPECT_EQ(m_bar->areaHeight(), 337);
    EXPECT_EQ(m_bar->heightField()->text(), QStringLiteral("337"));
    EXPECT_EQ(m_calls, (std::vector<ResizeCall>{{600, 337, 16.0 / 9.0}}));

    m_bar->ratioChanged(1); // 21:9
    m_calls.clear();
    type(m_bar->heightField(), "100");
    // Derived from the height this time: 100 × 21 / 9 = 233.33, kept as 233.
    EXPECT_EQ(m_bar->areaWidth(), 233);
    EXPECT_EQ(m_calls, (std::vector<ResizeCall>{{233, 100, 21.0 / 9.0}}));

    // A width whose derived height passes 64 bits is turned away.
    m_bar->ratioChanged(3); // 9:16
    m_calls.clear();
    // 9 × 10^18 still fits in int64, but at 9:16 the height would be 9 × 10^18 × 16 / 9 = 1.6 ×
    // 10^19, past the int64 maximum of about 9.22 × 10^18; the bar does not call back and restores
    // the field to its current width.
    type(m_bar->widthField(), "9000000000000000000");
    EXPECT_TRUE(m_calls.empty());
    EXPECT_EQ(m_bar->widthField()->text(), QString::number(m_bar->areaWidth()));
}

// Choosing a ratio resizes at once, keeping the width and deriving the height from it.
TEST_F(AreaControlBarFixture, ChoosingARatioResizesFromTheWidth)
{
    m_bar->ratioChanged(0); // free: nothing
    EXPECT_TRUE(m_calls.empty());
    m_bar->ratioChanged(4); // 4:3 at 600 x 450: same size, still called
    EXPECT_EQ(m_calls, (std::vector<ResizeCall>{{600, 450, 4.0 / 3.0}}));
    m_bar->ratioChanged(3); // 9:16
    // 600 × 16 / 9 = 1066.67, kept as 1066; 0.5625 is 9/16.
    EXPECT_EQ(m_bar->areaHeight(), 1066);
    EXPECT_EQ(m_bar->heightField()->text(), QStringLiteral("1066"));
    EXPECT_EQ(m_calls.back(), (ResizeCall{600, 1066, 0.5625}));
    m_calls.clear();
    // Indexes 6 and -1 lie outside the six entries: neither calls back nor changes the selected
    // ratio.
    m_bar->ratioChanged(6);
    m_bar->ratioChanged(-1);
    EXPECT_TRUE(m_calls.empty());
    EXPECT_EQ(m_bar->selectedRatio(), ui::AspectRatio::r9_16);
    // Collects the entries' texts in popup order, the free entry's text first.
    QStringList titles;
    for (int i = 0; i < m_bar->ratioPopup()->count(); ++i)
        titles << m_bar->ratioPopup()->itemText(i);
    EXPECT_EQ(titles, (QStringList{QStringLiteral("自定义"), "21:9", "16:9", "9:16", "4:3", "1:1"}));
}

TEST_F(AreaControlBarFixture, EndingAnEditIsReportedLeavingDiscardsAndUpdatesRewriteBothFields)
{
    // Return and leaving a field both end the edit, each with its line on
    // standard output; only Return applies the typing.
    testing::internal::CaptureStdout();
    // Return on the width applies 640 and prints a line naming the width field; the height is then
    // typed without Return.
    type(m_bar->widthField(), "640");
    m_bar->heightField()->setText(QStringLiteral("999"));
    // Leaving the height field by Tab prints its own line and throws the typed 999 away, restoring
    // 450 without a call.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(m_bar->heightField(), &out);
    const std::string printed = testing::internal::GetCapturedStdout();
    // Each ended edit is printed as "textField: " followed by Qt's debug form of the QLineEdit
    // with its object name, ending the line.
    EXPECT_NE(printed.find("textField: QLineEdit("), std::string::npos) << printed;
    EXPECT_NE(printed.find("name=\"width\")\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("name=\"height\")\n"), std::string::npos) << printed;
    EXPECT_EQ(m_bar->heightField()->text(), QStringLiteral("450"));
    EXPECT_EQ(m_calls, (std::vector<ResizeCall>{{640, 450, std::nullopt}}));

    // The same size leaves an edit in progress alone; a new one rewrites
    // both fields, also the one whose side did not change.
    m_bar->heightField()->setText(QStringLiteral("12"));
    // Same size as shown, so the 12 being typed into the height field is left alone.
    m_bar->updateSize(640, 450);
    EXPECT_EQ(m_bar->heightField()->text(), QStringLiteral("12"));
    // Only the width changed, yet both fields are rewritten, so the half-typed 12 gives way to
    // 450.
    m_bar->updateSize(700, 450);
    EXPECT_EQ(m_bar->widthField()->text(), QStringLiteral("700"));
    EXPECT_EQ(m_bar->heightField()->text(), QStringLiteral("450"));
    EXPECT_EQ(m_calls.size(), 1u) << "updates never call back";
}

TEST_F(AreaControlBarFixture, DeviceButtonsFollowTheServicesAndTheirMenusChoose)
{
    // Each button carries its symbol's name in a dynamic "symbol" property; all three start in
    // their off form because the fake starts with nothing chosen or on.
    const auto symbol = [](QToolButton* b) { return b->property("symbol").toString(); };
    EXPECT_EQ(symbol(m_bar->cameraButton()), QStringLiteral("video.slash.fill"));
    EXPECT_EQ(symbol(m_bar->microphoneButton()), QStringLiteral("mic.slash.fill"));
    EXPECT_EQ(symbol(m_bar->systemAudioButton()), QStringLiteral("speaker.slash.fill"));

    // The caller owns the built menu; the unique_ptr deletes it, and reset replaces it with a
    // fresh build.
    std::unique_ptr<QMenu> cameras(m_bar->buildCameraMenu());
    QStringList titles;
    // Separators are skipped and a checked entry gets a trailing star, so the list shows the off
    // entry as the one checked.
    for (QAction* a : cameras->actions())
        if (!a->isSeparator())
            titles << a->text() + (a->isChecked() ? "*" : "");
    EXPECT_EQ(titles, (QStringList{project::localized(QStringLiteral("camera_disabled")) + "*", "Front", "Back"}));
    // Index 3 counts the separator at index 1: off entry, separator, Front, Back.
    cameras->actions().at(3)->trigger(); // "Back"
    EXPECT_EQ(m_devices.camera, (platform::CameraDevice{"/dev/video1", "Back"}));
    EXPECT_EQ(symbol(m_bar->cameraButton()), QStringLiteral("video.fill")) << "through CameraDidChange";
    // The tint the camera button takes while a camera is on.
    EXPECT_EQ(m_bar->cameraButton()->property("tint").value<QColor>(), QColor(0x58, 0xb6, 0x0f));
    // A rebuilt menu reads the services again, so the check has moved from the off entry to
    // "Back".
    cameras.reset(m_bar->buildCameraMenu());
    EXPECT_TRUE(cameras->actions().at(3)->isChecked());
    EXPECT_FALSE(cameras->actions().at(0)->isChecked());

    std::unique_ptr<QMenu> mics(m_bar->buildMicrophoneMenu());
    mics->actions().at(2)->trigger(); // "Desk"
    EXPECT_EQ(m_devices.microphone->id, QStringLiteral("mic-a"));
    // The fake posts nothing for microphones, so this symbol change comes from the bar itself
    // after done runs.
    EXPECT_EQ(symbol(m_bar->microphoneButton()), QStringLiteral("mic.fill")) << "after the choice";
    mics.reset(m_bar->buildMicrophoneMenu());
    // Entry 0 is the off entry: it selects nothing, which disables the microphone.
    mics->actions().at(0)->trigger();
    EXPECT_FALSE(m_devices.microphone);
    EXPECT_EQ(symbol(m_bar->microphoneButton()), QStringLiteral("mic.slash.fill"));

    // The click toggles the service once; the fake's kAudioDidChange brings the button to its on
    // symbol.
    m_bar->systemAudioButton()->click();
    EXPECT_EQ(m_devices.systemAudioToggles, 1);
    EXPECT_EQ(symbol(m_bar->systemAudioButton()), QStringLiteral("speaker.wave.3.fill"));
    // Each symbol name the buttons use must resolve to an image.
    for (const char* s : {"video.fill", "video.slash.fill", "mic.fill", "mic.slash.fill", "speaker.wave.3.fill",
                          "speaker.slash.fill"})
        EXPECT_TRUE(ui::hasSymbol(QString::fromLatin1(s))) << s;
}

// ---------------------------------------------------------------- the start path

namespace {

// Drives the real window manager and openAreaSelector, but swaps the selector's factory so its
// window gets the fake devices and a starter that records each configuration and holds its done in
// m_pending; the start stays unanswered until a test calls it.
class AreaStart : public ::testing::Test {
protected:
    void SetUp() override
    {
        DZ_REQUIRE_RIG(test::haveXServer() && QGuiApplication::platformName() == QLatin1String("xcb"), "X server");
        auto factories = ui::viewFactories(test::applicationEditorServices());
        factories.screenAreaSelector = [this](const QRectF& frame, double w, double h) {
            return new ui::ScreenAreaSelectorWindow(
                frame, w, h, m_devices.devices(),
                [this](const record::RecordingConfig& config, std::function<void(const base::VoidResult&)> done) {
                    m_configs.push_back(config);
                    m_pending = std::move(done);
                });
        };
        m_wm.setViewFactories(factories);
        // Counts routings instead of opening the start window, so tests can check how often the
        // flow fell back to it.
        m_wm.setStartWindowRouter([this] { ++m_routed; });
    }

    void TearDown() override
    {
        // The window manager is shared across tests, so the router and the default factories are
        // put back and every window is closed; the 50 ms pump with a never-true condition lets the
        // closes be processed.
        m_wm.setStartWindowRouter({});
        m_wm.setViewFactories(ui::viewFactories(test::applicationEditorServices()));
        for (const QString& id : m_wm.identifiers())
            m_wm.closeWindow(id);
        pumpUntil([] { return false; }, 50);
    }

    // Returns null if the strip did not open or is not an AreaControlBarWindow.
    ui::AreaControlBar* open()
    {
        ui::openAreaSelector();
        auto* panel = qobject_cast<ui::AreaControlBarWindow*>(m_wm.window(QString::fromLatin1(ids::kAreaSelectorPanel)));
        return panel ? panel->controlBar() : nullptr;
    }

    shell::WindowManager& m_wm = shell::WindowManager::shared();
    FakeDevices m_devices;
    std::vector<record::RecordingConfig> m_configs;
    std::function<void(const base::VoidResult&)> m_pending;
    int m_routed = 0;
};

} // namespace

TEST_F(AreaStart, TheBarOpensTheControlBarStartsAnAreaRequestAndLeavesAClickThroughOverlay)
{
    m_devices.camera = platform::CameraDevice{"/dev/video0", "Front"}; // flag off: still passed
    // Differs from the selected microphone, which stays empty, so the check below shows that the
    // recording microphone is the one used.
    m_devices.forRecording = record::AudioDevice{"mic-a", "Desk"};
    m_devices.systemAudio = true;
    ui::AreaControlBar* bar = open();
    ASSERT_NE(bar, nullptr);
    auto* overlay = m_wm.window(QString::fromLatin1(ids::kAreaSelection));
    ASSERT_NE(overlay, nullptr);
    const auto area = ui::selectedScreenArea();
    ASSERT_TRUE(area);
    EXPECT_EQ(area->size(), QSizeF(600, 450));

    // Pressing record hands one configuration to the held starter.
    bar->recordButton()->click();
    ASSERT_TRUE(pumpUntil([&] { return !m_configs.empty(); }));
    EXPECT_NE(m_wm.window(QString::fromLatin1(ids::kRecordingControlBar)), nullptr) << "opened before the start";
    const record::RecordingConfig& config = m_configs.front();
    EXPECT_EQ(config.streamType, project::StreamType::area);
    EXPECT_EQ(config.area, area);
    EXPECT_EQ(config.camera, m_devices.camera);
    EXPECT_EQ(config.microphone, m_devices.forRecording);
    EXPECT_TRUE(config.recordSystemAudio);
    EXPECT_NE(m_wm.window(QString::fromLatin1(ids::kAreaSelectorPanel)), nullptr) << "open until the engine answers";

    // Answering with success closes the strip; the overlay stays as the same window and lets mouse
    // events through, and nothing is routed.
    m_pending(base::VoidResult{});
    EXPECT_TRUE(pumpUntil([&] { return !m_wm.window(QString::fromLatin1(ids::kAreaSelectorPanel)); }));
    EXPECT_EQ(m_wm.window(QString::fromLatin1(ids::kAreaSelection)), overlay);
    EXPECT_TRUE(platform::WindowSystem::ignoresMouseEvents(overlay));
    EXPECT_EQ(m_routed, 0);

    // Escape during the recording still takes the overlay away and runs the
    // start routing; the recording and its control bar go on.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Escape is sent to the recording control bar, which is the key window once the recording
    // runs.
    QCoreApplication::sendEvent(m_wm.window(QString::fromLatin1(ids::kRecordingControlBar)), &escape);
    EXPECT_TRUE(pumpUntil([&] { return !m_wm.window(QString::fromLatin1(ids::kAreaSelection)); }));
    EXPECT_EQ(m_routed, 1);
    EXPECT_NE(m_wm.window(QString::fromLatin1(ids::kRecordingControlBar)), nullptr);
}

TEST_F(AreaStart, ARefusedStartClosesEverythingAndRunsTheStartRouting)
{
    ui::AreaControlBar* bar = open();
    ASSERT_NE(bar, nullptr);
    bar->recordButton()->click();
    ASSERT_TRUE(pumpUntil([&] { return !m_configs.empty(); }));
    // A failed start: every window the flow opened closes, including the recording control bar,
    // and the start window is routed to once.
    m_pending(base::fail("RecordEngine", static_cast<int>(record::RecordEngineError::streamFailed), "no stream"));
    EXPECT_TRUE(pumpUntil([&] { return m_wm.identifiers().isEmpty(); })) << m_wm.identifiers().join(',').toStdString();
    EXPECT_EQ(m_routed, 1);
}

TEST_F(AreaStart, CloseAndEscapeAbandonTheSelectionButARepeatedEscapeDoesNot)
{
    ui::AreaControlBar* bar = open();
    ASSERT_NE(bar, nullptr);
    // The close button abandons the selection: both the strip and the overlay close and routing
    // runs.
    bar->closeButton()->click();
    EXPECT_TRUE(pumpUntil([&] { return m_wm.identifiers().isEmpty(); }));
    EXPECT_EQ(m_routed, 1);

    // The bar from the first open belongs to a closed strip and is replaced here.
    bar = open();
    ASSERT_NE(bar, nullptr);
    // An open menu of the strip takes its Escape.
    QMenu* menu = bar->buildCameraMenu();
    // The menu is shown before it receives its Escape, so the key goes to the menu and not to the
    // strip.
    menu->popup(bar->mapToGlobal(QPoint(0, 40)));
    ASSERT_TRUE(pumpUntil([&] { return menu->isVisible(); }));
    QKeyEvent toMenu(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(menu, &toMenu);
    EXPECT_TRUE(pumpUntil([&] { return !menu->isVisible(); }));
    // The last argument marks the key as auto-repeated; such an Escape and a plain letter must
    // both leave the selection open.
    QKeyEvent repeated(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(), true);
    QCoreApplication::sendEvent(bar->widthField(), &repeated);
    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(bar->widthField(), &other);
    pumpUntil([] { return false; }, 100);
    // The overlay and the strip are the two windows still open, and routing has not run again.
    EXPECT_EQ(m_wm.identifiers().size(), 2) << "still open";
    EXPECT_EQ(m_routed, 1);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // A fresh, unrepeated Escape closes both and routes once more, bringing the count to 2.
    QCoreApplication::sendEvent(bar->widthField(), &escape);
    EXPECT_TRUE(pumpUntil([&] { return m_wm.identifiers().isEmpty(); }));
    EXPECT_EQ(m_routed, 2) << "once";
}

TEST_F(AreaStart, TypedSizesComeBackClampedToTheScreen)
{
    ui::AreaControlBar* bar = open();
    ASSERT_NE(bar, nullptr);
    const auto before = *ui::selectedScreenArea();
    const auto screen = *platform::Screens::shared().mainScreen();
    // 100000 is far wider than the screen; the width that comes back is clamped to the room from
    // the selection's left edge to the screen's right edge, and the field shows it.
    bar->widthField()->setText(QStringLiteral("100000"));
    emit bar->widthField()->returnPressed();
    // For example, on a 1920-wide screen with the selection starting at 660, the room is 1260.
    const double room = screen.frame.width() - before.x();
    EXPECT_EQ(ui::selectedScreenArea()->width(), room);
    EXPECT_EQ(bar->widthField()->text(), QString::number(static_cast<int64_t>(room)));
    EXPECT_EQ(ui::selectedScreenArea()->topLeft(), before.topLeft()) << "the origin stays";
}

TEST_F(AreaStart, TheCursorFollowsTheHitTestUntilTheRecordingStartsAndAgainAfterACancel)
{
    ASSERT_NE(open(), nullptr);
    auto* overlay = qobject_cast<ui::ScreenAreaSelectorWindow*>(m_wm.window(QString::fromLatin1(ids::kAreaSelection)));
    ASSERT_NE(overlay, nullptr);
    ui::ScreenAreaSelectorView* view = overlay->view();
    // The view keeps its selection with y counted upward from the bottom, so each point below is
    // flipped with height() - y into widget coordinates.
    const QRectF s = *view->selection();
    // Widget (y-down) points: inside, on the top handle, far outside.
    const QPointF inside(s.x() + 50, view->height() - s.y() - 50);
    // Middle of the top edge, 3 pixels above it, which the hit test counts as the top handle.
    const QPointF top(s.x() + s.width() / 2, view->height() - s.y() - s.height() - 3);
    const QPointF outside(5, 5);
    // Sends a move with no button held and reports the cursor shape the view then shows.
    const auto moveTo = [&](QPointF p) {
        QMouseEvent move(QEvent::MouseMove, p, view->mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view, &move);
        return view->cursor().shape();
    };
    EXPECT_EQ(moveTo(inside), Qt::OpenHandCursor);
    EXPECT_EQ(moveTo(top), Qt::SizeVerCursor);
    EXPECT_EQ(moveTo(outside), Qt::ArrowCursor);

    auto& centre = base::NotificationCenter::defaultCenter();
    // Once the recording has started the view stops changing the cursor, so it keeps the arrow
    // from the last move outside.
    centre.post(QString::fromLatin1(base::notifications::kRecordingStarted));
    EXPECT_FALSE(view->allowCursorChange());
    EXPECT_EQ(moveTo(inside), Qt::ArrowCursor) << "unchanged while recording";
    // A cancel allows cursor changes again.
    centre.post(QString::fromLatin1(base::notifications::kRecordingCanceled));
    EXPECT_EQ(moveTo(inside), Qt::OpenHandCursor);
    centre.post(QString::fromLatin1(base::notifications::kRecordingStarted));
    // Stop processing also allows cursor changes again.
    centre.post(QString::fromLatin1(base::notifications::kRecordingStopProcessing));
    EXPECT_TRUE(view->allowCursorChange());
}

TEST_F(AreaControlBarFixture, EveryControlFitsTheStripInEachLanguage)
{
    auto& languages = project::LanguageManager::shared();
    // Kept so that the shared language setting can be put back at the end.
    const project::AppLanguage before = languages.selectedLanguage();
    for (project::AppLanguage language :
         {project::AppLanguage::english, project::AppLanguage::chinese,
          project::AppLanguage::traditionalChinese}) {
        languages.setSelectedLanguage(language);
        // A new bar each round, built with no resize callback.
        ui::AreaControlBar bar(600, 450, {}, m_devices.devices()); // texts are looked up when it is built
        bar.show();
        // Drains events so the shown bar lays out its children before their geometries are read.
        test::drainEvents();
        QWidget* previous = nullptr;
        // Listed left to right; each must lie inside the bar and start right of the previous one's
        // right edge, so none overlap.
        for (QWidget* w : std::initializer_list<QWidget*>{bar.cameraButton(), bar.microphoneButton(),
                                                          bar.systemAudioButton(), bar.widthField(), bar.heightField(),
                                                          bar.ratioPopup(), bar.recordButton(), bar.closeButton()}) {
            EXPECT_TRUE(bar.rect().contains(w->geometry())) << w->objectName().toStdString();
            if (previous) {
                EXPECT_LT(previous->geometry().right(), w->geometry().left()) << w->objectName().toStdString();
            }
            previous = w;
        }
        // The record button is at least as wide as its size hint, so its title is not cut.
        EXPECT_GE(bar.recordButton()->width(), bar.recordButton()->sizeHint().width()) << "its title is whole";
        // At least 20 pixels between the ratio popup and the record button.
        EXPECT_GE(bar.recordButton()->geometry().left() - bar.ratioPopup()->geometry().right(), 20);
        // Screenshots are saved only when DADERUZ_SCREENSHOT_DIR is set, one file per language
        // number.
        if (const QString dir = qEnvironmentVariable("DADERUZ_SCREENSHOT_DIR"); !dir.isEmpty())
            bar.grab().save(dir + QStringLiteral("/areaControlBar-%1.png").arg(static_cast<int>(language)));
    }
    languages.setSelectedLanguage(before);
}

// Uses the real shared services, which store choices in UserDefaults and announce them; six stored
// keys are removed first so every setting starts unset.
TEST(AreaDevicesSettings, ChoicesAreStoredAndAnnounced)
{
    base::UserDefaults& defaults = base::UserDefaults::standard();
    for (const char* key : {"selectedCameraID", "isCameraEnabled", "selectedMicrophoneID", "micDeviceID",
                            "isMicrophoneEnabled", "isSystemAudioEnabled"})
        defaults.remove(QString::fromLatin1(key));
    int audio = 0, camera = 0;
    auto& centre = base::NotificationCenter::defaultCenter();
    // Observers delivered on the posting thread count announcements as they are posted.
    auto a = centre.addObserver(QString::fromLatin1(base::notifications::kAudioDidChange),
                                base::NotificationCenter::Delivery::PostingThread,
                                [&](const base::Notification&) { ++audio; });
    auto c = centre.addObserver(QString::fromLatin1(base::notifications::kCameraDidChange),
                                base::NotificationCenter::Delivery::PostingThread,
                                [&](const base::Notification&) { ++camera; });
    ui::AreaDevices devices = ui::AreaDevices::shared();

    // One toggle turns system audio on, stores true and announces once.
    devices.toggleSystemAudio();
    EXPECT_TRUE(devices.isSystemAudioEnabled());
    EXPECT_TRUE(defaults.boolValue(QStringLiteral("isSystemAudioEnabled")));
    EXPECT_EQ(audio, 1);

    bool done = false;
    // The test rig's sound server has the microphone source "mic".
    devices.selectMicrophone(record::AudioDevice{"mic", "mic"}, [&] { done = true; });
    // selectMicrophone answers asynchronously, so done is awaited.
    EXPECT_TRUE(pumpUntil([&] { return done; }));
    EXPECT_TRUE(devices.isMicrophoneEnabled());
    EXPECT_EQ(devices.selectedMicrophone()->id, QStringLiteral("mic"));
    // The choice is stored under micDeviceID.
    EXPECT_EQ(defaults.stringValue(QStringLiteral("micDeviceID")), QStringLiteral("mic"));
    // Announced; the manager may also announce the stored choices it read
    // when the sound server's device list arrived.
    EXPECT_GE(audio, 2);
    ASSERT_TRUE(devices.recordingMicrophone());
    EXPECT_EQ(devices.recordingMicrophone()->id, QStringLiteral("mic"));

    // Selecting and then deselecting announces once each; after deselection no camera ID is kept
    // among the stored settings.
    devices.selectCamera(platform::CameraDevice{"/dev/video0", "Front"});
    EXPECT_TRUE(devices.isCameraEnabled());
    EXPECT_EQ(devices.selectedCamera()->uniqueID, QStringLiteral("/dev/video0"));
    devices.selectCamera(std::nullopt);
    EXPECT_FALSE(devices.isCameraEnabled());
    EXPECT_FALSE(devices.selectedCamera());
    EXPECT_FALSE(defaults.containsPersistent(QStringLiteral("selectedCameraID")));
    EXPECT_EQ(camera, 2);
}
