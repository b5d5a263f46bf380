#include "EditorWindowRig.h"

#include "support/SmallFileSystem.h"
#include "ui/editor/ArchiveSave.h"

#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <vector>

using namespace daderuz;
using namespace daderuz::test;
using ui::ExitAction;

namespace {

// A small file system of its own (the tests run as root, for whom no
// permission refuses a write), holding an archive saved earlier.
class ArchivePlace {
public:
    static constexpr const char* kOldBytes = "the archive saved earlier";

    explicit ArchivePlace(const char* size) : m_fileSystem(SmallFileSystem::mount(dir(), size))
    {
        if (m_fileSystem)
            std::ofstream(archive()) << kOldBytes;
    }
    ~ArchivePlace()
    {
        for (auto it = m_mounts.rbegin(); it != m_mounts.rend(); ++it)
            run("umount -l '" + *it + "'");
    }

    [[nodiscard]] bool mounted() const { return m_fileSystem != nullptr; }
    [[nodiscard]] fs::path dir() const { return m_dir.path().toStdString(); }
    [[nodiscard]] fs::path archive() const { return dir() / "kept.vorx"; }
    [[nodiscard]] bool mount(const std::string& options, const fs::path& what, const fs::path& where)
    {
        if (run("mount " + options + " '" + what.string() + "' '" + where.string() + "' 2>/dev/null") != 0)
            return false;
        m_mounts.push_back(where.string());
        return true;
    }
    [[nodiscard]] std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<SmallFileSystem> m_fileSystem; // unmounted after the mounts over it
    std::vector<std::string> m_mounts;
};

} // namespace

TEST(EditorWindowSaveFailure, AFailedSaveKeepsTheEditorTheProjectAndTheOldArchiveAndAsksAgain)
{
    DZ_REQUIRE_RIG(onXServer(), "an X server (scripts/test starts Xvfb)");
    const struct {
        const char* what;
        const char* size;
        std::function<bool(ArchivePlace&)> spoil;
        std::vector<std::string> left; // what the place holds afterwards
    } cases[] = {
        {"a read-only folder", "1m",
         [](ArchivePlace& p) { return run("mount -o remount,ro '" + p.dir().string() + "'") == 0; },
         {"kept.vorx"}},
        {"a full disk", "1m",
         [](ArchivePlace& p) {
             const std::string filler = "'" + (p.dir() / "filler").string() + "'";
             return run("dd if=/dev/zero of=" + filler + " bs=64k 2>/dev/null; truncate -s -4k " + filler) == 0;
         },
         {"filler", "kept.vorx"}},
        // Renaming over a mount point is refused (EBUSY) after the whole
        // archive was written beside it.
        {"a refused rename", "64m",
         [](ArchivePlace& p) { return p.mount("--bind", p.archive(), p.archive()); }, {"kept.vorx"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ArchivePlace place(c.size);
        DZ_REQUIRE_RIG(place.mounted(), "mount -t tmpfs (root)");
        ASSERT_TRUE(c.spoil(place));

        const auto folder = newRecording();
        ui::VideoEditView* editor = openEditor(folder);
        ASSERT_NE(editor, nullptr);
        ScriptedDialogs& dialogs = scriptDialogs(*editor);
        QPointer<QWidget> window = editor->window();
        window->close();
        dialogs.answerExit(ExitAction::save);
        dialogs.answerLocation(place.archive());
        ASSERT_TRUE(pumpUntil([&] { return dialogs.failureOpen(); }, 20000));

        EXPECT_EQ(fileBytes(place.archive()), ArchivePlace::kOldBytes);
        EXPECT_EQ(place.entries(), c.left) << "no temporary file stays behind";
        EXPECT_TRUE(fs::exists(folder / "recorded_output.mp4"));
        EXPECT_TRUE(projects().isMarkedUnsaved(folder));
        EXPECT_FALSE(editor->isSaving());
        ASSERT_FALSE(window.isNull());
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(registry().window(editor->identifier()), window.data());
        EXPECT_NE(projectLog(folder).find("[ERROR] Failed to save the project to file://"), std::string::npos);
        ASSERT_EQ(dialogs.failures.size(), 1);
        EXPECT_FALSE(dialogs.failures.front().isEmpty());

        // Told, the user is asked again and saves somewhere else.
        dialogs.dismissFailure();
        ASSERT_EQ(dialogs.exitAsked, 2);
        dialogs.answerExit(ExitAction::save);
        QTemporaryDir elsewhere;
        const fs::path second = fs::path(elsewhere.path().toStdString()) / "second.vorx";
        dialogs.answerLocation(second);
        EXPECT_TRUE(pumpUntil([&] { return window.isNull(); }, 20000));
        EXPECT_TRUE(fs::is_regular_file(second));
        EXPECT_FALSE(projects().isMarkedUnsaved(folder));
    }
}
