// What the editor saves it reads back, and what it cannot read it says:
// projects opened from archives whose descriptions hold as many zoom blocks
// as a project may, one more, or what no reader takes, through the window
// registry as the application opens them.
#include "EditorWindowRig.h"

#include "project/LanguageManager.h"
#include "project/ProjectInfo.h"
#include "project/SceneSettingsTable.h"
#include "scene/Scene3D.h"
#include "ui/editor/EditorDocument.h"

#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QRegularExpression>
#include <nlohmann/json.hpp>

#include <functional>

using namespace daderuz;
using namespace daderuz::test;
using ui::ExitAction;
using Json = nlohmann::ordered_json;

namespace {

class EditorDescription : public ::testing::Test {
protected:
    void SetUp() override { DZ_REQUIRE_RIG(onXServer(), "an X server (scripts/test starts Xvfb)"); }
    void TearDown() override { closeAllWindows(); }

    // A two-second recording packed into `<place>/<name>.vorx`, its
    // description replaced by what `craft` makes of it.
    fs::path archiveWith(const std::string& name, const std::function<std::string(Json&)>& craft)
    {
        const fs::path folder = newRecording();
        Json doc = Json::parse(readText(folder / "project.json"));
        writeText(folder / "project.json", craft(doc));
        const fs::path archive = fs::path(m_place.path().toStdString()) / (name + ".vorx");
        EXPECT_TRUE(project::ProjectArchive::pack(folder, archive));
        return archive;
    }

