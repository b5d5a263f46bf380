// The export button against the tests' account service, a real timeline
// model over a generated project, a scripted save dialog and a render
// request the test plays; and once against the real export renderer.
#include "account/AccountRig.h"
#include "render/ExportFixture.h"

#include "account/AccountProtocol.h"
#include "account/AuthViewModel.h"
#include "base/NotificationCenter.h"
#include "base/NotificationNames.h"
#include "project/LanguageManager.h"
#include "scene/Scene3D.h"
#include "shell/WindowIdentifiers.h"
#include "shell/WindowManager.h"
#include "support/EditorServicesForTests.h"
#include "ui/ViewFactories.h"
#include "ui/editor/EditorDocument.h"
#include "ui/editor/ExportButtonView.h"
#include "ui/editor/ExportRenderRequest.h"
#include "ui/editor/FileSavePanel.h"
#include "ui/editor/ResolutionModalView.h"
#include "ui/timeline/TimelineViewModel.h"

#include <QBoxLayout>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

using namespace daderuz;
using test::HttpResponse;
using test::pumpUntil;
using Label = ui::ExportButtonView::Label;
namespace fs = std::filesystem;

// The timeline's side as a double: keeps every request; the test plays its events.
struct RecordedRenders final : ui::ExportRenderRequest {
    // Keeps each request so the test can later call its started, progress, finished, and failed
    // callbacks itself.
    void render(const ui::ExportRequest& request) override { requests.push_back(request); }
    std::vector<ui::ExportRequest> requests;
};

// A save dialog whose user answers `answer` one turn after it opened.
struct ScriptedSaveDialog final : ui::SaveFileDialog {
    // Records the request and answers on the next event-loop turn with the answer captured at this
    // call; changing `answer` later does not affect an open that is still pending.
    void open(const Request& request, Completion done) override
    {
        opened.push_back(request);
        QTimer::singleShot(0, qApp, [done = std::move(done), file = answer] { done(file); });
    }
    std::vector<Request> opened;
    std::optional<fs::path> answer;
};

// The stored sign-in whose token matches the one the valid user-info reply uses in acceptToken.
project::StoredUserInfo signedIn()
{
    project::StoredUserInfo r;
    r.token = "export-token";
    r.uid = 7;
    return r;
}

