// What the export button hands on once the user chose the options and the
// movie file: the request to render the project's movie, and the interface
// of whoever runs it (the timeline band, over the export Renderer).
//
// The size is the one the options ask for, not rounded: the renderer makes
// the movie's size from it (whole even numbers). The quality is the bit-rate
// factor of the options (0.3, 0.7 or 1.0), handed on unchanged.
//
// Outcome: render() returns at once and runs the export elsewhere. Every
// callback runs on the main thread, none of them before render() returned.
// `started` runs at most once, when the encoder has begun (the end of the
// black-screen check), not when the movie is done. `progress` may run any
// number of times in between with the fraction done, 0...1. Then exactly one
// of `finished` (the movie is complete at `destination`) and `failed` (with
// the reason, in words a user can read) ends the export; `failed` may also
// come without any `started` before it (the export could not start). An
// export that ends by neither is a fault of the implementation: nothing on
// the button's side would ever stop waiting for it.
//
// The callbacks may outlive the one who asked (the button may be gone when
// the export ends): each one guards its own target. The implementation calls
// each at most as described and may drop a callback that is empty.
#pragma once

#include <QString>

#include <filesystem>
#include <functional>

namespace daderuz::ui {

struct ExportRequest {
    std::filesystem::path destination;
    double width = 0;  // pixels, not rounded
    double height = 0; // pixels
    int frameRate = 60;
    double quality = 0.7;

    std::function<void()> started;
    std::function<void(double fraction)> progress;
    std::function<void()> finished;
    std::function<void(const QString& reason)> failed;
};

class ExportRenderRequest {
public:
    virtual ~ExportRenderRequest() = default;

    // Main thread; returns at once.
    virtual void render(const ExportRequest& request) = 0;
};

} // namespace daderuz::ui
