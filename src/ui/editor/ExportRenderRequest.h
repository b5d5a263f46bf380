// What the export button hands on once the user chose the options and the
// movie file: the request to render the project's movie, and the interface
// of whoever runs it (the timeline band, over the export Renderer).
//
// The settings were checked when the button made them from the options
// (the movie's even size from the option's size and the recording's, the
// frame rate, the quality as the bit-rate factor 0.3, 0.7 or 1.0, the movie
// file); whoever runs the export hands them on unchanged.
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

#include "render/ExportSettings.h"

#include <QString>

#include <functional>

namespace daderuz::ui {

struct ExportRequest {
    render::ExportSettings settings;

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
