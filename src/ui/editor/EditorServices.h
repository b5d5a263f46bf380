// What an editor window uses of the rest of the application, handed to it by
// whoever makes the window (the application's view factories, a test's rig):
// the editor reaches no process-wide object to find its own window's
// services.
//
// `archiveSave` runs the window's saves; it is the one queue of saves of the
// whole process (so that the application can wait for every save before it
// quits), never null, and outlives every editor given it. `exportButton` is
// what the timeline band's export button uses.
//
// Plain value; made and used on the main thread.
#pragma once

#include "ui/editor/ArchiveSave.h"
#include "ui/editor/ExportButtonServices.h"

namespace daderuz::ui {

struct EditorServices {
    ArchiveSave* archiveSave = nullptr;
    ExportButtonServices exportButton;
};

} // namespace daderuz::ui
