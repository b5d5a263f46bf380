// The main window's state and flow over the services' doubles: what showing
// does, the start with its update gate and a refused start, the notification
// handlers, the screen change with its toast, the modes, the display choice
// and the device choices.
#include "MainWindowRig.h"

#include "base/SettingsKeys.h"
#include "project/LanguageManager.h"
#include "record/RecordEngine.h"
#include "ui/recording/MainWindowViewModel.h"

#include <gtest/gtest.h>

using namespace daderuz;
using test::FakeMainWindowServices;
using ui::MainWindowViewModel;
using ui::RecordingMode;
using ui::RecordingUIState;
using ui::ScreenSelectionMode;
using Form = MainWindowViewModel::ButtonForm;

namespace {

// Builds a notification for calling a model handler directly, without going through the center.
base::Notification note(const char* name, QVariantMap payload = {}) { return {QString::fromLatin1(name), payload}; }

class MainWindowModel : public ::testing::Test {
protected:
    // Each test gets its own services and model, since the fixture is rebuilt per test.
    void SetUp() override
    {
        // English so the localized strings match the literals the tests expect.
        project::LanguageManager::shared().setSelectedLanguage(project::AppLanguage::english);
        // The display list is loaded before any test, so display(0) and display(1) are valid from
        // the start.
        services.refreshDisplays();
    }

    // Shown, with the steps queued for the next turn run.
    void appear()
    {
        model.appear();
        test::drainEvents();
        // The display list is refreshed and awaited again, so the display state has settled once
        // the showing is done.
        services.refreshDisplays();
    }

    const record::DisplayInfo& display(int index)
    {
        // at() throws on an index past the two synthetic displays.
        return services.displayState().availableDisplays().at(static_cast<size_t>(index));
    }

