// Reads rectangles of a drawable as B,G,R,X pixels: through MIT-SHM straight
// into shared memory when the server offers it (one copy, made by the server),
// else with plain GetImage replies. Used by the screen capture thread only.
#pragma once

#include "base/Result.h"
#include "platform/x11/CaptureXcb.h"

#include <QRect>

#include <xcb/shm.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace daderuz::platform::x11 {

// A System V shared-memory block mapped into this process. Unmapped by its
// destructor; the server's attachment is separate (X11ImageReader::attach).
class SharedMemoryBlock {
public:
    static base::Result<std::unique_ptr<SharedMemoryBlock>> create(size_t bytes);
    ~SharedMemoryBlock();
    SharedMemoryBlock(const SharedMemoryBlock&) = delete;
    SharedMemoryBlock& operator=(const SharedMemoryBlock&) = delete;

    [[nodiscard]] int id() const { return m_id; }
    [[nodiscard]] uint8_t* data() const { return m_data; }
    [[nodiscard]] size_t size() const { return m_size; }
    // Marks the block for removal once every process detached it; call once
    // the server has attached it, so nothing is left behind after a crash.
    void markRemoved();

private:
    SharedMemoryBlock(int id, uint8_t* data, size_t size) : m_id(id), m_data(data), m_size(size) {}
    int m_id;
    uint8_t* m_data;
    size_t m_size;
};

class X11ImageReader {
public:
    // `patchBytes`: the largest rectangle readInto() will read.
    X11ImageReader(xcb_connection_t* c, size_t patchBytes);
    ~X11ImageReader();
    X11ImageReader(const X11ImageReader&) = delete;
    X11ImageReader& operator=(const X11ImageReader&) = delete;

    [[nodiscard]] bool usesShm() const { return m_shm; }

    // Attaches a block to the server (SHM only); 0 on failure.
    xcb_shm_seg_t attach(SharedMemoryBlock& block);
    void detachAll();

    // Reads `rect` of `drawable` into an attached segment from byte `offset`
    // on, rows packed (SHM only).
    base::VoidResult readToSegment(xcb_drawable_t drawable, const QRect& rect, xcb_shm_seg_t segment,
                                   uint32_t offset = 0);
    // The same without waiting for the answer: waitFor() it.
    xcb_shm_get_image_cookie_t startReadToSegment(xcb_drawable_t drawable, const QRect& rect, xcb_shm_seg_t segment,
                                                  uint32_t offset);
    // The same without waiting: the request is sent (not flushed) and its
    // answer dropped. Requests are carried out in order, so a later read
    // of the segment comes after it.
    void sendToSegment(xcb_drawable_t drawable, const QRect& rect, xcb_shm_seg_t segment, uint32_t offset);
    // Reads `rect` of `drawable` as a GetImage reply (no SHM).
    base::Result<ReplyPtr<xcb_get_image_reply_t>> readReply(xcb_drawable_t drawable, const QRect& rect);
    // Reads `rect` of `drawable` into `dst` rows of `dstStride` bytes.
    base::VoidResult readInto(xcb_drawable_t drawable, const QRect& rect, uint8_t* dst, int dstStride);

    // Reads without waiting (SHM only): sends a read of `rect` of `drawable`
    // into the reader's own block from byte `offset` on, rows packed; the
    // pixels are there once waitFor() of the answer returned. Several reads
    // in flight at once need separate parts of the block (it holds one whole
    // `patchBytes` rectangle).
    xcb_shm_get_image_cookie_t sendToPatch(xcb_drawable_t drawable, const QRect& rect, uint32_t offset);
    base::VoidResult waitFor(xcb_shm_get_image_cookie_t cookie);
    [[nodiscard]] const uint8_t* patch() const { return m_patch ? m_patch->data() : nullptr; }

private:
    xcb_connection_t* m_c;
    bool m_shm = false;
    std::vector<xcb_shm_seg_t> m_attached;
    std::unique_ptr<SharedMemoryBlock> m_patch;
    xcb_shm_seg_t m_patchSegment = 0;
};

} // namespace daderuz::platform::x11
