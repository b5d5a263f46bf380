// Opening a project archive (a launch with it, a hand-over from a later
// launch, the status menu's "Open Project"): unpacking it into a fresh
// project folder runs off the main thread, since a large archive takes long
// and every window must keep drawing meanwhile. Once the project is ready
// its editor opens on the main thread; an archive that cannot be placed or
// unpacked logs the error line, leaves no folder behind and tells the user
// why (OpenFailureMessage).
//
// While archives unpack, a small window says that the project is opening
// ("opening_project"); it goes once the last of them has opened its editor
// or shown its failure. (The editor itself cannot show it: which editor a
// project gets is only known from its unpacked description.)
//
// Archives unpack one after another on the queue "openFiles"; the queue
// finishes what it holds when the process ends.
//
// open() and openingNote() on the main thread.
#pragma once

#include "base/DispatchQueue.h"

#include <QPointer>
#include <QWidget>

#include <filesystem>

namespace daderuz::app {

class ArchiveOpening {
public:
    static ArchiveOpening& shared();

    ArchiveOpening() = default;
    ~ArchiveOpening();
    ArchiveOpening(const ArchiveOpening&) = delete;
    ArchiveOpening& operator=(const ArchiveOpening&) = delete;

    // Starts opening `archive` and returns at once.
    void open(const std::filesystem::path& archive);
    // The window saying that a project opens, while one opens.
    [[nodiscard]] QWidget* openingNote() const { return m_note; }

private:
    void showNote();
    void openingEnded();

    int m_opening = 0; // main thread only
    QPointer<QWidget> m_note;
    base::DispatchQueue m_queue{"openFiles"};
};

} // namespace daderuz::app
