/*
 * Tests how DisplayState lists the displays that a synthetic capture backend reports, proposes a
 * selected display from where the environment's "main" window sits, keeps its old list when a
 * refresh fails, and stores a last-chosen ID apart from the proposal. Every test starts from a
 * fixture with two displays: display 1 at 1920x1080 pixels with scale 1 and marked primary, and
 * display 2 at 2880x1800 pixels with scale 2. Each refresh reports completion through a callback,
 * so the fixture's helper pumps events until that callback has run.
 */
#include "FakeCaptureEnvironment.h"

#include "base/UserDefaults.h"
#include "record/DisplayState.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace daderuz;
using record::DisplayInfo;
using record::DisplayState;

namespace {

class DisplayStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        capture.addDisplay(1, QRect(0, 0, 1920, 1080), 1.0, /*primary=*/true);
        capture.addDisplay(2, QRect(1920, 0, 2880, 1800), 2.0);
    }

    void refresh()
    {
        bool done = false;
        state.refreshDisplays([&] { done = true; });
        // pumpUntil keeps the event loop running until the callback sets done, and the assertion
        // fails if that never happens.
        ASSERT_TRUE(test::pumpUntil([&] { return done; }));
    }

    // Declaration order is initialisation order: capture installs the shared backend and
    // environment, and dir must exist before defaults takes a file path inside it, all before
    // state is built from them.
    test::SyntheticCapture capture;
    QTemporaryDir dir;
    base::UserDefaults defaults{dir.filePath(QStringLiteral("d.conf"))};
    DisplayState state{capture.backend, &defaults};
};

TEST_F(DisplayStateTest, ListsEveryDisplayAndProposesTheOneOfTheMainWindow)
{
    // Puts the "main" window on display 2, so the proposal should be display 2 rather than the
    // first display.
    capture.environment->windows[QStringLiteral("main")] = 2;
    int listChanges = 0;
    QObject::connect(&state, &DisplayState::availableDisplaysChanged, [&] { ++listChanges; });
    refresh();

    const auto& displays = state.availableDisplays();
    ASSERT_EQ(displays.size(), 2u);
    EXPECT_EQ(displays[0].name, "Display 1");
    EXPECT_EQ(displays[1].name, "Display 2");
    // Display 2 is 2880x1800 pixels at scale 2, which gives 1440x900 in points.
    EXPECT_EQ(displays[1].resolution, QSizeF(1440, 900)) << "points";
    // Each entry, whichever display it is, is expected to report 60 Hz, isMain, the main screen's
    // scale of 1.0 and no uuid.
    for (const DisplayInfo& d : displays) {
        EXPECT_EQ(d.refreshRate, 60);
        EXPECT_TRUE(d.isMain);
        EXPECT_EQ(d.scale, 1.0) << "the main screen's scale for every display";
        EXPECT_FALSE(d.uuid);
    }
    ASSERT_TRUE(state.selectedDisplay());
    EXPECT_EQ(state.selectedDisplay()->id, 2u);
    // One refresh should emit exactly one list-changed signal.
    EXPECT_EQ(listChanges, 1);
}

TEST_F(DisplayStateTest, ProposalFollowsTheMainWindowOrTheFirstMainDisplay)
{
    struct Case {
        const char* name;
        std::optional<std::optional<uint32_t>> mainWindow; // absent: no window "main"
        std::optional<uint32_t> proposed;
    };
    // With no window the proposal falls to display 1; a window on unlisted display 7 or on no
    // display gives no proposal at all, with no fallback.
    const Case cases[] = {
        {"no main window: the first display", std::nullopt, 1},
        {"main window on display 1", std::optional<uint32_t>(1), 1},
        {"main window on an unlisted display", std::optional<uint32_t>(7), std::nullopt},
        {"main window on no display", std::optional<uint32_t>(), std::nullopt},
    };
    for (const Case& c : cases) {
        // Cleared on every pass so that the previous case's window does not carry over.
        capture.environment->windows.clear();
        if (c.mainWindow)
            capture.environment->windows[QStringLiteral("main")] = *c.mainWindow;
        refresh();
        EXPECT_EQ(state.selectedDisplay() ? std::optional<uint32_t>(state.selectedDisplay()->id) : std::nullopt,
                  c.proposed)
            << c.name;
    }
}

TEST_F(DisplayStateTest, APickLastsUntilTheNextRefresh)
{
    refresh();
    // A manual pick of display 2 holds only until the next refresh, which re-proposes display 1
    // because no main window exists.
    state.setSelectedDisplay(state.availableDisplays()[1]);
    EXPECT_EQ(state.selectedDisplay()->id, 2u);
    refresh();
    EXPECT_EQ(state.selectedDisplay()->id, 1u);
}

TEST_F(DisplayStateTest, AFailedRefreshKeepsTheListAndSetsTheError)
{
    refresh();
    const auto before = state.availableDisplays();
    // The backend now fails. The list and the selection from the earlier refresh should survive,
    // and the error should wrap the backend's message.
    capture.backend->setShareableContent(base::fail("CaptureStream", 2, "cannot connect to the X server"));
    refresh();
    EXPECT_EQ(state.availableDisplays(), before);
    EXPECT_EQ(state.selectedDisplay()->id, 1u);
    ASSERT_TRUE(state.error());
    EXPECT_EQ(state.error()->kind, record::DisplayError::Case::unknown);
    ASSERT_TRUE(state.error()->underlying);
    EXPECT_EQ(state.error()->underlying->message, "cannot connect to the X server");

    // A successful refresh with the single display 5 replaces the list but leaves the earlier
    // error set.
    capture.backend->setShareableContent(platform::ShareableContent{{{5, QRect(0, 0, 800, 600)}}, {}});
    refresh();
    ASSERT_EQ(state.availableDisplays().size(), 1u);
    EXPECT_EQ(state.availableDisplays()[0].name, "Display 5");
    EXPECT_TRUE(state.error()) << "a successful refresh leaves the error";
}

TEST_F(DisplayStateTest, TheStoredChoiceIsKeptApart)
{
    EXPECT_FALSE(state.lastSelectedDisplayID());
    state.setLastSelectedDisplayID(QStringLiteral("2"));
    EXPECT_EQ(state.lastSelectedDisplayID(), QStringLiteral("2"));
    refresh();
    // A stored choice of "2" does not steer the proposal away from display 1.
    EXPECT_EQ(state.selectedDisplay()->id, 1u) << "no part in the proposal";
    state.setLastSelectedDisplayID(std::nullopt);
    // Clearing the choice removes the key from defaults instead of storing an empty value.
    EXPECT_FALSE(defaults.value(QStringLiteral("lastSelectedDisplayID")).isValid());
}

} // namespace