// 7 March 2025 14:05:09 in local time.
std::chrono::system_clock::time_point fileNameTime()
{
    // tm_year counts from 1900 and tm_mon from 0; a tm_isdst of −1 lets mktime decide daylight
    // saving for that local time.
    std::tm local{};
    local.tm_year = 2025 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 7;
    local.tm_hour = 14;
    local.tm_min = 5;
    local.tm_sec = 9;
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

// Each test builds a scene, document, and timeline model over one shared generated project, and it
// shows the export button in its own window with injected services.
class ExportButton : public ::testing::Test {
protected:
    // The project is generated once for the suite from an ffmpeg test pattern and requires the
    // ffmpeg tool.
    static void SetUpTestSuite()
    {
        DZ_REQUIRE_RIG(test::run("ffmpeg -version >/dev/null 2>&1") == 0, "the ffmpeg command-line tool");
        s_project = std::make_unique<test::ExportProject>(test::ExportProject::make("export-button"));
        s_project->screen("testsrc2=s=320x200:r=30", 1);
    }
    static void TearDownTestSuite() { s_project.reset(); }

    void SetUp() override
    {
        // s_project is null when the suite setup did not get as far as making it, and every test
        // then skips.
        if (!s_project)
            GTEST_SKIP();
        // Label and dialog texts are compared in English, and the tests that switch language
        // switch it back.
        project::LanguageManager::shared().setSelectedLanguage(project::AppLanguage::english);
        // Each object refers to the one before it, so TearDown releases them in the reverse order.
        m_scene = std::make_unique<scene::Scene3D>(s_project->folder);
        m_document = std::make_unique<ui::EditorDocument>(*m_scene);
        m_timeline = std::make_unique<ui::timeline::TimelineViewModel>(QStringLiteral("button test"), s_project->folder,
                                                                      *m_document, 1.0, m_clock);
        m_authViewModel = std::make_unique<account::AuthViewModel>(*rig.auth);
        // Collects the message of each export-complete notice, delivered on the main thread.
        m_notice = base::NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(base::notifications::kShowExportCompleteNotification),
            base::NotificationCenter::Delivery::MainThread,
            [this](const base::Notification& n) { m_notices << n.userInfo.value(QStringLiteral("message")).toString(); });
        // Gives the window manager the factories it needs to create the login window after a
        // refused check.
        shell::WindowManager::shared().setViewFactories(ui::viewFactories(test::applicationEditorServices()));
        // Points the rig's production service at its local answers, so token checks never leave
        // the test.
        rig.production.useLocalService();
    }

    void TearDown() override
    {
        // The window goes first, taking the button and its dialog with it, before the timeline
        // they refer to.
        m_window.reset();
        shell::WindowManager::shared().closeWindow(QString::fromLatin1(shell::windows::kLogin));
        // Runs the deferred deletions before the models they might still touch are released.
        test::drainEvents();
        m_timeline.reset();
        m_document.reset();
        m_scene.reset();
    }

    // Starts from the shared services and replaces each part a test controls: auth, save dialog,
    // defaults, clock, the wall clock for file names, and the file-manager switch.
    ui::ExportButtonServices services()
    {
        ui::ExportButtonServices s = ui::ExportButtonServices::shared();
        s.authService = rig.auth.get();
        s.authViewModel = m_authViewModel.get();
        s.saveDialog = &m_saveDialog;
        s.defaults = rig.defaults.get();
        s.clock = &m_clock;
        s.wallClock = fileNameTime;
        // Read on every call, so a test can flip m_fileBrowserAvailable after the button has been
        // built.
        s.fileBrowserAvailable = [this] { return m_fileBrowserAvailable; };
        return s;
    }

    // The button for a recording of `recording` (3456 × 2234 unless told),
    // shown in a window of its own.
    ui::ExportButtonView* makeButton(ui::ExportRenderRequest& renders, QSizeF recording = QSizeF(3456, 2234))
    {
        m_window = std::make_unique<QWidget>();
        auto* box = new QVBoxLayout(m_window.get());
        // The aspect ratio is derived from the recording's size: 3456 / 2234 ≈ 1.547.
        auto* button = new ui::ExportButtonView(*m_timeline, renders, recording.width() / recording.height(), recording,
                                                services(), m_window.get());
        box->addWidget(button);
        m_window->resize(240, 60);
        m_window->show();
        // Lets the window be shown and laid out before the test clicks.
        test::drainEvents();
        return button;
    }

    // A valid token stores a sign-in and answers the user-info request with 200; an invalid one
    // answers 401.
    void acceptToken(bool valid)
    {
        if (valid) {
            rig.storeRecord(signedIn(), rig.production.origin());
            rig.production.setAnswer(account::userInfoPath, HttpResponse::json(200, test::userReply("export-token")));
        } else {
            rig.production.setAnswer(account::userInfoPath, HttpResponse::json(401, R"({"code":401})"));
        }
    }

    // Clicks, waits for the token check; the dialog when one opened.
    ui::ResolutionModalView* clickAndCheck(ui::ExportButtonView* button)
    {
        button->click();
        // Waits up to 15000 for the token check to end; the result is null when no dialog opened.
        EXPECT_TRUE(pumpUntil([&] { return !button->isLoading(); }, 15000));
        test::drainEvents();
        return button->resolutionModal();
    }

    // The dialog's export button pressed and the scripted file chosen.
    void exportTo(ui::ExportButtonView* button, const std::optional<fs::path>& file)
    {
        // Set before the click because the scripted dialog copies its answer when it opens.
        m_saveDialog.answer = file;
        const size_t before = m_saveDialog.opened.size();
        button->resolutionModal()->exportButton()->click();
        // The dialog's export click must open the save dialog immediately, exactly once.
        ASSERT_EQ(m_saveDialog.opened.size(), before + 1);
        // Delivers the scripted answer, which arrives one turn later.
        test::drainEvents();
    }

    static void shoot(QWidget* widget, const QString& name)
    {
        // No screenshot is taken when shotPath returns an empty path.
        if (const QString shot = test::shotPath(QStringLiteral("exportdialog-%1.png").arg(name)); !shot.isEmpty())
            widget->grab().save(shot);
    }

    static inline std::unique_ptr<test::ExportProject> s_project;
    test::AccountRig rig;
    // The start value that exportStartTime later reports as 5.0; tests move it with advance().
    base::ManualClock m_clock{5'000'000'000};
    std::unique_ptr<scene::Scene3D> m_scene;
    std::unique_ptr<ui::EditorDocument> m_document;
    std::unique_ptr<ui::timeline::TimelineViewModel> m_timeline;
    std::unique_ptr<account::AuthViewModel> m_authViewModel;
    ScriptedSaveDialog m_saveDialog;
    base::NotificationCenter::Token m_notice;
    QStringList m_notices;
    std::unique_ptr<QWidget> m_window;
    bool m_fileBrowserAvailable = true;
};

// The label before a click follows the view model's verdict, and the label during the check
// follows it too, but whether a dialog or the login window opens depends only on the server's
// answer to that click's check.
TEST_F(ExportButton, TheLabelFollowsTheSignedInVerdictAndTheClickDoesNot)
{
    RecordedRenders renders;
    ui::ExportButtonView* button = makeButton(renders);
    // shownValid is the verdict shown before the click and tokenValid is the server's answer; a
    // dialog opens exactly when the server accepts.
    const struct {
        bool shownValid, tokenValid;
        Label during;
        const char* duringText;
        bool opensDialog;
        const char* shot;
    } cases[] = {
        {true, true, Label::verifying, "Verifying...", true, "button-verifying"},
        {false, true, Label::loginToExport, "Login to export video", true, nullptr},
        {true, false, Label::verifying, "Verifying...", false, nullptr},
        {false, false, Label::loginToExport, "Login to export video", false, nullptr},
    };
    for (const auto& c : cases) {
        const std::string name = std::string(c.duringText) + (c.tokenValid ? " valid" : " refused");
        // Sets the shown verdict independently of the server's answer.
        m_authViewModel->setValid(c.shownValid);
        acceptToken(c.tokenValid);
        test::drainEvents();
        EXPECT_EQ(button->label(), c.shownValid ? Label::exportVideo : Label::loginToExport) << name;
        shoot(button, QString::fromLatin1(c.shownValid ? "button-export" : "button-login"));
        // Playback is started so the test can check that it is paused only when the dialog opens.
        m_timeline->play();
        // Set to the opposite of the server's answer, so the later isValid check proves that the
        // check wrote its result.
        rig.auth->setValid(!c.tokenValid);

        button->click();
        EXPECT_TRUE(button->isLoading()) << name;
        EXPECT_FALSE(button->isEnabled()) << name;
        EXPECT_EQ(button->label(), c.during) << name;
        EXPECT_EQ(button->text(), QString::fromLatin1(c.duringText)) << name;
        if (c.shot)
            shoot(button, QString::fromLatin1(c.shot));
        // A second click during the check must not start another request, so exactly one is
        // counted per case.
        button->click(); // ignored while the check runs
        ASSERT_TRUE(pumpUntil([&] { return !button->isLoading(); }, 15000)) << name;
        test::drainEvents();

        EXPECT_TRUE(button->isEnabled()) << name;
        EXPECT_EQ(rig.auth->isValid(), c.tokenValid) << "the answer is recorded: " << name;
        EXPECT_EQ(rig.production.requests(account::userInfoPath).size(), 1u) << "one check per click: " << name;
        rig.production.clearRequests();
        EXPECT_EQ(button->resolutionModal() != nullptr, c.opensDialog) << name;
        // Without a dialog the timeline keeps playing; with one it is paused.
        EXPECT_EQ(m_timeline->isPlaying(), !c.opensDialog) << "paused with the dialog only: " << name;
        const bool loginShown = shell::WindowManager::shared().window(QString::fromLatin1(shell::windows::kLogin));
        EXPECT_EQ(loginShown, !c.opensDialog) << name;
        if (button->resolutionModal())
            button->resolutionModal()->close();
        shell::WindowManager::shared().closeWindow(QString::fromLatin1(shell::windows::kLogin));
        m_timeline->pause();
        test::drainEvents();
    }
    m_authViewModel->setValid(false);
    EXPECT_EQ(button->text(), QStringLiteral("Login to export video"));
    // A change of interface language relabels the button at once.
    project::LanguageManager::shared().setSelectedLanguage(project::AppLanguage::chinese);
    EXPECT_EQ(button->text(), QStringLiteral("登录后导出视频"));
}

// One export from the file choice to its end: preparing, rendering with a one-second elapsed timer
// and progress, and then a delayed notice of the total time.
TEST_F(ExportButton, AnExportRunsFromTheFileChoiceToTheNoticeOfItsTotalTime)
{
    RecordedRenders renders;
    ui::ExportButtonView* button = makeButton(renders);
    acceptToken(true);
    ASSERT_TRUE(clickAndCheck(button));

    // Cancelling the file dialog changes nothing.
    exportTo(button, std::nullopt);
    EXPECT_TRUE(renders.requests.empty());
    EXPECT_FALSE(button->state().preparing());
    const ui::SaveFileDialog::Request& asked = m_saveDialog.opened.back();
    // The default name is recording_ followed by the fixed wall-clock time as
    // year-month-day_hour-minute-second, with .mp4.
    EXPECT_EQ(asked.defaultName, QStringLiteral("recording_2025-03-07_14-05-09.mp4"));
    EXPECT_EQ(asked.title, QStringLiteral("Export Video"));

    const fs::path movie = fs::path(test::freshHome().toStdString()) / "take.mp4";
    exportTo(button, movie);
    ASSERT_EQ(renders.requests.size(), 1u);
    const ui::ExportRequest& request = renders.requests[0];
    EXPECT_EQ(request.settings.destination(), movie);
    // The dialog's first choice gives 1080 high: 1080 × 3456 / 2234 = 1670.76, floored to the even
    // 1670.
    EXPECT_EQ(request.settings.width(), 1670) << "1670.76 cut to even";
    EXPECT_EQ(request.settings.height(), 1080);
    EXPECT_EQ(request.settings.frameRate(), 60);
    EXPECT_EQ(request.settings.quality(), 0.7);

    ui::ResolutionModalView* dialog = button->resolutionModal();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(button->state().preparing());
    EXPECT_TRUE(dialog->preparingLine()->isVisible());
    EXPECT_FALSE(button->state().isRendering());
    // One export at a time: its export button waits for this one's end;
    // the options and the cancel stay free.
    EXPECT_FALSE(dialog->exportButton()->isEnabled());
    EXPECT_TRUE(dialog->cancelButton()->isEnabled());
    for (auto* chip : dialog->resolutionChips() + dialog->frameRateChips() + dialog->qualityChips())
        EXPECT_TRUE(chip->isEnabled());
    // The elapsed timer runs only while rendering, not while preparing.
    EXPECT_FALSE(button->timer().isActive());
    shoot(dialog, QStringLiteral("preparing-flow"));

    std::vector<bool> renderingSeen;
    QObject watching; // ends the connection before the list goes
    QObject::connect(button, &ui::ExportButtonView::isRenderingChanged, &watching,
                     [&](bool r) { renderingSeen.push_back(r); });
    // started() moves the state from preparing to rendering, takes the start time from the manual
    // clock, and starts a 1000 ms timer.
    request.started();
    EXPECT_TRUE(button->state().isRendering());
    EXPECT_FALSE(button->state().preparing());
    EXPECT_EQ(button->state().exportStartTime(), 5.0);
    EXPECT_EQ(button->state().elapsedTime(), 0);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_FALSE(dialog->exportButton()->isEnabled());
    EXPECT_TRUE(button->timer().isActive());
    EXPECT_EQ(button->timer().interval(), 1000);

    // 75.4 s later, a tick shows 75 whole seconds as 01:15, and progress 0.42 shows as 42%.
    m_clock.advance(75.4);
    button->tick();
    request.progress(0.42);
    EXPECT_EQ(dialog->elapsedLine()->text(), QStringLiteral("01:15"));
    EXPECT_EQ(dialog->progressLine()->text(), QStringLiteral("Exporting - 42%"));

    // It ends 59.9 s after it began.
    m_clock.advance(59.9 - 75.4);
    request.finished();
    EXPECT_FALSE(button->state().isRendering());
    // Finishing clears the rendering flag, the start time, and the timer, and keeps the total
    // time.
    EXPECT_FALSE(button->state().exportStartTime());
    EXPECT_FALSE(button->timer().isActive());
    ASSERT_TRUE(button->totalExportTime());
    EXPECT_NEAR(*button->totalExportTime(), 59.9, 1e-6);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(renderingSeen, (std::vector<bool>{true, false}));
    // The notice waits for a 500 ms timer, so none has arrived when finished() returns.
    EXPECT_TRUE(m_notices.isEmpty()) << "the notice waits half a second";
    EXPECT_TRUE(button->noticeTimer().isActive());
    EXPECT_EQ(button->noticeTimer().interval(), 500);
    ASSERT_TRUE(pumpUntil([&] { return !m_notices.isEmpty(); }));
    // Pumps a further 700 ms to show that the notice is not posted twice.
    test::pumpUntil([] { return false; }, 700);
    // The total of 59.9 s is shown as whole seconds, 00:59; the notice text is not the English one
    // even though English is selected.
    EXPECT_EQ(m_notices, QStringList{QStringLiteral("导出完成，总耗时: 00:59")}) << "once";
    EXPECT_TRUE(dialog->isVisible()) << "the dialog stays until the user closes it";
    EXPECT_FALSE(dialog->progressSection()->isVisible());
    EXPECT_TRUE(dialog->exportButton()->isEnabled()) << "the next export may start";
}

// Each resolution chip sets the height and the width follows the recording's ratio floored to
// even; the frame-rate and quality chips map to fixed values.
TEST_F(ExportButton, TheSizeHandedOnFollowsTheChosenResolution)
{
    RecordedRenders renders;
    ui::ExportButtonView* button = makeButton(renders);
    acceptToken(true);
    ASSERT_TRUE(clickAndCheck(button));
    // For example, 720 × 3456 / 2234 = 1113.84, floored to the even 1112; the last chip keeps the
    // recording's own 3456 × 2234.
    const struct {
        int chip; // of the resolution row
        int rateChip, qualityChip;
        int width, height; // the movie's: even, in the recording's aspect ratio
        int frameRate;
        double quality;
    } cases[] = {
        {0, 0, 0, 1112, 720, 15, 0.3},    // 1113.84 × 720
        {1, 1, 2, 1670, 1080, 30, 1.0},   // 1670.76 × 1080
        {2, 2, 1, 2226, 1440, 60, 0.7},   // 2227.68 × 1440
        {3, 2, 1, 3456, 2234, 60, 0.7},
    };
    ui::ResolutionModalView* dialog = button->resolutionModal();
    for (const auto& c : cases) {
        dialog->resolutionChips()[c.chip]->click();
        dialog->frameRateChips()[c.rateChip]->click();
        dialog->qualityChips()[c.qualityChip]->click();
        // Every case writes to the same path, because only the settings are compared.
        exportTo(button, fs::path("/tmp/x.mp4"));
        ASSERT_FALSE(renders.requests.empty());
        const ui::ExportRequest& r = renders.requests.back();
        EXPECT_EQ(r.settings.width(), c.width) << c.chip;
        EXPECT_EQ(r.settings.height(), c.height) << c.chip;
        EXPECT_EQ(r.settings.frameRate(), c.frameRate) << c.chip;
        EXPECT_EQ(r.settings.quality(), c.quality) << c.chip;
        r.finished(); // one export at a time: this one ends before the next
    }
}

// One export at a time: from the choice of its file until it ends, the
// dialog's export button is disabled and no second export starts; the
// first keeps its progress and its end.
TEST_F(ExportButton, ASecondExportWaitsUntilTheFirstEnded)
{
    RecordedRenders renders;
    ui::ExportButtonView* button = makeButton(renders);
    acceptToken(true);
    ui::ResolutionModalView* dialog = clickAndCheck(button);
    ASSERT_TRUE(dialog);
    exportTo(button, fs::path("/tmp/first.mp4"));
    ASSERT_EQ(renders.requests.size(), 1u);

    // The phases build on each other: each enter() acts on top of the phases before it, ending in
    // rendering at 30%.
    const struct {
        const char* phase;
        std::function<void()> enter;
    } phases[] = {
        {"preparing", [] {}},
        {"rendering", [&] { renders.requests[0].started(); }},
        {"rendering with progress", [&] { renders.requests[0].progress(0.3); }},
    };
    for (const auto& p : phases) {
        SCOPED_TRACE(p.phase);
        p.enter();
        EXPECT_FALSE(dialog->exportButton()->isEnabled());
        m_saveDialog.answer = fs::path("/tmp/second.mp4");
        // The click on a disabled button must neither open a save dialog nor start a render.
        dialog->exportButton()->click();
        test::drainEvents();
        EXPECT_EQ(m_saveDialog.opened.size(), 1u) << "no second file is asked for";
        EXPECT_EQ(renders.requests.size(), 1u) << "no second export starts";
    }
    EXPECT_EQ(dialog->progressLine()->text(), QStringLiteral("Exporting - 30%")) << "the first one is shown";
    // Only the first export's end frees the dialog for the next one.
    renders.requests[0].finished();
    EXPECT_FALSE(button->state().isRendering());
    EXPECT_TRUE(button->noticeTimer().isActive()) << "the first one's end is announced";
    EXPECT_TRUE(dialog->exportButton()->isEnabled());
    exportTo(button, fs::path("/tmp/second.mp4"));
    // The second export takes its own destination.
    ASSERT_EQ(renders.requests.size(), 2u) << "after the end, the next export starts";
    EXPECT_EQ(renders.requests[1].settings.destination(), fs::path("/tmp/second.mp4"));
}

// A dialog opened again after a failed export shows the options, not the
// old failure.
TEST_F(ExportButton, ADialogOpenedAgainAfterAFailureStartsClean)
{
    // A failure shown in a dialog is not carried into the next dialog the button opens.
    RecordedRenders renders;
    ui::ExportButtonView* button = makeButton(renders);
    acceptToken(true);
    QPointer<ui::ResolutionModalView> first = clickAndCheck(button);
    ASSERT_TRUE(first);
    exportTo(button, fs::path("/tmp/a.mp4"));
    ASSERT_EQ(renders.requests.size(), 1u);
    // The failure comes before started(), while the export is still preparing.
    renders.requests[0].failed(QStringLiteral("Cannot create /tmp/a.mp4: Permission denied"));
    EXPECT_TRUE(first->failureLine()->isVisible());
    first->close();
    // The close deletes the dialog later, so the test waits for the QPointer to become null.
    ASSERT_TRUE(pumpUntil([&] { return first.isNull(); }));

    ui::ResolutionModalView* again = clickAndCheck(button);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->failureLine()->isVisible());
    // The state's failure reason is also cleared when the dialog opens again.
    EXPECT_TRUE(button->state().failureReason().isEmpty());
    EXPECT_TRUE(again->exportButton()->isEnabled());
}

