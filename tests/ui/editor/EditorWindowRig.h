// What the editor window's tests share: projects made as the application
// makes them (a recording's folder in the project root, an archive opened
// into a folder of its own), editors opened through the window registry,
// exit dialogs a test answers, and the project's log.
#pragma once

#include "account/AccountProtocol.h"
#include "account/UserStore.h"
#include "base/EventPump.h"
#include "base/Log.h"
#include "project/ProjectArchive.h"
#include "project/ProjectManager.h"
#include "shell/WindowManager.h"
#include "scene/LogText.h"
#include "support/EditorServicesForTests.h"
#include "support/FakeAccountService.h"
#include "support/MediaCheck.h"
#include "support/TestEnv.h"
#include "ui/ViewFactories.h"
#include "ui/editor/ExitDialog.h"
#include "ui/editor/VideoEditView.h"

#include "../../render/NumberedMovie.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

namespace daderuz::test {

namespace fs = std::filesystem;

inline bool onXServer()
{
    return QGuiApplication::platformName() == QLatin1String("xcb") && haveXServer();
}

inline project::ProjectManager& projects() { return project::ProjectManager::shared(); }

inline shell::WindowManager& registry()
{
    static const bool wired = [] {
        shell::WindowManager::shared().setViewFactories(ui::viewFactories(applicationEditorServices()));
        return true;
    }();
    (void)wired;
    return shell::WindowManager::shared();
}

// A stopped recording's folder, as the recording engine leaves it: in the
// project root, protected, a movie of `seconds`, no mouse events, and the
// "unsaved" mark.
inline fs::path newRecording(double seconds = 2)
{
    const auto folder = projects().setupNewProject();
    EXPECT_TRUE(folder);
    if (!folder)
        return {};
    EXPECT_TRUE(makeNumberedMovie(*folder / "recorded_output.mp4", seconds, 64, 48));
    std::ofstream(*folder / "recorded_output_mouse.json") << "[]";
    projects().removeVideoConfigCache(*folder); // made before the movie: read it again
    projects().markRecordingUnsaved(*folder);
    return *folder;
}

// A recording packed into `archive` and opened from it, as the tray's
// "Open Project" does; the folder it was opened into.
inline fs::path openedArchive(const fs::path& archive)
{
    const auto folder = projects().setupOldProject();
    EXPECT_TRUE(folder);
    if (!folder)
        return {};
    const auto opened = projects().openOldProject(archive, *folder);
    EXPECT_TRUE(opened) << (opened ? "" : opened.error().describe());
    return *folder;
}

inline QString identifierOf(const fs::path& folder, const std::optional<fs::path>& archive = {})
{
    const auto name = projects().projectDisplayName(folder, archive);
    return name ? QString::fromStdString(*name) : QString();
}

// The editor the registry opens for the project, once its window is on the screen.
inline ui::VideoEditView* openEditor(const fs::path& folder, const std::optional<fs::path>& archive = {})
{
    registry().openProjectWindow(folder, archive);
    QWidget* window = nullptr;
    for (const QString& id : registry().identifiers())
        if (QWidget* w = registry().window(id); w && w->findChild<ui::VideoEditView*>() &&
                                                w->findChild<ui::VideoEditView*>()->projectDirectory() == folder)
            window = w;
    EXPECT_NE(window, nullptr);
    if (!window)
        return nullptr;
    EXPECT_TRUE(pumpUntil([window] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
    return window->findChild<ui::VideoEditView*>();
}

// A user signed in against `service` (the token the export button checks
// is valid there), as a stored record that the next check reads.
inline void signInForExport(FakeAccountService& service)
{
    service.setAnswer(account::userInfoPath, HttpResponse::json(200, userReply("stored-token")));
    project::StoredUserInfo record;
    record.uid = 7;
    record.token = "stored-token";
    std::optional<bool> stored;
    account::UserStore::shared().write(record, service.origin(), [&](bool ok) { stored = ok; });
    ASSERT_TRUE(pumpUntil([&] { return stored.has_value(); }, 30000));
    ASSERT_TRUE(*stored);
}

// When DADERUZ_SCREENSHOT_DIR is set, the whole screen under `name`, to be looked at.
inline void shoot(const QString& name)
{
    const QString dir = qEnvironmentVariable("DADERUZ_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    pumpUntil([] { return false; }, 300);
    QGuiApplication::primaryScreen()->grabWindow(0).save(dir + '/' + name + QStringLiteral(".png"));
}

// Closes every window the registry holds, as a quit would.
inline void closeAllWindows()
{
    for (const QString& id : registry().identifiers())
        delete registry().window(id);
    pumpUntil([] { return false; }, 20);
}

// Exit dialogs a test answers: each question waits until the test answers it.
class ScriptedDialogs : public ui::ExitDialogs {
public:
    int exitAsked = 0;
    QStringList exitNotes;
    QStringList proposedNames;
    QStringList failures;

    void askExit(QWidget*, const QString& note, std::function<void(ui::ExitAction)> answer) override
    {
        ++exitAsked;
        exitNotes << note;
        m_exit = std::move(answer);
    }
    void askArchiveLocation(QWidget*, const QString& proposedName,
                            std::function<void(std::optional<fs::path>)> answer) override
    {
        proposedNames << proposedName;
        m_location = std::move(answer);
    }
    void showSaveFailure(QWidget*, const QString& reason, std::function<void(ui::SaveFailureChoice)> answer) override
    {
        failures << reason;
        m_failure = std::move(answer);
    }

    [[nodiscard]] bool exitOpen() const { return bool(m_exit); }
    [[nodiscard]] bool locationOpen() const { return bool(m_location); }
    [[nodiscard]] bool failureOpen() const { return bool(m_failure); }

    void answerExit(ui::ExitAction action) { std::exchange(m_exit, {})(action); }
    void answerLocation(std::optional<fs::path> place) { std::exchange(m_location, {})(std::move(place)); }
    void answerFailure(ui::SaveFailureChoice choice) { std::exchange(m_failure, {})(choice); }

private:
    std::function<void(ui::ExitAction)> m_exit;
    std::function<void(std::optional<fs::path>)> m_location;
    std::function<void(ui::SaveFailureChoice)> m_failure;
};

// Hands the editor scripted dialogs; they live as long as the editor.
inline ScriptedDialogs& scriptDialogs(ui::VideoEditView& editor)
{
    auto dialogs = std::make_unique<ScriptedDialogs>();
    ScriptedDialogs& kept = *dialogs;
    editor.setExitDialogs(std::move(dialogs));
    return kept;
}

// Everything the project's log files hold so far.
inline std::string projectLog(const fs::path& folder)
{
    base::log::flush();
    std::string text;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(folder / "log", ec))
        if (e.is_regular_file()) {
            std::ifstream in(e.path());
            text.append(std::istreambuf_iterator<char>(in), {});
        }
    return text;
}

} // namespace daderuz::test
