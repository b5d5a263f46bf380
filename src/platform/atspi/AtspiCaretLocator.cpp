/*
 * Locates the text caret and the frame of the focused text field through the accessibility bus.
 * focusedText() first calls connect(), which checks the environment for a reachable bus once and
 * keeps the outcome in m_connection. It then walks the desktop's applications to the first window
 * with the active state and searches that window breadth-first for the focused element, under one
 * shared deadline. From that element, roleOf() sets the password flag and picks the roles that get
 * a field frame; caretBounds() reads the caret or first selection through the text interface, and
 * fieldFrame() reads the component's screen extents. Every library object is held by Ref or an
 * error holder, so each early return releases it.
 */
#include "platform/atspi/AtspiCaretLocator.h"

#include "base/Clock.h"
#include "base/Log.h"

#include <atspi/atspi.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <memory>
#include <string>
#include <vector>

namespace daderuz::platform::atspi {

namespace {

// Deleter for Ref. It releases one GObject reference and accepts a null pointer, so a getter that
// fails and returns null can be wrapped as it is.
struct GObjectUnref {
    void operator()(gpointer p) const
    {
        if (p)
            g_object_unref(p);
    }
};
template <class T>
using Ref = std::unique_ptr<T, GObjectUnref>;

struct ErrorFree {
    void operator()(GError* e) const
    {
        if (e)
            g_error_free(e);
    }
};

// False when the state set cannot be fetched, so an element that does not answer counts as not
// having the state.
bool hasState(AtspiAccessible* a, AtspiStateType state)
{
    Ref<AtspiStateSet> set(atspi_accessible_get_state_set(a));
    return set && atspi_state_set_contains(set.get(), state);
}

AtspiRole roleOf(AtspiAccessible* a)
{
    GError* raw = nullptr;
    const AtspiRole role = atspi_accessible_get_role(a, &raw);
    std::unique_ptr<GError, ErrorFree> error(raw);
    // Any error gives ATSPI_ROLE_INVALID, which fieldFrame() rejects and which never counts as a
    // password field.
    return error ? ATSPI_ROLE_INVALID : role;
}

// The focused element below `root`, by a breadth-first walk of at most
// `budget` elements that ends at `deadlineNs`.
Ref<AtspiAccessible> findFocused(AtspiAccessible* root, int budget, int64_t deadlineNs)
{
    // Owns every element reached so far, and index i walks it as a queue. Nothing is popped, so
    // each reference is released together when the function returns.
    std::vector<Ref<AtspiAccessible>> queue;
    // The root gets its own reference because the queue's deleter drops one per entry, while the
    // caller keeps its own.
    queue.emplace_back(static_cast<AtspiAccessible*>(g_object_ref(root)));
    for (size_t i = 0; i < queue.size() && base::nowNs() < deadlineNs; ++i) {
        AtspiAccessible* a = queue[i].get();
        // The root itself is skipped, so a focused window is not taken as the focused element. A
        // hit takes a new reference because its queue entry is released on return.
        if (i > 0 && hasState(a, ATSPI_STATE_FOCUSED))
            return Ref<AtspiAccessible>(static_cast<AtspiAccessible*>(g_object_ref(a)));
        GError* raw = nullptr;
        const int n = atspi_accessible_get_child_count(a, &raw);
        std::unique_ptr<GError, ErrorFree> error(raw);
        // The budget caps how many elements are queued, not how many are inspected. With a budget
        // of 400 and a root with 500 children, 399 children are queued and no deeper children are
        // added. A child-count error skips only this element's children.
        for (int k = 0; !error && k < n && static_cast<int>(queue.size()) < budget; ++k) {
            GError* childRaw = nullptr;
            Ref<AtspiAccessible> child(atspi_accessible_get_child_at_index(a, k, &childRaw));
            std::unique_ptr<GError, ErrorFree> childError(childRaw);
            // Children that fail to load are dropped, and the walk goes on with the rest.
            if (child)
                queue.push_back(std::move(child));
        }
    }
    return nullptr;
}

// Screen rectangle around the caret, or around the first selection when it is non-empty. Gives
// nullopt when the element has no text interface or any call fails.
std::optional<QRectF> caretBounds(AtspiAccessible* focused)
{
    Ref<AtspiText> text(atspi_accessible_get_text_iface(focused));
    if (!text)
        return std::nullopt;
    GError* raw = nullptr;
    int location = atspi_text_get_caret_offset(text.get(), &raw);
    std::unique_ptr<GError, ErrorFree> error(raw);
    if (error)
        return std::nullopt;
    int length = 0;
    raw = nullptr;
    const int selections = atspi_text_get_n_selections(text.get(), &raw);
    error.reset(raw);
    // Only selection 0 is read. An empty or reversed range keeps the caret offset and a length of
    // 0.
    if (!error && selections > 0) {
        raw = nullptr;
        std::unique_ptr<AtspiRange, void (*)(gpointer)> range(atspi_text_get_selection(text.get(), 0, &raw), g_free);
        error.reset(raw);
        if (!error && range && range->end_offset > range->start_offset) {
            location = range->start_offset;
            length = range->end_offset - range->start_offset;
        }
    }
    // With no selection, length is 0 and end - start is 1, which takes the single-character query.
    // A selection of 5 characters gives end - start of 6 and takes the range query.
    const int start = location - 2;
    const int end = start + length + 1;
    raw = nullptr;
    // One character is asked for by its own extents: toolkits differ on
    // whether a range's end offset is included (Qt includes it).
    std::unique_ptr<AtspiRect, void (*)(gpointer)> rect(
        end - start == 1 ? atspi_text_get_character_extents(text.get(), start, ATSPI_COORD_TYPE_SCREEN, &raw)
                         : atspi_text_get_range_extents(text.get(), start, end, ATSPI_COORD_TYPE_SCREEN, &raw),
        g_free);
    error.reset(raw);
    if (error || !rect)
        return std::nullopt;
    return QRectF(rect->x, rect->y, rect->width, rect->height);
}

// Only entry, text and password roles get a frame, read as the component's extents in screen
// coordinates. Other roles, a missing component interface or an error give nullopt.
std::optional<QRectF> fieldFrame(AtspiAccessible* focused, AtspiRole role)
{
    if (role != ATSPI_ROLE_ENTRY && role != ATSPI_ROLE_TEXT && role != ATSPI_ROLE_PASSWORD_TEXT)
        return std::nullopt;
    Ref<AtspiComponent> component(atspi_accessible_get_component_iface(focused));
    if (!component)
        return std::nullopt;
    GError* raw = nullptr;
    std::unique_ptr<AtspiRect, void (*)(gpointer)> rect(
        atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, &raw), g_free);
    std::unique_ptr<GError, ErrorFree> error(raw);
    if (error || !rect)
        return std::nullopt;
    return QRectF(rect->x, rect->y, rect->width, rect->height);
}

} // namespace

