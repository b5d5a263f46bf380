// Hand-made project descriptions, opened in the real executable as a launch
// argument: each opens its editor with its values brought within bounds (or,
// when it cannot be read, with the default look and a message saying so),
// the program stays up, and its peak memory stays within twice that of the
// same project with sane values. A cut archive opens no editor and says why.
#include "ArchiveFixture.h"
#include "LaunchRig.h"
#include "project/ProjectInfo.h"
#include "project/ProjectManager.h"
#include "project/SceneSettingsTable.h"
#include "support/OwnXServer.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace {

using daderuz::test::Launch;
using daderuz::test::UserHome;
using daderuz::test::waitFor;
using Json = nlohmann::ordered_json;

class HostileProject : public ::testing::Test {
protected:
    void SetUp() override { DZ_REQUIRE_RIG(daderuz::test::haveXServer(), "X server"); }

    // A valid archive (a 0.5 s movie) whose scene settings `craft` changes;
    // written compact, as an attacker would to fit the most in the read cap.
    // A `number` replaces every "@NUMBER@" string as it stands in the text, so
    // numbers beyond what a JSON library writes reach the file.
    QString archive(const QString& name, const std::function<void(Json& scene)>& craft, const std::string& number = {})
    {
        const QString work = m_home.path() + QStringLiteral("/crafted");
        if (daderuz::test::makeProjectArchive(work, name).isEmpty())
            return {};
        const std::filesystem::path folder = (work + QStringLiteral("/src/") + name).toStdString();
        Json doc;
        {
            std::ifstream in(folder / "project.json");
            doc = Json::parse(in, nullptr, false);
        }
        if (doc.is_discarded())
            return {};
        craft(doc["scene_config"]);
        std::string text = doc.dump();
        for (std::size_t at; !number.empty() && (at = text.find("\"@NUMBER@\"")) != std::string::npos;)
            text.replace(at, 10, number);
        std::ofstream(folder / "project.json", std::ios::trunc) << text;
        const QString packed = work + QLatin1Char('/') + name + QStringLiteral(".vorx");
        if (!daderuz::project::ProjectManager::shared().createArchive(folder, packed.toStdString()))
            return {};
        return packed;
    }

    // Peak resident memory of a process in kB (VmHWM), 0 when unknown.
    static long peakKb(qint64 pid)
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').value(0).toLong();
        return 0;
    }

    // Whether one of `windows` is a message titled as the menu's "Open
    // Project", in any of the interface's languages.
    static bool showsAMessage(const QStringList& windows)
    {
        return std::ranges::any_of(windows, [](const QString& w) {
            return w.startsWith(QStringLiteral("Open Project ")) || w.startsWith(QString::fromUtf8("打开项目 "))
                || w.startsWith(QString::fromUtf8("開啟專案 "));
        });
    }

    // Launches the program on `archive`; the editor's window must come up and
    // the program live on, with a message beside it when `message`. Its peak
    // memory then.
    long openAndMeasure(const QString& archive, const QString& window, bool message = false)
    {
        Launch app(m_home, {archive});
        EXPECT_TRUE(waitFor([&] { return app.visibleWindows().contains(window); }, 60000))
            << app.visibleWindows().join(QLatin1Char(',')).left(600).toStdString()
            << m_home.log().right(2000).toStdString();
        waitFor([] { return false; }, 1000); // the first paints and the camera path
        EXPECT_TRUE(app.running());
        const QStringList shown = app.visibleWindows();
        EXPECT_TRUE(shown.contains(window));
        EXPECT_EQ(showsAMessage(shown), message) << shown.join(QLatin1Char(',')).left(600).toStdString();
        return peakKb(app.pid());
    }

    UserHome m_home;
};

// Every number the scene settings hold, at one value.
void setEveryNumber(Json& scene, const Json& value)
{
    for (const char* key : {"corner_radius", "elevation", "scale", "microphone_volume", "system_audio_volume",
                            "mouse_base_scale", "camera_height_ratio", "camera_corner_radius", "rotation_intensity",
                            "motion_intensity"})
        scene[key] = value;
    scene["scenes"] = Json::array({{{"start_time", value},
                                    {"end_time", value},
                                    {"zoom", value},
                                    {"type", "ZOOM"},
                                    {"id", "A"},
                                    {"is_disabled", false},
                                    {"is_manual", true},
                                    {"scale_point", {value, value}}}});
}

Json block(double start, double end, int id)
{
    return {{"start_time", start}, {"end_time", end}, {"zoom", 2},          {"type", "ZOOM"},
            {"id", std::to_string(id)}, {"is_disabled", false}, {"is_manual", false}};
}

} // namespace

