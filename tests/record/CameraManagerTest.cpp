// The camera choice: the list and its hot-plug news with the synthetic
// camera (the test plugs it in and out), the stored choice, and the preview
// panel on the main window's display (a real X server).
#include "base/EventPump.h"
#include "base/NotificationCenter.h"
#include "base/NotificationNames.h"
#include "base/SettingsKeys.h"
#include "platform/null/SyntheticCamera.h"
#include "platform/null/SyntheticCameraDevices.h"
#include "record/CameraManager.h"
#include "shell/CameraPreviewView.h"
#include "shell/WindowManager.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace daderuz;
using platform::CameraDevice;
using platform::SyntheticCamera;
using record::CameraManager;

namespace {

// Turns a notification's device list into the cameras' uniqueIDs, in order. A missing key gives an
// invalid QVariant, which converts to an empty list, so a check for "nothing removed" passes when
// the key is absent.
QStringList cameraIds(const QVariant& list)
{
    QStringList out;
    for (const CameraDevice& d : list.value<QList<CameraDevice>>())
        out << d.uniqueID;
    return out;
}

// Each test gets a fresh settings file in its own temporary folder and its own device list. Posts
// of both camera notifications are collected in m_posts as they are made.
class CameraManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DZ_REQUIRE_RIG(test::haveXServer(), "an X server");
        // Each test starts with the synthetic camera attached, whatever the test before left
        // behind.
        SyntheticCamera::setPlugged(true);
        // Delivery on the posting thread puts a post in m_posts before selectCamera returns, so a
        // test can take its posts straight after the call.
        for (const char* name : {base::notifications::kCameraDidChange, base::notifications::kCameraDevicesDidChange})
            m_tokens.push_back(base::NotificationCenter::defaultCenter().addObserver(
                QString::fromLatin1(name), base::NotificationCenter::Delivery::PostingThread,
                [this](const base::Notification& n) { m_posts.push_back(n); }));
    }
    void TearDown() override
    {
        SyntheticCamera::setPlugged(true);
        auto& wm = shell::WindowManager::shared();
        // Closing every registered window, main and preview included, means preview() is null when
        // the next test begins.
        for (const QString& id : wm.identifiers())
            wm.closeWindow(id);
        // The predicate is never true, so this pumps events for the full 50 ms and lets the closes
        // take effect.
        test::pumpUntil([] { return false; }, 50);
    }

    // Every call builds a new manager on the same settings file and device list, so a later
    // manager sees what an earlier one stored.
    std::unique_ptr<CameraManager> makeManager()
    {
        // The application's preview host (installed for the whole program) shows the preview.
        return std::make_unique<CameraManager>(m_ud, &m_devices);
    }

    [[nodiscard]] QVariant stored(const char* key)
    {
        m_ud.sync(); // the store writes its file on a thread of its own
        // A key the manager removed reads back as an invalid QVariant, which the tests check for.
        return QSettings(m_ud.filePath(), QSettings::IniFormat).value(QString::fromLatin1(key));
    }

    // Returns the posts so far and empties the list, so each check sees only the posts made since
    // the last take.
    std::vector<base::Notification> takePosts() { return std::exchange(m_posts, {}); }

    static QWidget* preview() { return shell::WindowManager::shared().window(QStringLiteral("cameraPreview")); }

    QTemporaryDir m_dir;
    // Members are initialised in the order they are declared, so m_dir exists before the settings
    // path is built from it.
    base::UserDefaults m_ud{m_dir.filePath(QStringLiteral("settings.conf"))};
    platform::SyntheticCameraDevices m_devices;
    std::vector<base::NotificationCenter::Token> m_tokens;
    std::vector<base::Notification> m_posts;
};