// A failure frees the button and shows its reason, in the dialog when it is open and in a message
// when it is closed; it posts no completion notice, and later callbacks are ignored.
TEST_F(ExportButton, AFailedExportFreesTheButtonShowsItsReasonAndAnnouncesNothing)
{
    RecordedRenders renders;
    ui::ExportButtonView* button = makeButton(renders);
    acceptToken(true);
    ASSERT_TRUE(clickAndCheck(button));

    // Before it began.
    exportTo(button, fs::path("/tmp/a.mp4"));
    ASSERT_EQ(renders.requests.size(), 1u);
    // A failure before started() clears preparing and shows the reason after a fixed prefix.
    renders.requests[0].failed(QStringLiteral("The screen movie does not exist"));
    ui::ResolutionModalView* dialog = button->resolutionModal();
    EXPECT_FALSE(button->state().preparing());
    EXPECT_FALSE(dialog->preparingLine()->isVisible());
    EXPECT_TRUE(dialog->failureLine()->isVisible());
    EXPECT_EQ(dialog->failureLine()->text(), QStringLiteral("The export failed: The screen movie does not exist"));
    shoot(dialog, QStringLiteral("failed"));

    // After it began, with the dialog closed meanwhile: a message tells,
    // also when the export fails before the closed dialog is deleted.
    exportTo(button, fs::path("/tmp/b.mp4"));
    EXPECT_FALSE(dialog->failureLine()->isVisible()) << "a new export clears the old reason";
    ASSERT_EQ(renders.requests.size(), 2u);
    renders.requests[1].started();
    EXPECT_TRUE(button->timer().isActive());
    // Watches the dialog so the test can see that it still exists after close() while the button
    // has already let go of it.
    QPointer<ui::ResolutionModalView> closing(dialog);
    dialog->close();
    ASSERT_TRUE(closing) << "deleted later";
    EXPECT_EQ(button->resolutionModal(), nullptr) << "closed";
    renders.requests[1].failed(QStringLiteral("No space left on device"));
    EXPECT_FALSE(button->state().isRendering());
    EXPECT_FALSE(button->state().exportStartTime());
    EXPECT_FALSE(button->timer().isActive());
    EXPECT_TRUE(button->isEnabled());
    // The message is a child of the button's window, found by its object name.
    auto* message = m_window->findChild<QMessageBox*>(QStringLiteral("exportFailedMessage"));
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->isVisible());
    EXPECT_TRUE(message->text().contains(QStringLiteral("No space left on device")));
    message->close();

    // Waits out the 500 ms notice delay with margin, so a missing notice really means none was
    // posted.
    test::pumpUntil([] { return false; }, 700);
    EXPECT_TRUE(m_notices.isEmpty());
    EXPECT_FALSE(button->noticeTimer().isActive());
    // Late words of a failed export change nothing.
    renders.requests[1].finished();
    EXPECT_FALSE(button->noticeTimer().isActive());

    // The button works again.
    EXPECT_TRUE(clickAndCheck(button));
}

