// A generated project for the timeline's tests: a folder with a description,
// the recording parameters of a 1920x1080 recording of the given length, a
// mouse file, and on request a screen movie (plain, or one whose frames tell
// their number) and a microphone tone made with
// ffmpeg, and the project's scene built from it with the editor's document
// over it. Header-only.
#pragma once

#include "project/ProjectManager.h"
#include "project/VideoConfig.h"
#include "scene/Scene3D.h"
#include "render/NumberedMovie.h"
#include "scene/SceneProjectFolder.h"
#include "ui/editor/EditorDocument.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace daderuz::test {

struct TimelineTestProject {
    struct Options {
        double seconds = 10;
        bool screenMovie = false; // a small testsrc2 movie as "recorded_output.mp4"
        bool numberedMovie = false; // with screenMovie: frames that tell their number, 10 a second
        int movieWidth = 320;
        int movieHeight = 180;
        bool microphone = false; // a 440 Hz tone as "recorded_output_mic.m4a"
    };

    explicit TimelineTestProject(const Options& options)
    {
        folder.write(folder.info(project::StreamType::screen));
        folder.record(options.seconds);
        if (options.screenMovie) {
            const auto movie = folder.path() / "recorded_output.mp4";
            EXPECT_TRUE(options.numberedMovie
                            ? makeNumberedMovie(movie, options.seconds, options.movieWidth, options.movieHeight)
                            : makeMovie(movie, options.movieWidth, options.movieHeight, 30, options.seconds));
            // The movie decides the input size, as for a real recording.
            project::ProjectManager::shared().videoConfig(folder.path())->updateInputSize(options.movieWidth,
                                                                                          options.movieHeight);
        }
        if (options.microphone) {
            EXPECT_TRUE(makeMovie(folder.path() / "recorded_output_mic.m4a", 0, 0, 0, options.seconds, false));
        }
        scene = std::make_unique<scene::Scene3D>(folder.path());
        document = std::make_unique<ui::EditorDocument>(*scene);
    }
    TimelineTestProject() : TimelineTestProject(Options{}) {}

    [[nodiscard]] const std::filesystem::path& path() const { return folder.path(); }
    [[nodiscard]] double duration() const { return scene->videoConfig()->duration(); }

    ProjectFolder folder;
    std::unique_ptr<scene::Scene3D> scene;
    std::unique_ptr<ui::EditorDocument> document; // gone before the scene
};

} // namespace daderuz::test
