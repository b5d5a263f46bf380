#include "platform/x11/X11ImageReader.h"

#include "base/Log.h"
#include "platform/CaptureStream.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cerrno>
#include <cstring>

namespace daderuz::platform::x11 {

namespace {

std::unexpected<base::Error> grabError(std::string message)
{
    return base::fail(kCaptureErrorDomain, static_cast<int>(CaptureErrorCode::grabFailed), std::move(message));
}

} // namespace

base::Result<std::unique_ptr<SharedMemoryBlock>> SharedMemoryBlock::create(size_t bytes)
{
    const int id = ::shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0)
        return grabError(std::string("shmget: ") + std::strerror(errno));
    void* addr = ::shmat(id, nullptr, 0);
    if (addr == reinterpret_cast<void*>(-1)) {
        const int err = errno;
        ::shmctl(id, IPC_RMID, nullptr);
        return grabError(std::string("shmat: ") + std::strerror(err));
    }
    return std::unique_ptr<SharedMemoryBlock>(new SharedMemoryBlock(id, static_cast<uint8_t*>(addr), bytes));
}

SharedMemoryBlock::~SharedMemoryBlock()
{
    markRemoved();
    ::shmdt(m_data);
}

void SharedMemoryBlock::markRemoved()
{
    if (m_id >= 0)
        ::shmctl(m_id, IPC_RMID, nullptr);
    m_id = -1;
}

X11ImageReader::X11ImageReader(xcb_connection_t* c, size_t patchBytes) : m_c(c)
{
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_shm_id);
    if (!ext || !ext->present)
        return;
    ReplyPtr<xcb_shm_query_version_reply_t> version(xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr));
    if (!version)
        return;
    // The server may not share our memory (another host, another IPC
    // namespace): only a checked attach tells.
    auto patch = SharedMemoryBlock::create(patchBytes);
    if (!patch)
        return;
    m_shm = true;
    m_patchSegment = attach(**patch);
    if (!m_patchSegment) {
        m_shm = false;
        return;
    }
    m_patch = std::move(*patch);
}

X11ImageReader::~X11ImageReader() { detachAll(); }

xcb_shm_seg_t X11ImageReader::attach(SharedMemoryBlock& block)
{
    if (!m_shm)
        return 0;
    const xcb_shm_seg_t seg = xcb_generate_id(m_c);
    ReplyPtr<xcb_generic_error_t> error(
        xcb_request_check(m_c, xcb_shm_attach_checked(m_c, seg, static_cast<uint32_t>(block.id()), 0)));
    if (error)
        return 0;
    block.markRemoved();
    m_attached.push_back(seg);
    return seg;
}

void X11ImageReader::detachAll()
{
    for (xcb_shm_seg_t seg : m_attached)
        xcb_shm_detach(m_c, seg);
    m_attached.clear();
    m_patchSegment = 0;
    xcb_flush(m_c);
}

namespace {

xcb_shm_get_image_cookie_t requestShmImage(xcb_connection_t* c, xcb_drawable_t drawable, const QRect& rect,
                                           xcb_shm_seg_t segment, uint32_t offset)
{
    return xcb_shm_get_image(c, drawable, static_cast<int16_t>(rect.x()), static_cast<int16_t>(rect.y()),
                             static_cast<uint16_t>(rect.width()), static_cast<uint16_t>(rect.height()), ~0u,
                             XCB_IMAGE_FORMAT_Z_PIXMAP, segment, offset);
}

} // namespace

void X11ImageReader::sendToSegment(xcb_drawable_t drawable, const QRect& rect, xcb_shm_seg_t segment, uint32_t offset)
{
    xcb_discard_reply(m_c, requestShmImage(m_c, drawable, rect, segment, offset).sequence);
}

base::VoidResult X11ImageReader::readToSegment(xcb_drawable_t drawable, const QRect& rect, xcb_shm_seg_t segment,
                                               uint32_t offset)
{
    return waitFor(startReadToSegment(drawable, rect, segment, offset));
}

xcb_shm_get_image_cookie_t X11ImageReader::startReadToSegment(xcb_drawable_t drawable, const QRect& rect,
                                                              xcb_shm_seg_t segment, uint32_t offset)
{
    return requestShmImage(m_c, drawable, rect, segment, offset);
}

xcb_shm_get_image_cookie_t X11ImageReader::sendToPatch(xcb_drawable_t drawable, const QRect& rect, uint32_t offset)
{
    return requestShmImage(m_c, drawable, rect, m_patchSegment, offset);
}

base::VoidResult X11ImageReader::waitFor(xcb_shm_get_image_cookie_t cookie)
{
    xcb_generic_error_t* rawError = nullptr;
    ReplyPtr<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(m_c, cookie, &rawError));
    ReplyPtr<xcb_generic_error_t> error(rawError);
    if (!reply)
        return grabError(fmt::format("the server refused to read the screen (X error {})",
                                     error ? error->error_code : 0));
    return {};
}

base::Result<ReplyPtr<xcb_get_image_reply_t>> X11ImageReader::readReply(xcb_drawable_t drawable, const QRect& rect)
{
    xcb_generic_error_t* rawError = nullptr;
    ReplyPtr<xcb_get_image_reply_t> reply(xcb_get_image_reply(
        m_c,
        xcb_get_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, static_cast<int16_t>(rect.x()),
                      static_cast<int16_t>(rect.y()), static_cast<uint16_t>(rect.width()),
                      static_cast<uint16_t>(rect.height()), ~0u),
        &rawError));
    ReplyPtr<xcb_generic_error_t> error(rawError);
    if (!reply)
        return grabError(fmt::format("the server refused to read the screen (X error {})",
                                     error ? error->error_code : 0));
    if (static_cast<size_t>(xcb_get_image_data_length(reply.get())) <
        static_cast<size_t>(rect.width()) * static_cast<size_t>(rect.height()) * 4)
        return grabError("short image reply");
    return reply;
}

base::VoidResult X11ImageReader::readInto(xcb_drawable_t drawable, const QRect& rect, uint8_t* dst, int dstStride)
{
    const size_t rowBytes = static_cast<size_t>(rect.width()) * 4;
    const uint8_t* src = nullptr;
    ReplyPtr<xcb_get_image_reply_t> reply;
    if (m_shm && rowBytes * static_cast<size_t>(rect.height()) <= m_patch->size()) {
        if (auto ok = readToSegment(drawable, rect, m_patchSegment); !ok)
            return ok;
        src = m_patch->data();
    } else {
        auto r = readReply(drawable, rect);
        if (!r)
            return std::unexpected(r.error());
        reply = std::move(*r);
        src = xcb_get_image_data(reply.get());
    }
    for (int y = 0; y < rect.height(); ++y)
        std::memcpy(dst + static_cast<ptrdiff_t>(y) * dstStride, src + y * rowBytes, rowBytes);
    return {};
}

} // namespace daderuz::platform::x11