// The user learns where a finished movie is: the dialog says it while it is
// open (in the interface language, until the next export is asked for);
// with the dialog closed, a message says it where no file manager can show
// the movie, and nothing else speaks where one can.
TEST_F(ExportButton, AFinishedExportSaysWhereItsMovieIsWhereNoFileManagerShowsIt)
{
    // The location of a finished movie is shown as plain text in an open dialog, whatever the
    // file-manager setting; with the dialog closed, a message appears only when no file manager is
    // available.
    RecordedRenders renders;
    ui::ExportButtonView* button = makeButton(renders);
    acceptToken(true);
    ui::ResolutionModalView* dialog = clickAndCheck(button);
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(dialog->finishedLine()->isVisible());
    const auto finishedMessage = [this] {
        return m_window->findChild<QMessageBox*>(QStringLiteral("exportFinishedMessage"));
    };

    // The angle brackets must show literally, which is why the plain-text format is checked.
    const fs::path movie = "/home/u/Videos/<b>take</b> one.mp4"; // markup stays text
    // Runs once without a file manager and once with one; with the dialog open, both runs must
    // behave the same.
    for (const bool fileBrowser : {false, true}) {
        SCOPED_TRACE(fileBrowser ? "a file manager shows it" : "no file manager");
        m_fileBrowserAvailable = fileBrowser;
        exportTo(button, movie);
        ASSERT_EQ(renders.requests.size(), 1u);
        renders.requests.back().started();
        renders.requests.back().finished();
        EXPECT_TRUE(dialog->finishedLine()->isVisible());
        EXPECT_EQ(dialog->finishedLine()->text(),
                  QStringLiteral("Export finished. The movie is at: /home/u/Videos/<b>take</b> one.mp4"));
        EXPECT_EQ(dialog->finishedLine()->textFormat(), Qt::PlainText);
        EXPECT_FALSE(finishedMessage()) << "the open dialog says it";
        // A change of language rewrites the finished line for the same movie.
        project::LanguageManager::shared().setSelectedLanguage(project::AppLanguage::chinese);
        EXPECT_EQ(dialog->finishedLine()->text(), QStringLiteral("导出完成，影片保存在：/home/u/Videos/<b>take</b> one.mp4"));
        project::LanguageManager::shared().setSelectedLanguage(project::AppLanguage::english);
        test::drainEvents(); // laid out anew for the longer line
        shoot(dialog, QStringLiteral("finished"));
        // Cleared so the size and index checks hold on the next run of the loop.
        renders.requests.clear();
    }

    // The next export asked for: the old movie's line goes.
    exportTo(button, fs::path("/tmp/next.mp4"));
    // Choosing the next file hides the previous movie's line straight away.
    EXPECT_FALSE(dialog->finishedLine()->isVisible());
    ASSERT_EQ(renders.requests.size(), 1u);
    renders.requests[0].started();

    // It ends with the dialog closed.
    QPointer<ui::ResolutionModalView> closing(dialog);
    dialog->close();
    ASSERT_TRUE(pumpUntil([&] { return closing.isNull(); }));
    // Set after the dialog has gone, and read when finished() runs.
    m_fileBrowserAvailable = false;
    renders.requests[0].finished();
    QMessageBox* message = finishedMessage();
    ASSERT_TRUE(message) << "no file manager shows it: a message says where it is";
    EXPECT_TRUE(message->isVisible());
    // The message names the movie as plain text.
    EXPECT_EQ(message->text(), QStringLiteral("Export finished. The movie is at: /tmp/next.mp4"));
    EXPECT_EQ(message->textFormat(), Qt::PlainText);
    message->close();
    ASSERT_TRUE(pumpUntil([&] { return !finishedMessage(); }));

    // Where a file manager shows it, nothing else speaks.
    m_fileBrowserAvailable = true;
    QPointer<ui::ResolutionModalView> again = clickAndCheck(button);
    ASSERT_TRUE(again);
    exportTo(button, fs::path("/tmp/third.mp4"));
    ASSERT_EQ(renders.requests.size(), 2u);
    renders.requests[1].started();
    again->close();
    ASSERT_TRUE(pumpUntil([&] { return again.isNull(); }));
    renders.requests[1].finished();
    test::drainEvents();
    // With a file manager available and the dialog closed, no message is shown.
    EXPECT_FALSE(finishedMessage());

    // A dialog opened anew starts without the old movie's line.
    ui::ResolutionModalView* fresh = clickAndCheck(button);
    ASSERT_TRUE(fresh);
    // A new dialog does not carry the old movie's line.
    EXPECT_FALSE(fresh->finishedLine()->isVisible());
}