    FakeMainWindowServices services;
    // Declared after `services`, which it takes by reference, so it is built after them and
    // destroyed before them.
    MainWindowViewModel model{services};
};

TEST_F(MainWindowModel, ShowingWithASelectedCameraPreviewsItOnTheSelectedDisplayATenthOfASecondLater)
{
    services.camera = FakeMainWindowServices::kCamera;
    services.microphone = FakeMainWindowServices::kMicB;
    services.systemAudio = true;
    services.displayState().setSelectedDisplay(display(1));
    // Shown without draining events, so the steps queued for the next turn have not run yet.
    model.appear();

    EXPECT_EQ(model.recordingMode(), RecordingMode::portraitAndScreen);
    EXPECT_EQ(model.selectedCamera(), FakeMainWindowServices::kCamera);
    EXPECT_EQ(model.selectedMicrophone(), FakeMainWindowServices::kMicB);
    EXPECT_TRUE(model.recordSystemAudio());
    // Showing validates the login, then closes any control bar and any camera preview before the
    // preview is reopened.
    EXPECT_EQ(services.calls.at(0), "validateLogin");
    EXPECT_EQ(services.calls.at(1), "closeWindow recordingControlBar");
    EXPECT_EQ(services.calls.at(2), "stopPreviewSession");
    EXPECT_EQ(services.calls.at(3), "closeWindow cameraPreview");
    // The preview is queued 100 ms after the showing at time 0: at 99 it has not run, and one more
    // millisecond reaches 100.
    services.advance(99);
    EXPECT_FALSE(services.called("showCameraPreview /dev/video7 2 at 100"));
    services.advance(1);
    EXPECT_TRUE(services.called("showCameraPreview /dev/video7 2 at 100"));

    // The update step runs after the showing, with the main window's display.
    EXPECT_FALSE(services.called("checkForUpdatesInBackground"));
    // The update step is queued for the next event turn; it uses displayIDForWindow(), which is 2
    // in the rig.
    test::drainEvents();
    EXPECT_TRUE(services.called("setUpdateDisplayID 2"));
    EXPECT_TRUE(services.called("moveUpdateWindowToCenter 2"));
    EXPECT_TRUE(services.called("checkForUpdatesInBackground"));
    EXPECT_FALSE(model.isCheckingForUpdates()) << "the background check has answered";
}

TEST_F(MainWindowModel, ShowingWithoutACameraRecordsTheScreenOnlyAndPreviewsNothing)
{
    // With no camera attached, the portrait mode chosen before the showing cannot hold.
    services.cameras.clear();
    model.selectRecordingMode(RecordingMode::portraitAndScreen);
    services.calls.clear();
    appear();
    // Long enough for any delayed step to have run, so the lack of a preview call is final.
    services.advance(1000);
    EXPECT_EQ(model.recordingMode(), RecordingMode::screenOnly);
    for (const std::string& call : services.calls)
        EXPECT_EQ(call.find("showCameraPreview"), std::string::npos) << call;
}

TEST_F(MainWindowModel, StartClosesTheWindowOpensTheBarOnTheSelectedDisplayAndRecordsTheWholeDisplay)
{
    services.camera = FakeMainWindowServices::kCamera;
    services.microphone = FakeMainWindowServices::kMicA;
    services.micForRecording = FakeMainWindowServices::kMicA;
    services.systemAudio = true;
    appear();
    services.displayState().setSelectedDisplay(display(1));
    model.selectRecordingMode(RecordingMode::screenOnly); // turns the camera off...
    services.selectCamera(FakeMainWindowServices::kCamera); // ...and back on, still screen only
    ASSERT_EQ(model.recordingMode(), RecordingMode::screenOnly);
    model.selectScreenSelectionMode(ScreenSelectionMode::customArea); // the button records the whole display anyway
    services.calls.clear();

    // The state changes at once, while the service calls wait for the next event turn.
    model.recordButtonTapped();
    EXPECT_EQ(model.recordingState(), RecordingUIState::preparingToRecord);
    EXPECT_EQ(model.startButtonForm(), Form::preparing);
    test::drainEvents();
    ASSERT_GE(services.calls.size(), 3u);
    // The order matters: the main window closes, the bar opens on display 2, and only then does
    // the engine start.
    EXPECT_EQ(services.calls[0], "closeWindow main");
    EXPECT_EQ(services.calls[1], "showRecordingControlBar 2");
    EXPECT_EQ(services.calls[2], "startRecording");
    ASSERT_TRUE(services.startedWith);
    const record::RecordingConfig& config = *services.startedWith;
    EXPECT_EQ(config.streamType, project::StreamType::screen);
    // No area is set even though the custom-area mode was chosen before the press.
    EXPECT_FALSE(config.area);
    EXPECT_EQ(config.camera, FakeMainWindowServices::kCamera) << "the camera, also in screen-only mode";
    EXPECT_EQ(config.microphone, FakeMainWindowServices::kMicA);
    EXPECT_TRUE(config.recordSystemAudio);

    model.recordButtonTapped(); // while preparing: nothing
    EXPECT_EQ(services.calls.size(), 3u);
    // An empty expected value is the engine's success.
    services.engineAnswer({});
    EXPECT_EQ(model.recordingState(), RecordingUIState::recording);
    EXPECT_EQ(model.startButtonForm(), Form::stopRecording);
    model.recordButtonTapped(); // while recording: ignored
    EXPECT_EQ(services.calls.size(), 3u);
}

TEST_F(MainWindowModel, TheMicrophoneOfTheRecordingIsTheOneTheStoredRuleGives)
{
    appear();
    // The recording takes recordingMicrophone(), not the selected microphone, so an empty rule
    // means no microphone even with one selected.
    services.microphone = FakeMainWindowServices::kMicA; // selected, but the rule finds none
    services.micForRecording.reset();
    model.recordButtonTapped();
    test::drainEvents();
    ASSERT_TRUE(services.startedWith);
    EXPECT_FALSE(services.startedWith->microphone);
    // No camera was selected and system audio is off by default, so both stay out of the config.
    EXPECT_FALSE(services.startedWith->camera);
    EXPECT_FALSE(services.startedWith->recordSystemAudio);
}

TEST_F(MainWindowModel, WithAnUpdateWaitingTheButtonRunsTheUpdateCheckAndStartsNothing)
{
    appear();
    // The observer registered at showing makes the model re-read availability, so the button form
    // changes without any call.
    services.setUpdateAvailable(true);
    EXPECT_EQ(model.startButtonForm(), Form::updateRequired);
    services.calls.clear();

    model.recordButtonTapped();
    // The update window is put on display 2, the main window's display as the rig reports it,
    // before the foreground check.
    EXPECT_EQ(services.calls, (std::vector<std::string>{"setUpdateDisplayID 2", "moveUpdateWindowToCenter 2",
                                                        "checkForUpdates"}));
    EXPECT_TRUE(model.isCheckingForUpdates());
    EXPECT_EQ(model.startButtonForm(), Form::checkingForUpdates);
    EXPECT_EQ(model.recordingState(), RecordingUIState::idle);
    test::drainEvents();
    EXPECT_FALSE(services.called("startRecording"));
    // The check's completion ends the checking state; the form falls back to updateRequired
    // because an update is still available.
    services.updateCheckAnswer();
    EXPECT_FALSE(model.isCheckingForUpdates());
    EXPECT_EQ(model.startButtonForm(), Form::updateRequired);
}

TEST_F(MainWindowModel, AStartTheEngineRefusesBringsTheMainWindowBackIdleWithTheEnginesMessage)
{
    appear();
    model.recordButtonTapped();
    test::drainEvents();
    ASSERT_TRUE(services.engineAnswer);
    services.calls.clear();
    // A stream failure removes the bar opened for the start and reopens the main window.
    services.engineAnswer(std::unexpected(base::Error{record::kRecordEngineErrorDomain,
                                                      static_cast<int>(record::RecordEngineError::streamFailed),
                                                      "Failed to start stream capture: no server"}));
    EXPECT_EQ(services.calls,
              (std::vector<std::string>{"closeWindow recordingControlBar", "openMainWindow"}));
    EXPECT_EQ(model.recordingState(), RecordingUIState::idle);

    // The window that comes back tells why.
    MainWindowViewModel next(services);
    next.appear();
    EXPECT_TRUE(next.showScreenChangeToast());
    EXPECT_TRUE(next.toastMessage().contains(QStringLiteral("Failed to start stream capture: no server")));
    EXPECT_TRUE(next.toastMessage().startsWith(project::localized(QStringLiteral("recording_start_failed"))));
    // The toast is hidden again once kToastMs of fake time has passed.
    services.advance(MainWindowViewModel::kToastMs);
    EXPECT_FALSE(next.showScreenChangeToast());

    // A start refused because another recording runs leaves that recording's bar alone.
    model.recordButtonTapped();
    test::drainEvents();
    services.calls.clear();
    services.engineAnswer(std::unexpected(base::Error{record::kRecordEngineErrorDomain,
                                                      static_cast<int>(record::RecordEngineError::alreadyRecording),
                                                      "A recording runs already"}));
    // No call at all: the bar and windows of the running recording are left in place.
    EXPECT_TRUE(services.calls.empty());
    EXPECT_EQ(model.recordingState(), RecordingUIState::idle);
}

TEST_F(MainWindowModel, WithoutASelectedDisplayTheStartDoesNothingAndTheButtonIsDisabled)
{
    appear();
    // Clearing the selection disables the button but leaves its label as it was.
    services.displayState().setSelectedDisplay(std::nullopt);
    EXPECT_FALSE(model.isStartButtonEnabled());
    EXPECT_EQ(model.startButtonForm(), Form::startRecording) << "the label stays";
    model.recordButtonTapped(); // the view lets no press through; the start task ends at once
    test::drainEvents();
    EXPECT_FALSE(services.called("closeWindow main"));
    EXPECT_FALSE(services.called("startRecording"));
    EXPECT_EQ(model.recordingState(), RecordingUIState::idle);
}

TEST_F(MainWindowModel, NotificationsChangeTheStateKeyByKey)
{
    appear();
    const auto camera = QVariant::fromValue(FakeMainWindowServices::kCamera);
    auto& center = base::NotificationCenter::defaultCenter();

    // `before` is the selection set up ahead of each case and `after` the selection expected once
    // the case's payload is posted.
    struct CameraCase {
        const char* name;
        QVariantMap payload;
        bool before; // a camera selected before
        bool after;
    };
    const CameraCase cameraCases[] = {
        {"a camera", {{"camera", camera}, {"isEnabled", true}}, false, true},
        {"a camera, switched off", {{"camera", camera}, {"isEnabled", false}}, false, false},
        {"no camera key, switched on", {{"isEnabled", true}}, false, false},
        {"no camera key, switched on, one selected", {{"isEnabled", true}}, true, true},
        {"a camera of another type", {{"camera", QStringLiteral("/dev/video7")}}, false, false},
        {"switched off as text", {{"isEnabled", QStringLiteral("false")}}, true, true},
        {"no payload", {}, true, true},
    };
    // The handlers are called directly to set up `before`: a camera payload selects one; otherwise
    // an empty payload, which changes nothing, is followed by a switched-off payload, which clears
    // the selection.
    for (const CameraCase& c : cameraCases) {
        model.handleCameraDidChange(note("CameraDidChange", c.before ? QVariantMap{{"camera", camera}} : QVariantMap{}));
        if (!c.before)
            model.handleCameraDidChange(note("CameraDidChange", {{"isEnabled", false}}));
        ASSERT_EQ(model.selectedCamera().has_value(), c.before) << c.name;
        // Posted through the default center, so this also checks that the model subscribed when it
        // was shown.
        center.post(QStringLiteral("CameraDidChange"), c.payload);
        EXPECT_EQ(model.selectedCamera().has_value(), c.after) << c.name;
    }
    // Camera announcements only move the selection; the mode stays as the showing set it.
    EXPECT_EQ(model.recordingMode(), RecordingMode::screenOnly) << "the mode is not touched";

    // The device list is replaced from the payload's list.
    center.post(QStringLiteral("CameraDevicesDidChange"),
                {{"availableDevices", QVariant::fromValue(QList<platform::CameraDevice>{FakeMainWindowServices::kCamera})}});
    EXPECT_EQ(model.availableCameras().size(), 1u);

    const auto mic = QVariant::fromValue(FakeMainWindowServices::kMicB);
    center.post(QStringLiteral("AudioDidChange"), {{"microphone", mic}, {"isSystemAudioEnabled", true}});
    EXPECT_EQ(model.selectedMicrophone(), FakeMainWindowServices::kMicB);
    EXPECT_TRUE(model.recordSystemAudio());
    // isMicrophoneEnabled false clears the microphone even though one is named in the same
    // payload.
    center.post(QStringLiteral("AudioDidChange"), {{"microphone", mic}, {"isMicrophoneEnabled", false}});
    EXPECT_FALSE(model.selectedMicrophone()) << "switched off wins over a microphone";
    EXPECT_TRUE(model.recordSystemAudio()) << "no system-audio key: unchanged";
    center.post(QStringLiteral("AudioDidChange"), {{"isSystemAudioEnabled", 1}});
    EXPECT_TRUE(model.recordSystemAudio()) << "a number is no Boolean";

    // Recording events.
    model.recordButtonTapped();
    test::drainEvents();
    services.engineAnswer({});
    ASSERT_EQ(model.recordingState(), RecordingUIState::recording);
    // A cancel sends the model from recording back to idle.
    center.post(QStringLiteral("RecordingCanceled"));
    EXPECT_EQ(model.recordingState(), RecordingUIState::idle);
    // An opened editor marks the recording completed; 500 ms of fake time later it returns to
    // idle, as 499 + 1 shows.
    center.post(QStringLiteral("VideoEditWindowOpened"));
    EXPECT_EQ(model.recordingState(), RecordingUIState::completed);
    EXPECT_EQ(model.startButtonForm(), Form::startRecording);
    services.advance(499);
    EXPECT_EQ(model.recordingState(), RecordingUIState::completed);
    services.advance(1);
    EXPECT_EQ(model.recordingState(), RecordingUIState::idle);

    // Gone from the screen: nothing observed any more.
    model.disappear();
    EXPECT_TRUE(services.called("closeUpdateWindow"));
    center.post(QStringLiteral("VideoEditWindowOpened"));
    center.post(QStringLiteral("AudioDidChange"), {{"isSystemAudioEnabled", false}});
    EXPECT_EQ(model.recordingState(), RecordingUIState::idle);
    EXPECT_TRUE(model.recordSystemAudio());
}

TEST_F(MainWindowModel, ScreenLabelsCountFromOneInListOrder)
{
    // Labels count from one by position in the display list.
    EXPECT_EQ(model.screenLabel(display(0)), "Screen1");
    EXPECT_EQ(model.screenLabel(display(1)), "Screen2");
    record::DisplayInfo unknown = display(1);
    unknown.id = 99;
    // An id that is not in the list, and no display at all, both fall back to the first label.
    EXPECT_EQ(model.screenLabel(unknown), "Screen1");
    EXPECT_EQ(model.screenLabel(std::nullopt), "Screen1");
    project::LanguageManager::shared().setSelectedLanguage(project::AppLanguage::chinese);
    // The label follows the selected language; English is restored afterwards because the language
    // manager is shared.
    EXPECT_EQ(model.screenLabel(display(1)), QStringLiteral("屏幕2"));
    project::LanguageManager::shared().setSelectedLanguage(project::AppLanguage::english);
}

TEST_F(MainWindowModel, AScreenChangeShowsOneToastForThreeSecondsAndSelectsThatDisplay)
{
    appear();
    ASSERT_EQ(services.displayState().selectedDisplay()->id, 1u);
    // Choosing DP-2, display 2, shows the toast with that screen's name; the display selection
    // follows later, hence the wait.
    model.handleScreenChange(services.screenList[1]);
    EXPECT_TRUE(model.showScreenChangeToast());
    EXPECT_EQ(model.toastMessage(), "Recording this screen: (DP-2)");
    EXPECT_TRUE(test::pumpUntil([&] { return services.displayState().selectedDisplay()->id == 2u; }));

    services.advance(1000);
    // A second change at 1000 ms replaces the text but keeps the first deadline: 1000 + 1999 =
    // 2999 still shows, and 3000 hides.
    model.handleScreenChange(services.screenList[0]);
    EXPECT_EQ(model.toastMessage(), "Recording this screen: (HDMI-1)") << "the text changes";
    EXPECT_TRUE(test::pumpUntil([&] { return services.displayState().selectedDisplay()->id == 1u; }));
    services.advance(1999);
    EXPECT_TRUE(model.showScreenChangeToast());
    services.advance(1);
    EXPECT_FALSE(model.showScreenChangeToast()) << "3 s after the first change, not renewed";
    services.advance(5000);
    EXPECT_FALSE(model.showScreenChangeToast());
}

TEST_F(MainWindowModel, StartButtonFormsAndEnablingFollowTheirOrder)
{
    using S = RecordingUIState;
    struct Case {
        bool checking;
        S state;
        bool update;
        Form form;
    };
    // Precedence read off the table: checking for updates first, then either preparing state, then
    // recording as stop, then an available update, and start in every other case.
    const Case cases[] = {
        {true, S::recording, true, Form::checkingForUpdates},  {true, S::idle, false, Form::checkingForUpdates},
        {false, S::preparingToRecord, true, Form::preparing},  {false, S::preparingToStop, false, Form::preparing},
        {false, S::recording, true, Form::stopRecording},      {false, S::idle, true, Form::updateRequired},
        {false, S::completed, true, Form::updateRequired},     {false, S::idle, false, Form::startRecording},
        {false, S::completed, false, Form::startRecording},    {false, S::error, false, Form::startRecording},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MainWindowViewModel::startButtonForm(c.checking, c.state, c.update), c.form)
            << c.checking << " " << static_cast<int>(c.state) << " " << c.update;

    // With a false first argument the button is disabled in every state; otherwise it is disabled
    // only while preparing to stop. The device pickers are locked in every state but idle.
    for (S state : {S::idle, S::preparingToRecord, S::recording, S::preparingToStop, S::completed, S::error}) {
        EXPECT_EQ(MainWindowViewModel::isStartButtonEnabled(true, state), state != S::preparingToStop);
        EXPECT_FALSE(MainWindowViewModel::isStartButtonEnabled(false, state));
        EXPECT_EQ(MainWindowViewModel::areDevicePickersLocked(state), state != S::idle);
    }
}

TEST_F(MainWindowModel, RecordingModeTilesTouchTheCameraOnlyWhenTheyMust)
{
    appear();
    services.calls.clear();
    // No camera is selected after the showing, so choosing screen only changes the mode alone.
    model.selectRecordingMode(RecordingMode::screenOnly); // no camera: the mode only
    EXPECT_TRUE(services.calls.empty());

    services.cameras.clear();
    // With nothing attached, portrait mode is stored but no camera is picked.
    model.selectRecordingMode(RecordingMode::portraitAndScreen); // nothing attached: the mode only
    EXPECT_EQ(model.recordingMode(), RecordingMode::portraitAndScreen);
    EXPECT_TRUE(services.calls.empty());

    // Attached, none selected: the first one, previewed at once on the selected display.
    services.cameras = {FakeMainWindowServices::kCamera};
    services.displayState().setSelectedDisplay(display(1));
    // Attached but none selected: any old preview is stopped and closed, the first camera is
    // selected, and it is previewed at once, at time 0, with no delay.
    model.selectRecordingMode(RecordingMode::portraitAndScreen);
    EXPECT_EQ(services.calls, (std::vector<std::string>{"stopPreviewSession", "closeWindow cameraPreview",
                                                        "selectCamera /dev/video7",
                                                        "showCameraPreview /dev/video7 2 at 0"}));
    // The model took the camera from the announcement that selectCamera() posts.
    EXPECT_EQ(model.selectedCamera(), FakeMainWindowServices::kCamera) << "learnt from the announcement";

    services.calls.clear();
    model.selectRecordingMode(RecordingMode::portraitAndScreen); // one selected already: the mode only
    EXPECT_TRUE(services.calls.empty());

    // Going back to screen only deselects the camera first, then stops and closes the preview.
    model.selectRecordingMode(RecordingMode::screenOnly);
    EXPECT_EQ(services.calls, (std::vector<std::string>{"selectCamera none", "stopPreviewSession",
                                                        "closeWindow cameraPreview"}));
    EXPECT_FALSE(model.selectedCamera());
}

TEST_F(MainWindowModel, TheCustomAreaOpensTheSelectorOnTheSelectedScreenOnlyWhenOneMatches)
{
    appear();
    services.calls.clear();
    services.displayState().setSelectedDisplay(std::nullopt);
    // With no display selected, the mode is stored but no selector opens, even after the clock
    // moves on.
    model.selectScreenSelectionMode(ScreenSelectionMode::customArea);
    services.advance(1000);
    EXPECT_EQ(model.screenSelectionMode(), ScreenSelectionMode::customArea);
    EXPECT_TRUE(services.calls.empty()) << "no display selected";

    record::DisplayInfo gone = display(1);
    // Id 42 matches no entry of screenList, so no screen can show this display.
    gone.id = 42;
    services.displayState().setSelectedDisplay(gone);
    model.selectScreenSelectionMode(ScreenSelectionMode::customArea);
    services.advance(1000);
    EXPECT_TRUE(services.calls.empty()) << "no screen shows that display";

    services.displayState().setSelectedDisplay(display(1));
    model.selectScreenSelectionMode(ScreenSelectionMode::fullScreen);
    // Leaving custom area and choosing it again opens the selector 100 ms later: two earlier
    // advance(1000) calls put the clock at 2000, so it opens at 2100.
    model.selectScreenSelectionMode(ScreenSelectionMode::customArea);
    services.advance(99);
    EXPECT_TRUE(services.calls.empty());
    services.advance(1);
    // The selector opens at 600x450 on display 2, and only then does the main window close.
    EXPECT_EQ(services.calls, (std::vector<std::string>{"showAreaSelector 2 600x450 at 2100", "closeWindow main"}));
}

TEST_F(MainWindowModel, ChoosingADisplayMovesTheWindowAndReopensAnOpenPreviewThere)
{
    appear();
    // Only the main window is open, so there is no preview to move.
    services.openWindows = {QStringLiteral("main")};
    services.calls.clear();
    model.selectDisplay(display(1));
    EXPECT_EQ(services.displayState().selectedDisplay()->id, 2u);
    EXPECT_EQ(services.calls, (std::vector<std::string>{"moveMainWindow 2"})) << "no camera: the window only";

    services.selectCamera(FakeMainWindowServices::kCamera);
    services.calls.clear();
    // cameraPreview is not in openWindows, so the preview is not reopened and only the window
    // moves.
    model.selectDisplay(display(0)); // the preview is closed: it stays closed
    services.advance(1000);
    EXPECT_EQ(services.calls, (std::vector<std::string>{"moveMainWindow 1"}));

    services.openWindows.push_back(QStringLiteral("cameraPreview"));
    services.calls.clear();
    model.selectDisplay(display(1));
    // The open preview is stopped, closed and reopened on the new display 100 ms after the choice:
    // 1000 + 100 = 1100.
    services.advance(100);
    EXPECT_EQ(services.calls,
              (std::vector<std::string>{"moveMainWindow 2", "stopPreviewSession", "closeWindow cameraPreview",
                                        "showCameraPreview /dev/video7 2 at 1100"}));
}

TEST_F(MainWindowModel, DeviceChoicesGoThroughTheServicesAndComeBackByTheirAnnouncements)
{
    appear();
    services.displayState().setSelectedDisplay(display(1));
    services.calls.clear();
    // Choosing a camera sets portrait mode and the selection at once; the service calls and the
    // preview at 100 ms come after.
    model.changeCamera(FakeMainWindowServices::kCamera);
    EXPECT_EQ(model.recordingMode(), RecordingMode::portraitAndScreen);
    EXPECT_EQ(model.selectedCamera(), FakeMainWindowServices::kCamera);
    services.advance(100);
    EXPECT_EQ(services.calls, (std::vector<std::string>{"stopPreviewSession", "closeWindow cameraPreview",
                                                        "selectCamera /dev/video7",
                                                        "showCameraPreview /dev/video7 2 at 100"}));
    // Choosing no camera switches back to screen only.
    model.changeCamera(std::nullopt);
    EXPECT_EQ(model.recordingMode(), RecordingMode::screenOnly);
    EXPECT_FALSE(model.selectedCamera());

    model.changeMicrophone(FakeMainWindowServices::kMicB);
    EXPECT_EQ(model.selectedMicrophone(), FakeMainWindowServices::kMicB);
    // Turning on system audio leaves the chosen microphone as it is.
    model.changeSystemAudio(true);
    EXPECT_TRUE(model.recordSystemAudio());
    EXPECT_EQ(model.selectedMicrophone(), FakeMainWindowServices::kMicB) << "the microphone's values unchanged";
    model.changeMicrophone(std::nullopt);
    EXPECT_FALSE(model.selectedMicrophone());

    model.setSelectedResolution(project::Resolution::res4K);
    // The choice is stored in the defaults as the raw value 4.
    EXPECT_EQ(base::Defaults::resolutionRawValue(), 4);
    EXPECT_EQ(model.selectedResolution(), project::Resolution::res4K);
    // Set back to the original resolution, so the stored choice does not carry into later tests.
    model.setSelectedResolution(project::Resolution::original);
}

} // namespace
