// The camera movie of a project for the live preview; a VideoFrameLoader on
// FilePaths.cameraVideoURL, else "recorded_output_camera.mp4" in the project
// folder. A project recorded without a camera has no such file: the loader
// then never yields a frame.
#pragma once

#include "render/VideoFrameLoader.h"

namespace daderuz::render {

class CameraVideoFrameLoader final : public VideoFrameLoader {
public:
    explicit CameraVideoFrameLoader(std::shared_ptr<project::VideoConfig> videoConfig);
};

} // namespace daderuz::render
