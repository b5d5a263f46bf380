/*
 * Points the shared video frame loader at the project's camera movie, or at a fixed file name in
 * the project folder when the configuration names no location.
 */
#include "render/CameraVideoFrameLoader.h"

#include "base/Log.h"

namespace daderuz::render {

namespace {

std::filesystem::path cameraMovie(const project::VideoConfig& config)
{
    const auto& paths = config.filePaths();
    return paths.cameraVideoURL().value_or(paths.projectDirectory() / "recorded_output_camera.mp4");
}

} // namespace

CameraVideoFrameLoader::CameraVideoFrameLoader(std::shared_ptr<project::VideoConfig> videoConfig)
    : VideoFrameLoader(videoConfig, cameraMovie(*videoConfig))
{
    PLOGV(m_currentLogger, "cameraVideoURL: {}", movieFile().string());
}

} // namespace daderuz::render
