// WindowSystem on X11 through Qt's own xcb connection, so that what we set on
// a window is ordered with Qt's requests for it: EWMH desktop and sticky state
// for all workspaces, the stacking order read from the server. It watches
// Qt's events for our top-level windows being mapped or restacked (a native
// event filter on the application object) and tells WindowSystem::windowRose.
//
// Main thread only.
#pragma once

#include "platform/WindowSystem.h"

#include <QAbstractNativeEventFilter>

#include <xcb/xcb.h>

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace daderuz::platform {

class X11WindowSystem : public WindowSystem, public QAbstractNativeEventFilter {
public:
    // Null when Qt does not run on xcb.
    [[nodiscard]] static std::unique_ptr<X11WindowSystem> create();
    ~X11WindowSystem() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    [[nodiscard]] bool isAbove(const QWidget* upper, const QWidget* lower) const override;
    [[nodiscard]] bool isShownOnAllWorkspaces(const QWidget* window) const override;
    [[nodiscard]] bool windowManagerRunning() const override;
    [[nodiscard]] bool compositorRunning() const override;

protected:
    void applyBeforeMap(QWidget* window) override;
    void applyWhileMapped(QWidget* window) override;
    void applyAfterMap(QWidget* window) override;
    void applyLevel(QWidget* window) override;
    // The window manager's client list in stacking order where one keeps it,
    // else the root's children (a client reparented into a frame found by
    // its frame); mapped windows only. A tray icon's window, embedded in the
    // tray's, is neither.
    [[nodiscard]] std::vector<QWidget*> stackedWindows() const override;
    [[nodiscard]] bool keyboardNowhere() const override;

private:
    X11WindowSystem(xcb_connection_t* conn, xcb_window_t root, int screenNumber);
    [[nodiscard]] xcb_atom_t atom(const std::string& name) const;
    [[nodiscard]] std::vector<xcb_atom_t> atoms(xcb_window_t window, xcb_atom_t property) const;
    [[nodiscard]] bool selectionOwned(const std::string& selection) const;
    [[nodiscard]] xcb_window_t topLevelAncestor(xcb_window_t window) const;
    void sendToRoot(xcb_window_t window, xcb_atom_t type, const std::array<uint32_t, 5>& data) const;
    // Adds or removes one EWMH state in the window's own property.
    void setState(xcb_window_t window, xcb_atom_t state, bool on) const;
    [[nodiscard]] bool isMapped(xcb_window_t window) const;
    // The root's children, bottom to top.
    [[nodiscard]] std::vector<xcb_window_t> rootChildren() const;

    xcb_connection_t* m_conn; // Qt's; never closed here
    xcb_window_t m_root;
    int m_screenNumber;
    mutable std::map<std::string, xcb_atom_t> m_atoms;
    // The sibling each of our windows was last seen stacked on: a
    // configuration that keeps it is a move or a resize, not a restacking.
    std::unordered_map<xcb_window_t, xcb_window_t> m_aboveSibling;
};

} // namespace daderuz::platform
