// The look of a plane: its diffuse content and an optional shape mask. Every
// material is unlit (what the scene shows is its content as it is).
//
// Diffuse content, one of:
//   - a colour (sRGB components, not premultiplied);
//   - a picture on the CPU (QImage, any format), uploaded by the renderer
//     when it changes;
//   - a decoded video frame (YUV 4:2:0 planes, converted on the GPU with the
//     frame's matrix and range), replaced per drawn frame.
// Each assignment bumps diffuseGeneration(); the renderer uploads only when
// the generation it holds differs, and setting the frame that is already
// there changes nothing, so a per-render hook may hand the same frame again
// at no cost.
//
// The mask cuts a shape centred on the plane out of it, analytically, with a
// one-pixel smooth edge: a rounded rectangle of the given size and corner
// radius, or a circle whose diameter is the smaller side of that size (all
// in the plane's own units).
//
// Identity: id() is unique in the process, and the renderer keeps its GPU
// textures by it; a material is therefore not copyable.
// Threading: not locked. Change it on the thread that draws it, or while no
// thread draws.
#pragma once

#include "platform/VideoFrame.h"

#include <QImage>

#include <cstdint>
#include <variant>

namespace daderuz::scene {

struct Color {
    float red = 0;
    float green = 0;
    float blue = 0;
    float alpha = 1;

    friend bool operator==(const Color&, const Color&) = default;

    static constexpr Color black() { return {0, 0, 0, 1}; }
    static constexpr Color white() { return {1, 1, 1, 1}; }
    static constexpr Color clear() { return {0, 0, 0, 0}; }
};

enum class MaskShape { none, roundedRectangle, circle };

struct Mask {
    MaskShape shape = MaskShape::none;
    double width = 0; // the shape's extent, centred on the plane, in plane units
    double height = 0;
    double cornerRadius = 0; // rounded rectangle only, in plane units

    friend bool operator==(const Mask&, const Mask&) = default;

    [[nodiscard]] static Mask roundedRectangle(double width, double height, double cornerRadius)
    {
        return {MaskShape::roundedRectangle, width, height, cornerRadius};
    }
    // The circle inscribed in width × height (diameter = the smaller side).
    [[nodiscard]] static Mask circle(double width, double height) { return {MaskShape::circle, width, height, 0}; }
};

using DiffuseContent = std::variant<Color, QImage, platform::VideoFrame>;

class Material {
public:
    Material();
    Material(const Material&) = delete;
    Material& operator=(const Material&) = delete;

    [[nodiscard]] uint64_t id() const { return m_id; }

    [[nodiscard]] const DiffuseContent& diffuse() const { return m_diffuse; }
    [[nodiscard]] uint64_t diffuseGeneration() const { return m_generation; }
    void setDiffuseColor(const Color& color);
    // A null image shows as clear.
    void setDiffuseImage(const QImage& image);
    // A frame with the same planes and time as the current one changes nothing.
    void setDiffuseVideoFrame(const platform::VideoFrame& frame);

    Mask mask;

private:
    uint64_t m_id;
    uint64_t m_generation = 1;
    DiffuseContent m_diffuse{Color::white()};
};

} // namespace daderuz::scene
