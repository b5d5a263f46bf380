#include "platform/x11/XcbConnection.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace daderuz::platform::x11 {

XcbConnection::~XcbConnection()
{
    if (m_connection)
        xcb_disconnect(m_connection);
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

bool XcbConnection::open(std::string* error)
{
    int screenNumber = 0;
    m_connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(m_connection)) {
        if (error)
            *error = "cannot connect to the X server";
        return false;
    }
    auto it = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.data) {
        if (error)
            *error = "the X server has no screen";
        return false;
    }
    m_root = it.data->root;
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0) {
        if (error)
            *error = fmt::format("eventfd failed: errno {}", errno);
        return false;
    }
    return true;
}

bool XcbConnection::wait(int timeoutMs)
{
    pollfd fds[2] = {{xcb_get_file_descriptor(m_connection), POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
    const int n = ::poll(fds, 2, timeoutMs);
    if (n < 0)
        return errno == EINTR;
    if (fds[1].revents & POLLIN) {
        uint64_t v = 0;
        [[maybe_unused]] auto r = ::read(m_wakeFd, &v, sizeof v);
        return false;
    }
    return true;
}

void XcbConnection::wake()
{
    const uint64_t one = 1;
    [[maybe_unused]] auto r = ::write(m_wakeFd, &one, sizeof one);
}

} // namespace daderuz::platform::x11
