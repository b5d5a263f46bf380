// The per-render hook of GlRenderer: called at the start of every render and
// snapshot, on the drawing thread with the GL context current, before
// anything is drawn, with the time being drawn. It brings the scene to that
// time (background, video frames on their planes, per-frame poses); whatever
// it changes in the scene is what this render shows.
#pragma once

namespace daderuz::render {

class GlRenderer;

class RendererDelegate {
public:
    virtual ~RendererDelegate() = default;
    virtual void rendererUpdateAtTime(GlRenderer& renderer, double timeSec) = 0;
};

} // namespace daderuz::render