// An export that outlives the button's window must neither touch the deleted widgets nor post a
// notice.
TEST_F(ExportButton, AnExportOutlivingTheButtonReachesNothing)
{
    RecordedRenders renders;
    ui::ExportButtonView* button = makeButton(renders);
    acceptToken(true);
    QPointer<ui::ResolutionModalView> dialog = clickAndCheck(button);
    ASSERT_TRUE(dialog);
    exportTo(button, fs::path("/tmp/c.mp4"));
    ASSERT_EQ(renders.requests.size(), 1u);
    renders.requests[0].started();
    // Destroying the window deletes the button and its dialog while the render is still running.
    m_window.reset();
    EXPECT_TRUE(dialog.isNull()) << "the dialog goes with the button";
    renders.requests[0].progress(0.5);
    renders.requests[0].finished();
    // Allows time for any delayed notice before checking that none came.
    test::pumpUntil([] { return false; }, 700);
    EXPECT_TRUE(m_notices.isEmpty());
}

// Settings that make no movie (here: a recording without a size) are refused
// where they are made: nothing is asked of the renderer, the dialog shows why
// and the button can be used again.
TEST_F(ExportButton, SettingsThatMakeNoMovieAreRefusedBeforeAnyExport)
{
    // A recording of 0 × 0 gives settings that are rejected before the renderer is called, with a
    // reason in the state, and the button is enabled again.
    RecordedRenders renders;
    ui::ExportButtonView* button = makeButton(renders, QSizeF(0, 0));
    acceptToken(true);
    ASSERT_TRUE(clickAndCheck(button));
    exportTo(button, fs::path("/tmp/x.mp4"));
    EXPECT_TRUE(renders.requests.empty());
    EXPECT_FALSE(button->state().preparing());
    EXPECT_FALSE(button->state().isRendering());
    EXPECT_TRUE(button->state().failureReason().contains(QStringLiteral("too small or too large")))
        << button->state().failureReason().toStdString();
    EXPECT_TRUE(button->isEnabled());
}