TEST_F(CameraManagerTest, ChoosingShowsThePreviewAndUnpluggingTheChosenCameraEndsTheChoice)
{
    auto manager = makeManager();
    auto posts = takePosts();
    ASSERT_EQ(posts.size(), 1u) << "the camera present at the start, announced once";
    EXPECT_EQ(posts[0].name, QLatin1String("CameraDevicesDidChange"));
    const QString cameraId = QString::fromLatin1(platform::kSyntheticCameraId);
    EXPECT_EQ(cameraIds(posts[0].userInfo.value(QStringLiteral("addedDevices"))), QStringList{cameraId});
    EXPECT_TRUE(cameraIds(posts[0].userInfo.value(QStringLiteral("removedDevices"))).isEmpty());
    EXPECT_FALSE(manager->selectedCamera());
    EXPECT_FALSE(manager->isCameraEnabled());

    auto& wm = shell::WindowManager::shared();
    wm.openMainWindow();
    const CameraDevice camera = manager->availableCameras().at(0);
    // The timer starts before the choice, so the check below can confirm that the preview waits at
    // least 90 ms before it shows.
    QElapsedTimer sinceChoice;
    sinceChoice.start();
    manager->selectCamera(camera);
    posts = takePosts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].name, QLatin1String("CameraDidChange"));
    EXPECT_EQ(posts[0].userInfo.value(QStringLiteral("camera")).value<CameraDevice>(), camera);
    EXPECT_TRUE(posts[0].userInfo.value(QStringLiteral("isEnabled")).toBool());
    EXPECT_EQ(stored(base::settings::kSelectedCameraID).toString(), cameraId);
    EXPECT_TRUE(stored(base::settings::kIsCameraEnabled).toBool());
    EXPECT_FALSE(preview()) << "shown a moment later";
    ASSERT_TRUE(test::pumpUntil([] { return preview() != nullptr; }, 2000));
    EXPECT_GE(sinceChoice.elapsed(), 90);
    EXPECT_EQ(wm.displayIDForWindow(QStringLiteral("cameraPreview")), wm.displayIDForWindow(QStringLiteral("main")));
    EXPECT_TRUE(test::pumpUntil([&] { return wm.previewLayer() && wm.previewLayer()->framesShown() > 2; }, 3000))
        << "the preview shows the camera's pictures";

    // The chosen camera unplugged: removed, then no camera, and no preview.
    SyntheticCamera::setPlugged(false);
    // Unplugging posts two notifications, the device removal and then the cleared choice, so the
    // test waits for both before it reads them.
    ASSERT_TRUE(test::pumpUntil([&] { return m_posts.size() >= 2; }, 3000));
    posts = takePosts();
    EXPECT_EQ(posts[0].name, QLatin1String("CameraDevicesDidChange"));
    EXPECT_EQ(cameraIds(posts[0].userInfo.value(QStringLiteral("removedDevices"))), QStringList{cameraId});
    EXPECT_EQ(posts[1].name, QLatin1String("CameraDidChange"));
    // With no camera chosen, the "camera" key is left out of the notification, not set to an empty
    // device.
    EXPECT_FALSE(posts[1].userInfo.value(QStringLiteral("camera")).isValid());
    EXPECT_FALSE(posts[1].userInfo.value(QStringLiteral("isEnabled")).toBool());
    EXPECT_FALSE(preview());
    EXPECT_FALSE(stored(base::settings::kSelectedCameraID).isValid());

    // Plugged in again: listed, not chosen again.
    SyntheticCamera::setPlugged(true);
    ASSERT_TRUE(test::pumpUntil([&] { return !m_posts.empty(); }, 3000));
    EXPECT_EQ(cameraIds(takePosts()[0].userInfo.value(QStringLiteral("addedDevices"))), QStringList{cameraId});
    EXPECT_FALSE(manager->selectedCamera());
}

TEST_F(CameraManagerTest, ChoosingNoneForgetsTheCameraAndAStoredCameraReturnsOnlyWhenAttached)
{
    auto manager = makeManager();
    manager->selectCamera(manager->availableCameras().at(0));
    // The wait is not asserted here; it only lets the preview open before the choice is withdrawn.
    test::pumpUntil([] { return preview() != nullptr; }, 2000);
    takePosts();
    manager->selectCamera(std::nullopt);
    const auto posts = takePosts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_FALSE(posts[0].userInfo.value(QStringLiteral("camera")).isValid());
    EXPECT_FALSE(stored(base::settings::kSelectedCameraID).isValid());
    EXPECT_EQ(stored(base::settings::kIsCameraEnabled), QVariant(false));
    EXPECT_FALSE(preview());
    // The wait runs the full 200 ms, longer than the preview's delay, so a preview still pending
    // from the withdrawn choice would have shown by now.
    test::pumpUntil([] { return false; }, 200);
    EXPECT_FALSE(preview()) << "no preview for a choice withdrawn";

    // The next launch finds a stored camera that is attached...
    manager->selectCamera(manager->availableCameras().at(0));
    // Destroying the manager leaves the stored choice in the file for the next manager to read.
    manager.reset();
    EXPECT_TRUE(makeManager()->isCameraEnabled());
    // ...but not one that is not.
    SyntheticCamera::setPlugged(false);
    // The stored ID is still in the file, but the camera is not attached, so the new manager does
    // not choose it.
    auto next = makeManager();
    EXPECT_FALSE(next->selectedCamera());
    EXPECT_FALSE(next->isCameraEnabled());
    EXPECT_FALSE(preview()) << "creation opens no preview";
}

} // namespace
