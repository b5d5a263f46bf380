// The services the application hands every editor it makes, as a test
// program has them: one queue of archive saves for the whole program (the
// application keeps one for the process and waits on it before it quits; a
// test waits on it where a quit would) and the export button's services
// from the application's own.
//
// Main thread only.
#pragma once

#include "ui/editor/EditorServices.h"

namespace daderuz::test {

inline ui::ArchiveSave& programArchiveSaves()
{
    static ui::ArchiveSave saves;
    return saves;
}

inline ui::EditorServices applicationEditorServices()
{
    return {&programArchiveSaves(), ui::ExportButtonServices::shared()};
}

} // namespace daderuz::test
