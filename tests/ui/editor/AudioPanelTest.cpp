// The audio panel over projects with and without their two tracks, and what
// its switches and volume rows do to the preview's sound on the rig's sound
// server.
#include "editor/SidebarFixture.h"
#include "support/OwnSoundServer.h"

#include "ui/editor/AudioPanelView.h"
#include "ui/editor/ControlSliderView.h"

#include <QLabel>

#include <cmath>
#include <cstring>

namespace {

using namespace daderuz;
using ui::AudioPanelView;

class AudioPanelTest : public ::testing::Test {
protected:
    void open(test::PanelProject project)
    {
        panel.reset();
        scene = test::makePanelScene(project);
        document = std::make_unique<ui::EditorDocument>(*scene);
        panel = std::make_unique<AudioPanelView>(*document);
        panel->resize(239, panel->sizeHint().height());
        panel->show();
        test::drainEvents();
    }
    void TearDown() override
    {
        panel.reset();
        document.reset();
        scene.reset();
    }

    test::LanguageScope english;
    std::unique_ptr<scene::Scene3D> scene;
    std::unique_ptr<ui::EditorDocument> document; // the panels' way in
    std::unique_ptr<AudioPanelView> panel;
};

TEST_F(AudioPanelTest, OffersTheTracksTheProjectHas)
{
    struct Case {
        test::PanelProject project;
        QStringList texts;
    };
    const Case cases[] = {
        {test::PanelProject::screenOnly, {"Audio", "No Audio Recording"}},
        {test::PanelProject::systemAudioOnly, {"Audio", "System Audio", "Volume", "1.00"}},
        {test::PanelProject::everything, {"Audio", "Microphone", "Volume", "1.00", "System Audio", "Volume", "1.00"}},
    };
    for (const Case& c : cases) {
        open(c.project);
        EXPECT_EQ(test::shownTexts(*panel), c.texts) << static_cast<int>(c.project);
        EXPECT_EQ(panel->microphone().widget != nullptr, scene->hasMicrophoneAudio.get());
        EXPECT_EQ(panel->systemAudio().widget != nullptr, scene->hasSystemAudio.get());
    }
    test::shoot(*panel, QStringLiteral("audio"));
    open(test::PanelProject::screenOnly);
    ASSERT_NE(panel->noAudioText(), nullptr);
    EXPECT_LT(panel->noAudioText()->palette().color(QPalette::WindowText).alpha(), 255) << "the secondary colour";
    test::shoot(*panel, QStringLiteral("audio-none"));
}

// Off removes the row and silences the player at once; on brings both back
// with the volume kept. A volume of 0 is not muting.
TEST_F(AudioPanelTest, TheSwitchMutesTheTrackAndTheRowSetsItsVolume)
{
    open(test::PanelProject::everything);
    const AudioPanelView::Section& mic = panel->microphone();
    ASSERT_NE(mic.widget, nullptr);
    ASSERT_TRUE(scene->microphonePlayer);
    EXPECT_TRUE(mic.toggle->isChecked());

    test::moveTo(mic.volume->slider(), 75);
    EXPECT_EQ(scene->microphoneVolume.get(), 0.75f);
    EXPECT_EQ(mic.volume->valueText()->text(), QStringLiteral("0.75"));
    EXPECT_FLOAT_EQ(scene->microphonePlayer->volume(), 0.75f);

    test::click(mic.toggle);
    EXPECT_TRUE(scene->isMicrophoneMuted.get());
    EXPECT_EQ(scene->microphonePlayer->volume(), 0.0f);
    EXPECT_FALSE(mic.volume->isVisibleTo(panel.get()));
    EXPECT_FALSE(scene->isSystemAudioMuted.get());

    test::click(mic.toggle);
    EXPECT_FALSE(scene->isMicrophoneMuted.get());
    EXPECT_FLOAT_EQ(scene->microphonePlayer->volume(), 0.75f);
    EXPECT_TRUE(mic.volume->isVisibleTo(panel.get()));
    EXPECT_EQ(mic.volume->valueText()->text(), QStringLiteral("0.75"));

    test::moveTo(mic.volume->slider(), 0);
    EXPECT_EQ(scene->microphoneVolume.get(), 0.0f);
    EXPECT_TRUE(mic.toggle->isChecked());
    EXPECT_TRUE(mic.volume->isVisibleTo(panel.get()));
    EXPECT_EQ(mic.volume->valueText()->text(), QStringLiteral("0.00"));

    // Changed elsewhere (a project read), shown here.
    scene->isSystemAudioMuted.set(true);
    EXPECT_FALSE(panel->systemAudio().toggle->isChecked());
    EXPECT_FALSE(panel->systemAudio().volume->isVisibleTo(panel.get()));
}

// `seconds` of what the rig's speakers ("sys") play, as its RMS level (mono
// float), leaving out the first quarter second while the stream settles.
// Counted in samples, not in wall time: on a loaded machine the recorder
// can take most of a second to start.
double heardLevel(double seconds, const std::string& folder)
{
    const std::string file = folder + "/heard.raw";
    const long wanted = std::lround(seconds * 48000) * static_cast<long>(sizeof(float));
    test::run("timeout 10 parec -d sys.monitor --format=float32le --rate=48000 --channels=1 --raw --latency-msec=20 "
              "| head -c " + std::to_string(wanted) + " > '" + file + "'");
    const std::string bytes = test::fileBytes(file);
    std::vector<float> samples(bytes.size() / sizeof(float));
    if (!samples.empty()) // an empty vector's data() may be null, which memcpy must not get
        std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    const std::size_t from = 12000;
    if (samples.size() <= from + 4800)
        return -1;
    double sum = 0;
    for (std::size_t i = from; i < samples.size(); ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return std::sqrt(sum / static_cast<double>(samples.size() - from));
}

TEST_F(AudioPanelTest, TheSpeakersFollowTheSwitchesWhilePlaying)
{
    // A sound server of the test's own: on the shared one, what other test
    // programs play at the same time would be heard as well.
    QString error;
    const auto sound = test::OwnSoundServer::start(&error);
    DZ_REQUIRE_RIG(sound, "PulseAudio: " + error.toStdString());
    const auto useSound = sound->useInThisProcess();
    open(test::PanelProject::everything);
    const std::string folder = test::makeTempFolder("heard").string();
    test::click(panel->systemAudio().toggle);
    scene->playAudio(0.5);
    // The microphone's tone alone (amplitude 0.25, so RMS 0.18).
    const double microphone = heardLevel(0.9, folder);
    EXPECT_GT(microphone, 0.1);
    test::click(panel->microphone().toggle);
    EXPECT_LT(heardLevel(0.8, folder), 1e-4);
    scene->pauseAudio(0);
    // The players go before their sound server does.
    panel.reset();
    document.reset();
    scene.reset();
}

} // namespace
