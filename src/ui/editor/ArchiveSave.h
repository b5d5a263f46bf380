// Saving a project into its archive, off the main thread: packing a large
// project takes long, and the application must keep drawing meanwhile.
//
// A save writes the scene settings taken on the main thread into the
// folder's "project.json" (a temporary file renamed over the old one), packs
// the folder into a temporary archive beside the target, renamed over it
// only when complete, and, once the archive holds the project, clears the
// project's "unsaved" mark. A failure at any step leaves the old
// description and the old archive whole and the mark in place, and tells
// the system's error number behind it, which reasonInWords() turns into
// words for the user ("the disk is full"). So does a description that would
// be more than its reader takes (ProjectInfo.h): it is not written, and the
// archive is not packed.
//
// A description that cannot be read (damaged, missing) is written anew:
// named after the archive, dated now, with the editor's settings; the
// recording's screen facts, unknown, are left out. Otherwise every save
// would fail on it and only discarding would be left.
//
// Saves run one after another on the queue "com.daderuz.archiveSave". The
// result reaches the caller's handler on the main thread, unless its context
// object is gone by then. waitUntilIdle() blocks until every save started
// has ended: the application keeps one for the process, hands it to every
// editor it makes (EditorServices) and waits on it before it quits, so that
// a quit never cuts an archive short.
//
// start() and isBusy() on the main thread; waitUntilIdle() on any thread but
// the queue's.
#pragma once

#include "base/DispatchQueue.h"
#include "base/Result.h"
#include "project/SceneConfig.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <condition_variable>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>

namespace daderuz::ui {

class ArchiveSave {
public:
    struct Job {
        std::filesystem::path projectDirectory;
        project::SceneConfig settings; // the scene's snapshot
        std::filesystem::path archive;
    };
    struct Failure {
        base::Error error;
        int cause = 0; // the system's error number behind it; 0 when none is known
    };
    using Outcome = std::expected<void, Failure>;
    using Done = std::function<void(Outcome)>;

    ArchiveSave();
    ~ArchiveSave();
    ArchiveSave(const ArchiveSave&) = delete;
    ArchiveSave& operator=(const ArchiveSave&) = delete;

    void start(Job job, QObject* context, Done done);
    [[nodiscard]] bool isBusy() const;
    void waitUntilIdle();

    // The save's steps, on the calling thread.
    [[nodiscard]] static Outcome save(const Job& job);
    // What stopped a save, in the interface language.
    [[nodiscard]] static QString reasonInWords(const Failure& failure);

private:
    mutable std::mutex m_mutex; // guards m_running
    std::condition_variable m_idle;
    int m_running = 0;
    base::DispatchQueue m_queue{"com.daderuz.archiveSave"};
};

} // namespace daderuz::ui
