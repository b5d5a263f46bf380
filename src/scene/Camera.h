// The camera of a scene: an orthographic projection looking down its node's
// −z axis. `orthographicScale` is half the visible height in scene units
// (0.5 shows exactly one unit); the visible width follows the viewport's
// aspect. Only what lies between zNear and zFar in front of the camera is
// drawn. The motion-blur intensity is kept for the settings that set it;
// drawing has no motion blur. Plain data.
#pragma once

namespace daderuz::scene {

struct Camera {
    double orthographicScale = 1.0;
    double zNear = 1.0;
    double zFar = 100.0;
    double motionBlurIntensity = 0.0;
};

} // namespace daderuz::scene