bool AtspiCaretLocator::connect()
{
    // The outcome of the first call is kept: later calls neither check the environment again nor
    // retry after a failure.
    if (m_connection != Connection::untried)
        return m_connection == Connection::ready;
    // Set before checking, so each early return below leaves the state at absent.
    m_connection = Connection::absent;
    // Without a session bus libdbus would launch one of its own for the X
    // display, which outlives us: treat that as no accessibility bus.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    // A session bus named by a socket file that does not exist would make
    // the accessibility library end the process (it treats a bus it cannot
    // reach as fatal): such an address counts as no bus.
    const auto reachable = [&ec](const char* address) {
        if (!address || !*address)
            return false;
        const std::string_view text(address);
        constexpr std::string_view kPath = "unix:path=";
        if (!text.starts_with(kPath))
            return true; // other transports are left to the library
        const std::string_view rest = text.substr(kPath.size());
        return std::filesystem::exists(std::filesystem::path(std::string(rest.substr(0, rest.find_first_of(",;")))), ec);
    };
    // A bus is assumed when the accessibility address or the session address is reachable, or when
    // no session address is set and XDG_RUNTIME_DIR holds a "bus" file.
    const bool haveBus = reachable(std::getenv("AT_SPI_BUS_ADDRESS")) || reachable(std::getenv("DBUS_SESSION_BUS_ADDRESS")) ||
                         (!std::getenv("DBUS_SESSION_BUS_ADDRESS") && runtime &&
                          std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec));
    if (!haveBus) {
        LOGI("No session bus: the text caret cannot be located");
        return false;
    }
    // Results 0 and 1 go on; anything above 1 is taken as no bus.
    if (atspi_init() > 1) {
        LOGW("The accessibility bus cannot be reached: the text caret cannot be located");
        return false;
    }
    // The same kTimeoutMs is used for both library timeouts, bounding each single call.
    atspi_set_timeout(kTimeoutMs, kTimeoutMs);
    m_connection = Connection::ready;
    return true;
}

std::optional<FocusedText> AtspiCaretLocator::focusedText()
{
    if (!connect())
        return std::nullopt;
    // In nanoseconds: three times kTimeoutMs milliseconds. The application loop and the focus
    // search share it, so the whole lookup is bounded.
    const int64_t deadline = base::nowNs() + 3LL * kTimeoutMs * 1'000'000;
    Ref<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop)
        return std::nullopt;
    GError* raw = nullptr;
    const int apps = atspi_accessible_get_child_count(desktop.get(), &raw);
    std::unique_ptr<GError, ErrorFree> error(raw);
    if (error)
        return std::nullopt;
    // Applications that fail to load are skipped. A window-count error ends the window loop for
    // that application only.
    for (int i = 0; i < apps && base::nowNs() < deadline; ++i) {
        raw = nullptr;
        Ref<AtspiAccessible> app(atspi_accessible_get_child_at_index(desktop.get(), i, &raw));
        error.reset(raw);
        if (!app)
            continue;
        raw = nullptr;
        const int windows = atspi_accessible_get_child_count(app.get(), &raw);
        error.reset(raw);
        for (int w = 0; !error && w < windows; ++w) {
            raw = nullptr;
            Ref<AtspiAccessible> window(atspi_accessible_get_child_at_index(app.get(), w, &raw));
            error.reset(raw);
            if (!window || !hasState(window.get(), ATSPI_STATE_ACTIVE))
                continue;
            // The active application: its focused element or nothing.
            Ref<AtspiAccessible> focused = findFocused(window.get(), kSearchBudget, deadline);
            // The first active window decides the answer. No later application is searched, even
            // when this one has no focused element.
            if (!focused)
                return std::nullopt;
            // Caret and frame are filled separately, so either may be absent while the element is
            // still reported.
            FocusedText out;
            const AtspiRole role = roleOf(focused.get());
            out.isPassword = role == ATSPI_ROLE_PASSWORD_TEXT;
            out.caretBounds = caretBounds(focused.get());
            out.fieldFrame = fieldFrame(focused.get(), role);
            return out;
        }
    }
    return std::nullopt;
}

} // namespace daderuz::platform::atspi
