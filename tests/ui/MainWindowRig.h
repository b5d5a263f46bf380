// The main window's services as a test sees them: two synthetic displays, a
// camera and microphones that exist only here, an engine that answers when
// the test says, an update controller with a switch, and a clock the test
// advances for the window's delayed steps. Every call is written to `calls`.
// The camera and audio choices are stored and announced as the device
// services announce them.
#pragma once

#include "base/EventPump.h"
#include "base/NotificationCenter.h"
#include "base/NotificationNames.h"
#include "base/UserDefaults.h"
#include "record/DisplayState.h"
#include "record/FakeCaptureEnvironment.h"
#include "ui/recording/MainWindowServices.h"

#include <QObject>
#include <QPointer>
#include <QTemporaryDir>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace daderuz::test {

// Each override either records a line in `calls` and keeps what it was handed, or answers from the
// public fields. Delayed steps go to `m_pending` and run only through advance(), on the fake clock
// `nowMs`. Device choices are echoed back through the default notification center, so the model
// learns them the same way it would from the device services.
class FakeMainWindowServices : public ui::MainWindowServices {
public:
    // These three devices are the defaults of `cameras` and `microphones` and the values tests
    // compare against.
    static inline const platform::CameraDevice kCamera{QStringLiteral("/dev/video7"), QStringLiteral("Desk Camera")};
    static inline const record::AudioDevice kMicA{QStringLiteral("mic-a"), QStringLiteral("Headset Microphone")};
    static inline const record::AudioDevice kMicB{QStringLiteral("mic-b"), QStringLiteral("USB Microphone")};

