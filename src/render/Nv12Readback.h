// The encoder's picture made where the picture was drawn: an off-screen
// target's sRGB RGBA picture converted by two GL passes to 4:2:0 BT.709
// limited range and read back as NV12 (a luma plane and interleaved Cb/Cr),
// 1.5 bytes a pixel instead of 4, with no conversion left for the CPU.
//
// The samples are those of the CPU scaler the export used before (RGB taken
// as full range, chroma the mean of two columns and of four rows weighted
// 1, 3, 3, 1 around the pair of rows it stands for, the edge rows
// repeated), to within rounding: every sample within 1 of it.
//
// GPU objects: made once for one even size, kept; create, use and destroy it
// with the same GL context current on the calling thread.
#pragma once

#include "base/Result.h"
#include "render/OffscreenTarget.h"

#include <cstdint>
#include <memory>

namespace daderuz::render {

class Nv12Readback {
public:
    // `width` × `height`: even, at least 2, within the context's limits.
    [[nodiscard]] static base::Result<std::unique_ptr<Nv12Readback>> create(int width, int height);
    ~Nv12Readback();
    Nv12Readback(const Nv12Readback&) = delete;
    Nv12Readback& operator=(const Nv12Readback&) = delete;

    [[nodiscard]] int width() const { return m_width; }
    [[nodiscard]] int height() const { return m_height; }

    // Converts `source` (this size, rows top first) and reads the planes into
    // `luma` (height rows of width bytes, `lumaBytesPerRow` apart) and
    // `chroma` (height / 2 rows of width bytes: Cb, Cr, Cb, Cr ...), rows top
    // first.
    [[nodiscard]] base::VoidResult read(const OffscreenTarget& source, uint8_t* luma, int lumaBytesPerRow,
                                        uint8_t* chroma, int chromaBytesPerRow);

private:
    Nv12Readback() = default;

    int m_width = 0;
    int m_height = 0;
    unsigned m_lumaProgram = 0;
    unsigned m_chromaProgram = 0;
    unsigned m_vertexArray = 0;
    unsigned m_sampler = 0;
    unsigned m_planes[2] = {0, 0};       // renderbuffers: R8 luma, RG8 chroma
    unsigned m_framebuffers[2] = {0, 0};
};

} // namespace daderuz::render
