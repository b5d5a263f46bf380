/*
 * Waits on an X connection's descriptor together with an eventfd, so that another thread can
 * interrupt the wait. open() makes the eventfd and wake() writes to it. wait() polls both
 * descriptors and consumes the wake count when the eventfd fires.
 */
#include "platform/x11/ConnectionWaiter.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace daderuz::platform::x11 {

ConnectionWaiter::~ConnectionWaiter()
{
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

base::VoidResult ConnectionWaiter::open()
{
    // The eventfd is non-blocking, so the read in wait() cannot block.
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0)
        return base::fail("X11", 3, std::string("eventfd failed: ") + std::strerror(errno));
    return {};
}

base::Result<std::unique_ptr<XcbConnection>> ConnectionWaiter::openWatched(const char* domain)
{
    auto conn = XcbConnection::open();
    if (!conn)
        return base::fail(domain, 1, conn.error().message);
    // The connection is returned only if the eventfd also opens; otherwise it is released on
    // return.
    if (auto opened = open(); !opened)
        return base::fail(domain, 1, opened.error().message);
    return conn;
}

bool ConnectionWaiter::wait(xcb_connection_t* connection, int timeoutMs)
{
    pollfd fds[2] = {{xcb_get_file_descriptor(connection), POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
    if (::poll(fds, 2, timeoutMs) < 0)
        return true; // EINTR and the like: the caller looks again
    // A wake wins even when the connection is readable at the same time. The read resets the
    // eventfd's counter, so one wake or several give a single false.
    if (fds[1].revents & POLLIN) {
        uint64_t v = 0;
        [[maybe_unused]] auto r = ::read(m_wakeFd, &v, sizeof v);
        return false;
    }
    return true;
}

void ConnectionWaiter::wake()
{
    const uint64_t one = 1;
    [[maybe_unused]] auto r = ::write(m_wakeFd, &one, sizeof one);
}

} // namespace daderuz::platform::x11