    // Two 1920x1080 displays sit side by side: display 1 at the origin and primary, display 2
    // starting at x 1920. `screenList` mirrors them with the same ids, so a screen and a display
    // can be matched by id.
    FakeMainWindowServices()
    {
        capture.addDisplay(1, QRect(0, 0, 1920, 1080), 1.0, /*primary=*/true);
        capture.addDisplay(2, QRect(1920, 0, 1920, 1080), 1.0);
        screenList = {{1, QStringLiteral("HDMI-1"), QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1080), 1.0, true},
                      {2, QStringLiteral("DP-2"), QRectF(1920, 0, 1920, 1080), QRectF(1920, 0, 1920, 1080), 1.0,
                       false}};
    }

    // ---- the test's levers ----
    std::vector<std::string> calls;
    // What availableCameras() returns; clearing it makes the model see no attached camera.
    std::vector<platform::CameraDevice> cameras{kCamera};
    // The current camera choice, returned by selectedCamera() and set by selectCamera().
    std::optional<platform::CameraDevice> camera;
    std::vector<record::AudioDevice> microphones{kMicA, kMicB};
    std::optional<record::AudioDevice> microphone;
    // Kept apart from `microphone`, so a test can select one microphone and have the recording get
    // another, or none.
    std::optional<record::AudioDevice> micForRecording; // what the "micDeviceID" rule gives
    bool systemAudio = false;
    bool updateAvailable = false;
    std::vector<platform::ScreenInfo> screenList;
    // closeWindow() removes from this list and showRecordingControlBar()/showCameraPreview() add
    // to it; tests may also fill it directly.
    std::vector<QString> openWindows; // what hasWindow() answers for
    // The config of the last startRecording() call; empty until one happens.
    std::optional<record::RecordingConfig> startedWith;
    // The engine's completion, held until the test calls it with a success or an error.
    StartCompletion engineAnswer;
    // The completion of a foreground update check; the model stays in its checking state until the
    // test calls it.
    Done updateCheckAnswer;
    // Fake time in milliseconds; it moves only through advance().
    int nowMs = 0;

    void setUpdateAvailable(bool available)
    {
        // Observers whose owner has been destroyed are skipped, since the QPointer then reads as
        // null.
        updateAvailable = available;
        for (const auto& [owner, changed] : m_updateObservers)
            if (owner)
                changed();
    }

    // Moves the clock on, running the delayed steps that come due in order.
    void advance(int ms)
    {
        const int until = nowMs + ms;
        for (;;) {
            auto next = m_pending.end();
            // Picks the earliest step due by `until`; on equal due times the one queued first
            // wins, because only a strictly smaller time replaces the current choice.
            for (auto it = m_pending.begin(); it != m_pending.end(); ++it)
                if (it->dueMs <= until && (next == m_pending.end() || it->dueMs < next->dueMs))
                    next = it;
            if (next == m_pending.end())
                break;
            // The step is moved out and erased before it runs, because it may call after() and
            // grow `m_pending`, which would invalidate `next`.
            Pending step = std::move(*next);
            m_pending.erase(next);
            // The clock stands at the step's own due time while it runs, so steps it queues count
            // from there. Example: advance(100) from 0 with a step due at 50 that queues after(30)
            // also runs that second step, at 80, in the same call.
            nowMs = step.dueMs;
            // A step whose context object is gone is dropped without running.
            if (step.context)
                step.step();
        }
        // The clock ends at the full target even when no step was due exactly then.
        nowMs = until;
    }

    // Matches a whole recorded line exactly, including any "at <time>" suffix.
    bool called(const std::string& call) const { return std::find(calls.begin(), calls.end(), call) != calls.end(); }

    // ---- the services ----
    void closeWindow(const QString& id) override
    {
        calls.push_back("closeWindow " + id.toStdString());
        // Removes every copy of the id, so hasWindow() answers false afterwards.
        std::erase(openWindows, id);
    }
    bool hasWindow(const QString& id) const override
    {
        return std::find(openWindows.begin(), openWindows.end(), id) != openWindows.end();
    }
    bool showRecordingControlBar(platform::DisplayId display) override
    {
        // Marks the control bar as open and reports success on every call.
        calls.push_back("showRecordingControlBar " + std::to_string(display));
        openWindows.push_back(QStringLiteral("recordingControlBar"));
        return true;
    }
    void showCameraPreview(const platform::CameraDevice& c, const std::optional<platform::DisplayId>& d) override
    {
        // The display prints as "-" when none is given; the clock time lets tests check the delay
        // before the preview.
        calls.push_back("showCameraPreview " + c.uniqueID.toStdString() + " " + (d ? std::to_string(*d) : "-") +
                        " at " + std::to_string(nowMs));
        openWindows.push_back(QStringLiteral("cameraPreview"));
    }
    void stopPreviewSession() override { calls.push_back("stopPreviewSession"); }
    // Answers display 2 for any window, so the update-window calls in the tests always name
    // display 2.
    platform::DisplayId displayIDForWindow(const QString&) const override { return 2; }
    void moveMainWindow(platform::DisplayId d) override { calls.push_back("moveMainWindow " + std::to_string(d)); }
    void showAreaSelector(const platform::ScreenInfo& s, double w, double h) override
    {
        // Width and height are cut to whole numbers for the recorded line.
        calls.push_back("showAreaSelector " + std::to_string(s.displayId) + " " + std::to_string(int(w)) + "x" +
                        std::to_string(int(h)) + " at " + std::to_string(nowMs));
    }
    void openMainWindow() override { calls.push_back("openMainWindow"); }
    std::vector<platform::ScreenInfo> screens() const override { return screenList; }
    void after(int delayMs, QObject* context, Done step) override
    {
        // Only queues the step, so nothing delayed happens until the test calls advance().
        m_pending.push_back({nowMs + delayMs, context, std::move(step)});
    }

    bool isUpdateAvailable() const override { return updateAvailable; }
    void observeUpdateAvailability(QObject* owner, Done changed) override
    {
        // Kept with its owner so setUpdateAvailable() can skip observers whose owner is gone.
        m_updateObservers.emplace_back(owner, std::move(changed));
    }
    void setUpdateDisplayID(platform::DisplayId d) override { calls.push_back("setUpdateDisplayID " + std::to_string(d)); }
    void moveUpdateWindowToCenter(platform::DisplayId d) override
    {
        calls.push_back("moveUpdateWindowToCenter " + std::to_string(d));
    }
    void checkForUpdates(Done done) override
    {
        calls.push_back("checkForUpdates");
        // The completion is held; the model stays checking until the test calls updateCheckAnswer.
        updateCheckAnswer = std::move(done);
    }
    void checkForUpdatesInBackground(Done done) override
    {
        calls.push_back("checkForUpdatesInBackground");
        // Answers at once, so a background check never leaves the model checking.
        done(); // a background check that finds nothing
    }
    void closeUpdateWindow() override { calls.push_back("closeUpdateWindow"); }

    void startRecording(const record::RecordingConfig& config, StartCompletion done) override
    {
        calls.push_back("startRecording");
        startedWith = config;
        // The completion is held so the test decides when, and how, the engine answers.
        engineAnswer = std::move(done);
    }
    void validateLogin() override { calls.push_back("validateLogin"); }

    std::optional<platform::CameraDevice> selectedCamera() const override { return camera; }
    std::vector<platform::CameraDevice> availableCameras() const override { return cameras; }
    void selectCamera(const std::optional<platform::CameraDevice>& c) override
    {
        calls.push_back("selectCamera " + (c ? c->uniqueID.toStdString() : std::string("none")));
        camera = c;
        // The announcement carries the camera, or an empty value, and whether one is enabled; the
        // model's selection changes only by handling it.
        base::NotificationCenter::defaultCenter().post(
            QString::fromLatin1(base::notifications::kCameraDidChange),
            {{QStringLiteral("camera"), c ? QVariant::fromValue(*c) : QVariant()},
             {QStringLiteral("isEnabled"), c.has_value()}});
    }

    std::optional<record::AudioDevice> selectedMicrophone() const override { return microphone; }
    bool isSystemAudioEnabled() const override { return systemAudio; }
    std::vector<record::AudioDevice> availableMicrophones() const override { return microphones; }
    void selectMicrophone(const std::optional<record::AudioDevice>& m) override
    {
        calls.push_back("selectMicrophone " + (m ? m->id.toStdString() : std::string("none")));
        microphone = m;
        // Both audio setters announce the whole audio state, not just the part they changed.
        postAudio();
    }
    void setSystemAudioEnabled(bool enabled) override
    {
        calls.push_back(std::string("setSystemAudioEnabled ") + (enabled ? "true" : "false"));
        systemAudio = enabled;
        postAudio();
    }
    // Answers from `micForRecording`, not from the selected microphone.
    std::optional<record::AudioDevice> recordingMicrophone() const override { return micForRecording; }

    // The state runs over the synthetic capture backend and the rig's own defaults file.
    record::DisplayState& displayState() override { return m_displayState; }

    // Refreshes the display list and waits for it.
    void refreshDisplays()
    {
        bool done = false;
        m_displayState.refreshDisplays([&] { done = true; });
        // Pumps events until the refresh has called back; `done` is a local captured by reference,
        // so the wait must finish before this returns.
        pumpUntil([&] { return done; });
    }

    // Declared before the private members, and members are built in declaration order whatever
    // their access, so `capture` exists before `m_displayState` reads its backend.
    SyntheticCapture capture;