    static std::string readText(const fs::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void writeText(const fs::path& file, const std::string& text)
    {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    }

    // The editor of `archive`, opened as the application opens one.
    static ui::VideoEditView* open(const fs::path& archive) { return openEditor(openedArchive(archive), archive); }

    // Whether the editor, once shown, tells that it could not read the
    // description: the message, and the note of its exit dialog.
    static std::pair<QString, QString> whatTheEditorSays(ui::VideoEditView& editor, ScriptedDialogs& dialogs)
    {
        pumpUntil([&] { return editor.descriptionMessage() && editor.descriptionMessage()->isVisible(); }, 2000);
        QString message;
        if (QMessageBox* box = editor.descriptionMessage()) {
            message = box->text() + QLatin1Char('\n') + box->informativeText();
            for (const QLabel* label : box->findChildren<QLabel*>()) // the archive's name as it stands
                EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
            box->accept();
        }
        editor.window()->close();
        const QString note = dialogs.exitNotes.value(dialogs.exitAsked - 1);
        return {message, note};
    }

    QTemporaryDir m_place;
};

// The scene settings a user might have made, none of them the default.
void setLook(Json& scene)
{
    scene["corner_radius"] = 37.5;
    scene["elevation"] = 0.75;
    scene["scale"] = 0.9;
    scene["show_camera"] = true;
    scene["camera_position"] = "topRight";
    scene["microphone_volume"] = 0.5;
    scene["is_cursor_hidden"] = true;
    scene["background_type"] = "Color";
    scene["solid_color_name"] = "#123456";
}

// `count` blocks with the application's identities side by side over the
// two-second recording, in start order, with times of many digits.
Json blocks(std::size_t count)
{
    Json list = Json::array();
    for (std::size_t i = 0; i < count; ++i) {
        const double start = 1.9 * i / count;
        auto block = project::TimelineZoomGroup::make(start, start + 0.9 / count, 1.0f + (i % 7) / 3.0f);
        block.isDisabled = i % 5 == 0;
        if (i % 3 == 0) {
            block.isManual = true;
            block.scalePoint = base::Point{i * 0.123456789, i * 0.987654321};
        }
        list.push_back(block);
    }
    return list;
}

// The look with one setting written as `raw` stands, as no JSON library
// writes it.
std::function<std::string(Json&)> withRawSetting(const char* key, const char* raw)
{
    return [key, raw](Json& doc) {
        setLook(doc["scene_config"]);
        doc["scene_config"][key] = "@";
        std::string text = doc.dump();
        return text.replace(text.find("\"@\""), 3, raw);
    };
}

} // namespace

// The bound's blocks are read, saved by the editor and read back, every block
// and setting equal; no block is added beyond them. A description one block
// beyond the bound, one that is not JSON, holds a number beyond a double,
// or has a bad date opens with the default look and a message naming the
// archive and the reason, never silently, and its exit dialog says that
// saving writes the settings shown. (One larger than the reader's cap: the
// next test.)
TEST_F(EditorDescription, TheBoundsBlocksAreReadBackAndWhatCannotBeReadIsSaid)
{
    const QString savesShown = project::localized(QStringLiteral("save_writes_shown_settings"));
    const auto compact = [](Json& doc) { return doc.dump(); };
    const struct {
        const char* what;
        std::function<std::string(Json&)> craft;
        const char* reason = nullptr; // in the message; none: the description is read
    } cases[] = {
        {"the bound's blocks",
         [&](Json& doc) {
             setLook(doc["scene_config"]);
             doc["scene_config"]["scenes"] = blocks(project::kMaxZoomBlocks);
             return compact(doc);
         }},
        {"one block more",
         [&](Json& doc) {
             setLook(doc["scene_config"]);
             doc["scene_config"]["scenes"] = blocks(project::kMaxZoomBlocks + 1);
             return compact(doc);
         },
         "zoom blocks"},
        {"not JSON", [](Json& doc) { return doc.dump().substr(0, 100); }, "not valid JSON"},
        {"a number beyond a double", withRawSetting("elevation", "1e400"), "not valid JSON"},
        {"not a number", withRawSetting("scale", "NaN"), "not valid JSON"},
        {"a bad date",
         [](Json& doc) {
             setLook(doc["scene_config"]);
             doc["recording_date"] = "yesterday";
             return doc.dump();
         },
         "recording_date"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path archive = archiveWith(c.what, c.craft);
        ui::VideoEditView* editor = open(archive);
        ASSERT_NE(editor, nullptr);
        const scene::Scene3D& scene = editor->scene();
        ScriptedDialogs& dialogs = scriptDialogs(*editor);
        if (c.reason) {
            EXPECT_NE(scene.cornerRadius.get(), 37.5) << "the default look";
            EXPECT_TRUE(scene.scenes.get().empty());
            const auto [message, note] = whatTheEditorSays(*editor, dialogs);
            EXPECT_TRUE(message.startsWith(project::localized(QStringLiteral("description_unreadable"))))
                << message.toStdString();
            EXPECT_TRUE(message.contains(QString::fromStdString(archive.filename().string()))) << message.toStdString();
            EXPECT_TRUE(message.contains(QString::fromLatin1(c.reason))) << message.toStdString();
            EXPECT_EQ(note, savesShown);
            dialogs.answerExit(ExitAction::discard);
            continue;
        }
        ASSERT_EQ(scene.scenes.get().size(), project::kMaxZoomBlocks);
        EXPECT_EQ(scene.cornerRadius.get(), 37.5);
        const project::SceneConfig shown = editor->document().snapshot().snapshotForSaving();
        EXPECT_FALSE(editor->document().requestAddZoomBlock(1.95, 2.0f, 0.02)) << "no block beyond the bound";
        EXPECT_EQ(scene.scenes.get().size(), project::kMaxZoomBlocks);
        const auto [message, note] = whatTheEditorSays(*editor, dialogs);
        EXPECT_TRUE(message.isEmpty()) << message.toStdString();
        EXPECT_TRUE(note.isEmpty()) << note.toStdString();

        // Saved over its archive, pretty-printed, and opened again.
        QPointer<QWidget> window = editor->window();
        dialogs.answerExit(ExitAction::save);
        programArchiveSaves().waitUntilIdle();
        ASSERT_TRUE(pumpUntil([&] { return window.isNull(); }, 20000)) << "saved and closed";
        ui::VideoEditView* reopened = open(archive);
        ASSERT_NE(reopened, nullptr);
        EXPECT_EQ(reopened->document().snapshot().snapshotForSaving(), shown);
        ScriptedDialogs& again = scriptDialogs(*reopened);
        const auto [messageAgain, noteAgain] = whatTheEditorSays(*reopened, again);
        EXPECT_TRUE(messageAgain.isEmpty() && noteAgain.isEmpty()) << messageAgain.toStdString();
        again.answerExit(ExitAction::discard);
    }
}

// A save whose description would be more than its reader takes (only
// hand-made texts can make it so) fails with a message before anything is
// written; the archive saved earlier stays as it was.
TEST_F(EditorDescription, ASaveBeyondTheReadersCapFailsAndKeepsTheArchive)
{
    const fs::path archive = archiveWith("long", [](Json& doc) { return doc.dump(); });
    const std::string before = readText(archive);
    ui::VideoEditView* editor = open(archive);
    ASSERT_NE(editor, nullptr);
    auto block = project::TimelineZoomGroup::make(0.5, 1, 2.0f);
    block.id.assign(project::ProjectInfo::kMaxFileBytes, 'i');
    editor->scene().scenes.set({block});
    ScriptedDialogs& dialogs = scriptDialogs(*editor);
    editor->window()->close();
    dialogs.answerExit(ExitAction::save);
    programArchiveSaves().waitUntilIdle();
    ASSERT_TRUE(pumpUntil([&] { return dialogs.failureOpen(); }));
    EXPECT_EQ(dialogs.failures, QStringList{project::localized(QStringLiteral("save_reason_settings_unwritable"))});
    EXPECT_EQ(readText(archive), before);
    EXPECT_NE(readText(editor->projectDirectory() / "project.json").size(), 0u);
    EXPECT_LT(readText(editor->projectDirectory() / "project.json").size(), project::ProjectInfo::kMaxFileBytes);
    dialogs.answerFailure(ui::SaveFailureChoice::discard);
}

// A description one byte over the reader's cap opens as any unreadable one
// (the default look, the message, the exit dialog's note), and the message
// says why in the interface language, naming the archive and the cap; the
// file refused is the archive's unpacked copy in a temporary folder, a path
// that means nothing to the user and is not shown.
TEST_F(EditorDescription, ADescriptionOverTheCapIsRefusedNamingTheArchiveAndTheCap)
{
    const fs::path archive = archiveWith("over the cap", [](Json& doc) {
        setLook(doc["scene_config"]);
        std::string text = doc.dump();
        return text + std::string(project::ProjectInfo::kMaxFileBytes + 1 - text.size(), ' ');
    });
    project::LanguageManager& languages = project::LanguageManager::shared();
    const project::AppLanguage before = languages.selectedLanguage();
    // The cap as the message writes it: the same grouping in both languages.
    const QString cap = QLocale(QLocale::English).toString(static_cast<qint64>(project::ProjectInfo::kMaxFileBytes));
    for (const project::AppLanguage language : {project::AppLanguage::chinese, project::AppLanguage::english}) {
        SCOPED_TRACE(std::string(project::rawValue(language)));
        languages.setSelectedLanguage(language);
        ui::VideoEditView* editor = open(archive);
        ASSERT_NE(editor, nullptr);
        EXPECT_NE(editor->scene().cornerRadius.get(), 37.5) << "the default look";
        const QString folder = QString::fromStdString(editor->projectDirectory().string());
        ScriptedDialogs& dialogs = scriptDialogs(*editor);
        const auto [message, note] = whatTheEditorSays(*editor, dialogs);
        EXPECT_TRUE(message.startsWith(project::localized(QStringLiteral("description_unreadable"))))
            << message.toStdString();
        // Every word of the reason's text around what it names, in this language.
        const QString reason = project::localized(QStringLiteral("description_too_large"));
        ASSERT_NE(reason, QStringLiteral("description_too_large")) << "no text for the reason";
        for (const QString& words : reason.split(QRegularExpression(QStringLiteral("%[1-9]")), Qt::SkipEmptyParts))
            EXPECT_TRUE(message.contains(words)) << words.toStdString() << " in " << message.toStdString();
        EXPECT_TRUE(message.contains(QString::fromStdString(archive.filename().string()))) << message.toStdString();
        EXPECT_TRUE(message.contains(cap)) << "the cap, " << cap.toStdString() << ": " << message.toStdString();
        EXPECT_FALSE(message.contains(folder)) << message.toStdString();
        EXPECT_FALSE(message.contains(QStringLiteral("project.json"))) << message.toStdString();
        EXPECT_EQ(note, project::localized(QStringLiteral("save_writes_shown_settings")));
        dialogs.answerExit(ExitAction::discard);
    }
    languages.setSelectedLanguage(before);
}
