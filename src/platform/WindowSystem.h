// What the application's top-level windows need of the desktop beyond Qt:
// levels, being shown on every workspace, input transparency, rounded
// corners, a title bar that leaves the whole window to its content, and
// moving by the background.
//
// Levels use the model's numbers (normal 0, status bar 25, screen saver
// 1000). A window of a level above 0 asks the window manager to keep it above
// other applications' windows (EWMH "above" state) and, among our own
// windows, one of a higher level is raised over one of a lower level whenever
// one of them is shown. A window manager keeps "above" windows in a layer
// over ordinary ones, so that an ordinary window that opens or is raised
// still lies beneath them (openbox); where none runs, the backend sees an
// ordinary window of ours map or rise and raises ours of higher levels over
// it again at once, so that our windows stand as a window manager stacks
// them from the moment they open. A window manager that puts full-screen
// windows in a layer above "above" windows still shows them over ours: X11
// has no higher request short of bypassing the window manager, which would
// cost keyboard focus and moving.
//
// Among our windows of one level, the one shown last is on top.
//
// Windows that ask or tell the user something follow one rule here: every
// dialog of ours (a QDialog window: message boxes, file dialogs, the export
// options) and every window marked with setAsksUser(). Whenever one is shown
// it comes up above every other window of ours and takes the focus: it takes
// kDialogWindowLevel (a higher level of its own stays); one shown without
// activating (Qt::WA_ShowWithoutActivating or Qt::WindowDoesNotAcceptFocus:
// a notice during a recording) comes up above but leaves the keyboard where
// it is, and hands none on when it hides. Our other windows
// keep their stacking among themselves while it is open, its owner too: a
// window manager keeps a dialog of the "above" layer over its owner of a
// lower one, and lifting the owner would put it over the main window for as
// long as the dialog is open. A window of ours shown while one is open (the
// main window mapping after a message, for one) goes beneath it, and when
// that window takes the focus, the open one takes it back. When one of them
// hides, the keyboard goes back to the window it was opened for (ownerOf();
// when that one has gone too, the one that one was opened for), or to the
// topmost window still open that asks for that window, where that one is
// shown; the stacking is left as it is. Where the window was opened for none
// that is shown (the recovery notice), or a window of ours that held the
// keyboard hides (the main window closed by its button while the editor is
// open), and the keyboard is then nowhere (no window manager gave it to
// another window), the topmost window of ours still open that asks, else the
// window of ours that stands highest on the screen and takes the focus,
// takes it. "Highest on the screen" is the server's stacking order (the
// window manager's client list, else the root's children), never Qt's list
// of windows, which is in no order and holds windows that are no windows of
// the desktop's (the tray icon's, embedded in the tray). A window shown
// without activation (a notice while the user works) never takes the
// keyboard from this rule. The rule is an application-wide event filter
// installed with the first use of shared(); a dialog shown before that is
// brought above then.
//
// Settings made before a window is shown are applied when it maps and again
// on every later show (the window manager forgets them when a window is
// withdrawn).
//
// Lifecycle: WindowSystem::shared() picks the X11 backend when Qt runs on
// xcb, else a Qt-only backend (offscreen tests, DADERUZ_PLATFORM=null).
// Main thread only.
#pragma once

#include <QFlags>
#include <QRectF>

#include <cstdint>
#include <optional>
#include <vector>

class QWidget;

namespace daderuz::platform {

struct ScreenInfo;

inline constexpr int kNormalWindowLevel = 0;
inline constexpr int kStatusWindowLevel = 25;
inline constexpr int kScreenSaverWindowLevel = 1000;
// Above every level our other windows take (the highest lie a few above the
// screen saver's).
inline constexpr int kDialogWindowLevel = kScreenSaverWindowLevel + 100;

enum class TitleButton { close = 1, miniaturize = 2, zoom = 4 };
Q_DECLARE_FLAGS(TitleButtons, TitleButton)

class WindowSystem {
public:
    virtual ~WindowSystem();

    static WindowSystem& shared();

    // --- levels ---
    void setLevel(QWidget* window, int level);
    [[nodiscard]] static int level(const QWidget* window);
    // Raises our visible leveled windows in ascending level order.
    void restack();
    // True when `upper` is stacked above `lower` on the screen (both shown).
    [[nodiscard]] virtual bool isAbove(const QWidget* upper, const QWidget* lower) const = 0;

    // --- windows that ask or tell the user something ---
    // Follows the rule above as a dialog does (a window that is no QDialog),
    // opened for `owner`'s window (none: its parent's window, if any).
    void setAsksUser(QWidget* window, QWidget* owner = nullptr);
    [[nodiscard]] static bool asksUser(const QWidget* window);
    // The window a window that asks was opened for: the one given to
    // setAsksUser(), else its parent's window; null for none.
    [[nodiscard]] static QWidget* ownerOf(const QWidget* window);