// What the timeline does with a request, over the real renderer: an export
// copy of the editor's scene, its start callback, its progress and its end.
class RendererRequests final : public ui::ExportRenderRequest {
public:
    // Keeps a reference to the editor's scene, so the scene must outlive this object.
    RendererRequests(scene::Scene3D& scene, fs::path folder) : m_scene(scene), m_folder(std::move(folder)) {}

    // Renders a snapshot copy of the scene, so edits made during an export do not reach it;
    // creation errors are reported one turn later, after render() has returned.
    void render(const ui::ExportRequest& request) override
    {
        auto copy = std::make_unique<scene::Scene3D>(m_scene.snapshot(), m_scene.videoConfig(), m_folder);
        auto made = render::Renderer::create(std::move(copy), request.settings);
        if (!made) {
            QTimer::singleShot(0, qApp, [failed = request.failed, why = made.error().message] {
                failed(QString::fromStdString(why));
            });
            return;
        }
        auto renderer = *made;
        const QString id = QString::fromStdString(renderer->identifier());
        // Forwards only the progress notifications whose identifier is this renderer's; each
        // render replaces the stored token.
        m_progress = base::NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(base::notifications::kVideoProcessingProgress),
            base::NotificationCenter::Delivery::MainThread, [id, progress = request.progress](const base::Notification& n) {
                if (n.userInfo.value(QString::fromLatin1(base::notifications::kIdentifierKey)).toString() == id)
                    progress(n.userInfo.value(QStringLiteral("progress")).toDouble());
            });
        // Maps the renderer's outcome to finished() or to failed() with its message.
        renderer->setFinished([request](const base::VoidResult& outcome) {
            if (outcome)
                request.finished();
            else
                request.failed(QString::fromStdString(outcome.error().message));
        });
        (void)renderer->startProcessing(request.started);
    }