TEST_F(HostileProject, HandMadeDescriptionsOpenWithinBoundsAndTheProgramLives)
{
    const QString sane = archive(QStringLiteral("Sane"), [](Json& scene) {
        scene["elevation"] = 1.0;
        scene["corner_radius"] = 30;
        scene["scale"] = 0.8;
        for (int i = 0; i < 20; ++i)
            scene["scenes"].push_back(block(i * 0.02, i * 0.02 + 0.01, i));
    });
    ASSERT_FALSE(sane.isEmpty());
    const long saneKb = openAndMeasure(sane, QStringLiteral("Sane 1200x800"));
    ASSERT_GT(saneKb, 0);

    const auto everyNumber = [](Json& scene) { setEveryNumber(scene, "@NUMBER@"); };
    // The parser refuses a number beyond a double ("1e999"): the description
    // cannot be read, and the editor opens untitled with the default look and
    // says so. So does a description with more zoom blocks than a project
    // holds, or larger than the reader takes.
    const QString untitled = QString::fromUtf8("未命名");
    const struct {
        const char* what;
        QString archive;
        QString title = {}; // the window's, when not the archive's name: then a message says why
    } cases[] = {
        // Within the 8 MB read cap of a description; all within the 0.5 s
        // recording, so every one of them is in view at the fitted scale.
        {"58,000 zoom blocks", archive(QStringLiteral("Crowded"),
                                       [](Json& scene) {
                                           for (int i = 0; i < 58000; ++i)
                                               scene["scenes"].push_back(
                                                   block(i * 0.5 / 58000, (i + 0.5) * 0.5 / 58000, i));
                                       })},
        {"every number at 1e308", archive(QStringLiteral("Huge"), everyNumber, "1e308")},
        {"every number at -1e308", archive(QStringLiteral("NegativeHuge"), everyNumber, "-1e308")},
        {"every number beyond a double", archive(QStringLiteral("Infinite"), everyNumber, "1e999"), untitled},
        {"every number at 0", archive(QStringLiteral("Zero"), everyNumber, "0")},
        {"a zoom block more than a project holds", archive(QStringLiteral("Beyond"),
                                                           [](Json& scene) {
                                                               for (std::size_t i = 0;
                                                                    i <= daderuz::project::kMaxZoomBlocks; ++i)
                                                                   scene["scenes"].push_back(block(0, 0.1, int(i)));
                                                           }),
         untitled},
        {"larger than the reader takes",
         archive(QStringLiteral("Large"),
                 [](Json& scene) { scene["wallpaper_name"] = std::string(daderuz::project::ProjectInfo::kMaxFileBytes, 'w'); }),
         untitled},
        {"block times reversed and beyond the recording",
         archive(QStringLiteral("Times"),
                 [](Json& scene) {
                     scene["scenes"] = Json::array({block(0.4, 0.1, 1), block(0.3, 1e300, 2), block(5, 9, 3),
                                                    block(-1e308, -1, 4)});
                 })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.archive.isEmpty());
        const QString name = c.title.isEmpty() ? QFileInfo(c.archive).completeBaseName() : c.title;
        const long kb = openAndMeasure(c.archive, name + QStringLiteral(" 1200x800"), !c.title.isEmpty());
        EXPECT_GT(kb, 0);
        EXPECT_LE(kb, 2 * saneKb) << "peak " << kb << " kB against " << saneKb << " kB with sane values";
    }
}

// An archive cut short (a download that stopped, a copy onto a full disk),
// or one listing a member twice, opens no editor: the user is told where it
// fails (the file it ends inside, the file after which it ends, the file it
// lists twice), and the program lives on. Laid out as a recording with
// system audio packs: the system audio after the mouse events, so that a cut
// right after them leaves every required file whole.
TEST_F(HostileProject, ACutOrDoubledArchiveIsRefusedWithAMessageSayingWhere)
{
    const QString work = m_home.path() + QStringLiteral("/crafted");
    ASSERT_FALSE(daderuz::test::makeProjectArchive(work, QStringLiteral("Whole")).isEmpty());
    const std::filesystem::path folder = (work + QStringLiteral("/src/Whole")).toStdString();
    std::ofstream(folder / "recorded_output_system.m4a", std::ios::binary) << std::string(3000, 's');
    const std::filesystem::path whole = (work + QStringLiteral("/Whole.vorx")).toStdString();
    ASSERT_TRUE(daderuz::project::ProjectManager::shared().createArchive(folder, whole));
    QFile file(QString::fromStdString(whole.string()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();
    const qsizetype movie = bytes.indexOf("./recorded_output.mp4");
    const qsizetype mouse = bytes.indexOf("./recorded_output_mouse.json");
    ASSERT_GT(movie, 0);
    ASSERT_GT(mouse, movie);
    // A second description appended, as GNU tar appends.
    const std::filesystem::path twice = (m_home.path() + QStringLiteral("/Twice.vorx")).toStdString();
    std::filesystem::copy_file(whole, twice);
    std::filesystem::create_directories(work.toStdString() + "/other");
    std::ofstream(work.toStdString() + "/other/project.json") << "{}";
    ASSERT_EQ(daderuz::test::run("tar -rf '" + twice.string() + "' -C '" + work.toStdString() + "/other' ./project.json"), 0);

    const struct {
        const char* what;
        QByteArray bytes; // empty: the archive at `twice`
        QString reason;
    } cases[] = {
        {"cut inside the movie", bytes.left(movie + 512 + 1000),
         QStringLiteral("Incomplete file in the archive: recorded_output.mp4")},
        {"cut right after the mouse events", bytes.left(mouse + 1024), // "[]" in one block
         QStringLiteral("The archive ends early, after recorded_output_mouse.json")},
        {"the description twice", {}, QStringLiteral("File listed twice in the archive: project.json")},
    };
    int attempt = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QString archive = QString::fromStdString(twice.string());
        if (!c.bytes.isEmpty()) {
            archive = m_home.path() + QStringLiteral("/Cut%1.vorx").arg(attempt++);
            QFile out(archive);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly) && out.write(c.bytes) == c.bytes.size());
        }
        Launch app(m_home, {archive});
        EXPECT_TRUE(waitFor([&] { return showsAMessage(app.visibleWindows()); }))
            << app.visibleWindows().join(QLatin1Char(',')).toStdString();
        // The message shows the reason the log gives.
        EXPECT_TRUE(m_home.log().contains(QStringLiteral("Failed to open kemo file: ") + c.reason))
            << m_home.log().right(2000).toStdString();
        waitFor([] { return false; }, 300);
        EXPECT_TRUE(app.running());
        EXPECT_EQ(app.visibleWindows().size(), 1) << "no editor beside the message: "
                                                  << app.visibleWindows().join(QLatin1Char(',')).toStdString();
    }
}