    // --- workspaces ---
    void setShownOnAllWorkspaces(QWidget* window, bool onAll);
    // What the desktop holds for the window (EWMH desktop "all" or the sticky
    // state); without a window system, what was asked.
    [[nodiscard]] virtual bool isShownOnAllWorkspaces(const QWidget* window) const = 0;
    // True when a window manager runs.
    [[nodiscard]] virtual bool windowManagerRunning() const = 0;

    // --- input and looks ---
    // Clicks and motion pass through to what lies beneath.
    void setIgnoresMouseEvents(QWidget* window, bool ignores);
    [[nodiscard]] static bool ignoresMouseEvents(const QWidget* window);
    // Rounded corners that clip the content (a shape mask kept in step with
    // the window's size; corners are not antialiased). 0 removes it.
    void setCornerRadius(QWidget* window, double radius);
    [[nodiscard]] virtual bool compositorRunning() const = 0;
    // No window-manager frame: the content fills the window and the buttons
    // asked for float over its top-left corner.
    void setTitlebarTransparent(QWidget* window, TitleButtons buttons);
    // A press on the window's background (not on a control) drags the window.
    void setMovableByBackground(QWidget* window, bool movable);

    // --- identity and place ---
    // The window-system id of a top-level window (X11: the client window's
    // id); the number screen capture uses to leave the window out.
    [[nodiscard]] static uint64_t windowNumber(QWidget* window);
    // The window's frame in model coordinates (points, y up).
    [[nodiscard]] static QRectF frame(const QWidget* window);
    // Moves and sizes the window so that its frame becomes `frame`.
    static void setFrame(QWidget* window, const QRectF& frame);
    // The display holding the largest part of the window; none when the
    // window lies on no display.
    [[nodiscard]] static std::optional<ScreenInfo> screenOf(const QWidget* window);

protected:
    // What setShownOnAllWorkspaces() asked for; none when never asked.
    [[nodiscard]] static std::optional<bool> requestedOnAllWorkspaces(const QWidget* window);

    // Applied to the native window before every map.
    virtual void applyBeforeMap(QWidget* window) = 0;
    // Applied to a mapped window when a setting changes while it is shown.
    virtual void applyWhileMapped(QWidget* window) = 0;
    // Applied to a window whose native window exists when its level changes,
    // mapped or not (one made later takes Qt's stays-on-top flag).
    virtual void applyLevel(QWidget* window) = 0;
    // Applied once a shown window is on the screen: a window manager may
    // have dropped what was set before the map (a window withdrawn and shown
    // again at once).
    virtual void applyAfterMap(QWidget* window) = 0;
    // Told by the backend when a top-level window of ours was mapped or moved
    // up in the stacking: where no window manager keeps the layers, ours of
    // higher levels are raised over an ordinary one again.
    void windowRose(QWidget* window);
    // Our top-level windows that are on the screen, as the window system
    // stacks them, bottom to top; empty where it cannot tell (the levels and
    // the order of showing decide then).
    [[nodiscard]] virtual std::vector<QWidget*> stackedWindows() const { return {}; }
    // True when no window has the keyboard (it went back to the root, as it
    // does when the window that held it hides and nothing hands it on).
    [[nodiscard]] virtual bool keyboardNowhere() const { return false; }

private:
    void track(QWidget* window);
    // Puts a shown window last among ours, so that it is raised after the
    // others of its level.
    void shownLast(QWidget* window);
    void applyShapeMask(QWidget* window);
    // The rule for windows that ask or tell (above): installed once per
    // application object.
    void followDialogs();
    void bringAbove(QWidget* dialog);
    // Once `shown` is on the screen: restacks, and gives the focus to the
    // topmost open window that asks when `shown` is one or takes the focus.
    void keepDialogsAbove(QWidget* shown);
    // Our topmost shown window that asks (and takes the focus, when
    // `takingFocus`).
    [[nodiscard]] static QWidget* topmostDialog(bool takingFocus = false);
    // Our shown window that takes the focus and stands highest on the screen.
    [[nodiscard]] QWidget* highestTakingFocus() const;
    // Once `gone` has hidden: the keyboard to the next, when it asked or held
    // the keyboard.
    void focusNextAfter(QWidget* gone);
    // The topmost shown window that asks and was opened for `owner`.
    [[nodiscard]] static QWidget* topmostDialogOf(const QWidget* owner);

    bool m_restackQueued = false;
    friend class WindowTracker;
    friend class DialogRule;
};

} // namespace daderuz::platform

Q_DECLARE_OPERATORS_FOR_FLAGS(daderuz::platform::TitleButtons)