private:
    // The live scene that every snapshot is taken from.
    scene::Scene3D& m_scene;
    // The project folder handed to each scene copy.
    fs::path m_folder;
    // Holds the observer for the current render's progress.
    base::NotificationCenter::Token m_progress;
};

// With the real renderer: a disk that fills mid-encode fails after starting and leaves no file, a
// completed movie has the expected size and posts a notice, a missing folder is reported by the
// chosen path, and a missing screen movie fails before starting.
TEST_F(ExportButton, WithTheRealRendererAMissingMovieOrAFullDiskEndInAFailureAndAMovieInANotice)
{
    const fs::path folder = test::makeTempFolder("button-real");
    fs::create_directories(folder);
    RendererRequests renders(*m_scene, s_project->folder);
    const auto& config = *m_scene->videoConfig();
    // The size comes from the project's config, 320 × 200, so the width follows from a ratio of
    // 1.6.
    ui::ExportButtonView* button = makeButton(renders, QSizeF(config.inputWidth(), config.inputHeight()));
    acceptToken(true);
    ASSERT_TRUE(clickAndCheck(button));
    // 720p at 30 fps is stored in the rig's defaults before any export in this test starts.
    ui::storeOption(ui::ResolutionOption::p720, *rig.defaults);
    ui::storeOption(ui::FrameRateOption::fps30, *rig.defaults);

    // A full disk: a tiny file system that takes the start of the movie only.
    const fs::path small = folder / "small";
    fs::create_directories(small);
    // Mounting a 96k tmpfs needs root; without it the full-disk case is skipped, except in CI,
    // where that counts as a failure.
    if (test::run("mount -t tmpfs -o size=96k daderuz-full '" + small.string() + "' 2>/dev/null") == 0) {
        // Unmounts lazily when the scope ends, including when an assertion returns early.
        struct Unmount {
            fs::path at;
            ~Unmount() { test::run("umount -l '" + at.string() + "'"); }
        } unmount{small};
        std::vector<bool> rendering;
        QObject watching; // ends the connection before the list goes
        QObject::connect(button, &ui::ExportButtonView::isRenderingChanged, &watching,
                         [&](bool r) { rendering.push_back(r); });
        exportTo(button, small / "full.mp4");
        ASSERT_TRUE(pumpUntil([&] { return !button->state().preparing() && !button->state().isRendering(); }, 120000));
        // Rendering was reported on and then off, so the failure came after encoding had begun.
        EXPECT_EQ(rendering, (std::vector<bool>{true, false})) << "it failed while encoding";
        EXPECT_FALSE(button->state().failureReason().isEmpty());
        // No file, partial or whole, is left at the chosen path.
        EXPECT_FALSE(fs::exists(small / "full.mp4"));
    } else if (test::inCi()) {
        ADD_FAILURE() << "mount -t tmpfs (root) is needed for the full-disk case";
    }

    // A movie that is done.
    const fs::path movie = folder / "done.mp4";
    exportTo(button, movie);
    ASSERT_TRUE(pumpUntil([&] { return !m_notices.isEmpty(); }, 120000));
    EXPECT_TRUE(button->state().failureReason().isEmpty());
    // The notice shows a total under ten seconds, 00:0 followed by one digit.
    EXPECT_TRUE(m_notices.value(0).startsWith(QStringLiteral("导出完成，总耗时: 00:0")));
    ASSERT_TRUE(button->resolutionModal());
    EXPECT_TRUE(button->resolutionModal()->finishedLine()->isVisible());
    EXPECT_TRUE(button->resolutionModal()->finishedLine()->text().endsWith(QString::fromStdString(movie.string())));
    const auto probe = test::probe(movie, "-show_streams");
    ASSERT_FALSE(probe["streams"].empty());
    EXPECT_EQ(probe["streams"][0]["height"], 720);
    // 720 × 320 / 200 = 1152, which is already even.
    EXPECT_EQ(probe["streams"][0]["width"], 1152) << "320 × 200 at 720 high, even";

    // A folder that does not exist: the reason names the file the user chose,
    // not the hidden one the export writes first.
    const fs::path nowhere = folder / "no such folder" / "gone.mp4";
    exportTo(button, nowhere);
    ASSERT_TRUE(pumpUntil([&] { return !button->state().preparing() && !button->state().isRendering(); }, 30000));
    EXPECT_TRUE(button->state().failureReason().contains(QString::fromStdString(nowhere.string())))
        << button->state().failureReason().toStdString();
    // The reason must not mention the .partial file the export writes to first.
    EXPECT_FALSE(button->state().failureReason().contains(QStringLiteral(".partial")))
        << button->state().failureReason().toStdString();
    ASSERT_TRUE(button->resolutionModal());
    EXPECT_TRUE(button->resolutionModal()->failureLine()->text().contains(QString::fromStdString(nowhere.string())));

    // The screen movie gone: the export cannot start.
    const fs::path screen = s_project->folder / "recorded_output.mp4";
    // The screen movie is moved away and put back right after the wait, so the shared project is
    // whole again for later tests.
    fs::rename(screen, folder / "kept.mp4");
    exportTo(button, folder / "never.mp4");
    ASSERT_TRUE(pumpUntil([&] { return !button->state().preparing(); }, 30000));
    fs::rename(folder / "kept.mp4", screen);
    EXPECT_FALSE(button->state().isRendering());
    EXPECT_TRUE(button->state().failureReason().contains(QStringLiteral("does not exist")))
        << button->state().failureReason().toStdString();
    EXPECT_TRUE(button->isEnabled());
    // Of all the exports in this test, only the completed movie posted a notice.
    EXPECT_EQ(m_notices.size(), 1);
}

} // namespace