private:
    // A delayed step with its due time; `context` is a QPointer so a destroyed context cancels the
    // step.
    struct Pending {
        int dueMs;
        QPointer<QObject> context;
        Done step;
    };

    void postAudio()
    {
        // Microphone enabled means a microphone is selected; system audio is sent as it stands.
        base::NotificationCenter::defaultCenter().post(
            QString::fromLatin1(base::notifications::kAudioDidChange),
            {{QStringLiteral("microphone"), microphone ? QVariant::fromValue(*microphone) : QVariant()},
             {QStringLiteral("isMicrophoneEnabled"), microphone.has_value()},
             {QStringLiteral("isSystemAudioEnabled"), systemAudio}});
    }

    // A fresh temporary directory for each rig keeps the defaults file from leaking between tests;
    // QTemporaryDir removes it on destruction.
    QTemporaryDir m_dir;
    // Built after `m_dir`, whose path it uses, and before `m_displayState`, which holds its
    // address.
    base::UserDefaults m_defaults{m_dir.filePath(QStringLiteral("d.conf"))};
    record::DisplayState m_displayState{capture.backend, &m_defaults};
    std::vector<Pending> m_pending;
    std::vector<std::pair<QPointer<QObject>, Done>> m_updateObservers;
};

} // namespace daderuz::test
