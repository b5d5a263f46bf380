#include "platform/x11/X11ScreenCapture.h"

#include "base/Log.h"
#include "base/Clock.h"
#include "base/DispatchQueue.h"
#include "platform/x11/CaptureXcb.h"
#include "platform/x11/X11FramePool.h"
#include "platform/x11/X11ImageReader.h"
#include "platform/x11/X11ServerClock.h"
#include "platform/x11/X11WindowComposer.h"

#include <xcb/damage.h>
#include <xcb/xcbext.h>
#include <xcb/xfixes.h>

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace daderuz::platform::x11 {

namespace {

constexpr int64_t kDefaultIntervalNs = 1'000'000'000 / 60;

// The X server's first write into a page of fresh shared memory costs it a
// page fault; on a virtual machine a whole 1080p buffer takes it 50-100 ms,
// during which it serves no other client. Buffers are therefore written
// first in pieces of this many rows (about 30 pages at 1080p), a few pieces
// a tick, before a picture is read into them.
constexpr int kWarmRows = 16;
constexpr int kWarmPiecesPerTick = 4;
// Buffers kept free and ready for the next pictures while the capture runs.
constexpr int kReadyBuffers = 2;
// A round trip that ties the server's clock to ours waits for its answer
// without giving up the processor for this long, so that its span is the
// server's and not the scheduler's; once a tie is that narrow, ticks pass
// between such round trips.
constexpr int64_t kTieSpinNs = 2'000'000;
constexpr int kTieEveryTicks = 30;
constexpr int kFirstTies = 8;

std::unexpected<base::Error> captureFailure(CaptureErrorCode code, std::string message)
{
    return base::fail(kCaptureErrorDomain, static_cast<int>(code), std::move(message));
}

std::atomic<bool> g_compositeWarningLogged{false};

} // namespace

// Everything that lives on the X connection of one capture.
struct X11ScreenCapture::Session {
    std::unique_ptr<XcbConnection> connection;
    xcb_screen_t* screen = nullptr;
    QRect rect;
    std::unique_ptr<X11ImageReader> reader;
    std::shared_ptr<X11FramePool> pool;
    std::vector<xcb_shm_seg_t> segments; // per pool buffer, with shared memory
    std::unique_ptr<X11WindowComposer> composer;
    xcb_damage_damage_t damage = 0;
    uint8_t damageNotify = 0;          // event code of DamageNotify
    xcb_xfixes_region_t changed = 0;   // the damage taken at a tick
    xcb_xfixes_region_t captured = 0;  // the capture rectangle
    // What the excluded windows repainted themselves, at this tick and the
    // one before (their repaint reaches the root a moment after their own
    // damage): only that is left out of the root's damage, so that a change
    // beneath an excluded window (a full-screen overlay) still counts.
    xcb_xfixes_region_t leftOut = 0;
    xcb_xfixes_region_t ownNow = 0;
    xcb_xfixes_region_t ownBefore = 0;
    xcb_xfixes_region_t shown = 0;     // what the kept windows drew at a tick

    // A window of ours that no one sees, whose property we touch just before
    // a read: the PropertyNotify carries the server's time of carrying the
    // touch out, which `serverClock` turns into ours (0: no such window).
    xcb_window_t marker = 0;
    xcb_atom_t markerAtom = XCB_ATOM_NONE;
    X11ServerClock serverClock;
    struct Mark {
        uint32_t sequence = 0;
        uint32_t serverMs = 0;
        bool seen = false;
    };
    Mark mark;              // the last touch sent, and its time once seen
    bool carriedDamage = false; // damage seen after a read, for the next tick

    // Per pool buffer, the rows of the captured area (top, bottom: a half-open
    // band) that changed since the buffer was last read: only they are read
    // into it again, the rest of its picture is still what the screen shows.
    struct Band {
        int top = 0;
        int bottom = 0;
        [[nodiscard]] bool empty() const { return bottom <= top; }
        void add(Band b)
        {
            if (b.empty())
                return;
            *this = empty() ? b : Band{std::min(top, b.top), std::max(bottom, b.bottom)};
        }
    };
    std::vector<Band> stale;
    int warmedRows = 0; // of the first buffer not yet usable

    [[nodiscard]] Band all() const { return {0, rect.height()}; }

    xcb_connection_t* c() const { return connection->get(); }

    ~Session()
    {
        composer.reset();
        if (!connection)
            return;
        if (damage)
            xcb_damage_destroy(c(), damage);
        if (marker)
            xcb_destroy_window(c(), marker);
        for (xcb_xfixes_region_t r : {changed, captured, leftOut, ownNow, ownBefore, shown})
            if (r)
                xcb_xfixes_destroy_region(c(), r);
        if (reader)
            reader->detachAll();
        xcb_flush(c());
    }

    // Touches the marker's property (queued, not sent); its time comes
    // back as an event before the answer of any request sent after it.
    void sendMark()
    {
        mark = {xcb_change_property(c(), XCB_PROP_MODE_APPEND, marker, markerAtom, XCB_ATOM_STRING, 8, 0, nullptr)
                    .sequence,
                0, false};
    }

    // Handles one event: the marker's time, damage (into *damaged), or
    // what the composer watches.
    void handleEvent(xcb_generic_event_t* event, bool* damaged)
    {
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_PROPERTY_NOTIFY && marker &&
            reinterpret_cast<const xcb_property_notify_event_t*>(event)->window == marker) {
            if (event->full_sequence == mark.sequence)
                mark = {mark.sequence, reinterpret_cast<const xcb_property_notify_event_t*>(event)->time, true};
            return;
        }
        // Errors come from windows that vanished between reading the
        // tree and composing; the next tick reads the tree again.
        if (composer && composer->handleEvent(event))
            *damaged = true;
        else if (type != 0 && damage && type == damageNotify)
            *damaged = true;
    }

    // Handles the events already read; damage among them goes with the
    // next tick.
    void handleQueuedEvents()
    {
        while (xcb_generic_event_t* event = xcb_poll_for_queued_event(c())) {
            handleEvent(event, &carriedDamage);
            std::free(event);
        }
    }

    // The latest moment the server can have carried out the reads sent at
    // `sentNs` and answered by `answeredNs`, in our clock: the time of the
    // touch sent after them, when its event has come (it follows their
    // answers at once unless the server served another client in between),
    // and never later than the answer.
    std::optional<int64_t> markTime(int64_t sentNs, int64_t answeredNs)
    {
        xcb_flush(c());
        while (xcb_generic_event_t* event = xcb_poll_for_event(c())) {
            handleEvent(event, &carriedDamage);
            std::free(event);
        }
        const int64_t seenNs = base::nowNs();
        if (!mark.seen)
            return std::nullopt;
        serverClock.addRoundTrip(sentNs, seenNs, mark.serverMs);
        const std::optional<int64_t> touched = serverClock.toProcessTime(mark.serverMs, sentNs, seenNs);
        return touched ? std::optional(std::min(*touched, answeredNs)) : std::nullopt;
    }

    // A round trip (GetInputFocus). With `tie`, a touch of the marker goes
    // before it and its answer is awaited without giving up the processor
    // (for kTieSpinNs at most), so that its span is the server's and it
    // ties the clocks closely. False when the connection is gone.
    bool roundTrip(bool tie)
    {
        tie = tie && marker;
        if (tie)
            sendMark();
        const xcb_get_input_focus_cookie_t cookie = xcb_get_input_focus(c());
        const int64_t sent = base::nowNs();
        void* answer = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (tie) {
            xcb_flush(c());
            while (xcb_poll_for_reply(c(), cookie.sequence, &answer, &error) == 0 &&
                   xcb_connection_has_error(c()) == 0 && base::nowNs() - sent < kTieSpinNs) {
            }
        }
        ReplyPtr<xcb_generic_error_t> failed(error);
        ReplyPtr<xcb_get_input_focus_reply_t> reply(
            answer || error ? static_cast<xcb_get_input_focus_reply_t*>(answer)
                            : xcb_get_input_focus_reply(c(), cookie, nullptr));
        if (!reply)
            return false;
        const int64_t answered = base::nowNs();
        if (tie) {
            handleQueuedEvents();
            if (mark.seen)
                serverClock.addRoundTrip(sent, answered, mark.serverMs);
        }
        return true;
    }

    // Whether this tick's round trip should tie the clocks afresh: while
    // the tie is wider than a good one, every kTieEveryTicks ticks.
    bool tieDue()
    {
        if (!marker)
            return false;
        ++ticksSinceTie;
        const std::optional<int64_t> width = serverClock.widthNs(base::nowNs());
        if ((width && *width <= X11ServerClock::kGoodWidthNs) || ticksSinceTie < kTieEveryTicks)
            return false;
        ticksSinceTie = 0;
        return true;
    }
    int ticksSinceTie = kTieEveryTicks;

    // Reads pending events; false when the connection is gone. With damage
    // tracking, a round trip first: the server sends the DamageNotify of
    // every drawing it did before answering, ahead of the answer, so what
    // is on screen now is either in the damage read here or not drawn yet
    // (then the next tick sees it). Damage seen after the last read counts
    // too.
    bool drainEvents(bool* damaged, bool tie)
    {
        if ((damage || tie) && !roundTrip(tie))
            return false;
        *damaged = std::exchange(carriedDamage, false);
        while (xcb_generic_event_t* event = xcb_poll_for_event(c())) {
            handleEvent(event, damaged);
            std::free(event);
        }
        return xcb_connection_has_error(c()) == 0;
    }

    // Takes the damage collected since the last tick; returns the rows of the
    // captured area it touches outside the excluded windows (empty when it
    // lies elsewhere). While windows are redirected, the root's damage misses
    // some of their drawing: what the kept windows drew themselves is added.
    Band takeDamage()
    {
        xcb_damage_subtract(c(), damage, XCB_NONE, changed);
        if (composer) {
            xcb_xfixes_set_region(c(), shown, 0, nullptr);
            xcb_xfixes_set_region(c(), ownNow, 0, nullptr);
            composer->takeDamage(shown, ownNow);
            xcb_xfixes_union_region(c(), ownNow, ownBefore, leftOut);
            xcb_xfixes_copy_region(c(), ownNow, ownBefore);
            xcb_xfixes_subtract_region(c(), changed, leftOut, changed);
            xcb_xfixes_union_region(c(), changed, shown, changed);
        }
        xcb_xfixes_intersect_region(c(), captured, changed, changed);
        ReplyPtr<xcb_xfixes_fetch_region_reply_t> region(
            xcb_xfixes_fetch_region_reply(c(), xcb_xfixes_fetch_region(c(), changed), nullptr));
        if (!region)
            return all();
        if (region->extents.width == 0 || region->extents.height == 0)
            return {};
        return {std::max(0, region->extents.y - rect.y()),
                std::min(rect.height(), region->extents.y + region->extents.height - rect.y())};
    }

    // Marks rows as changed in every buffer.
    void changedRows(Band band)
    {
        for (Band& b : stale)
            b.add(band);
    }

    // Sends up to `pieces` pieces of the first buffer not yet usable (its
    // rows as they are on screen) without waiting; the buffer becomes usable
    // once all are sent. Later requests are carried out after them.
    void warm(int pieces)
    {
        const int slot = pool->usable();
        if (slot >= pool->size())
            return;
        const int stride = rect.width() * 4;
        for (int i = 0; i < pieces && warmedRows < rect.height(); ++i) {
            const int rows = std::min(kWarmRows, rect.height() - warmedRows);
            reader->sendToSegment(screen->root, QRect(rect.x(), rect.y() + warmedRows, rect.width(), rows),
                                  segments[static_cast<size_t>(slot)], static_cast<uint32_t>(warmedRows * stride));
            warmedRows += rows;
        }
        xcb_flush(c());
        if (warmedRows < rect.height())
            return;
        // Its pieces show the screen of several moments: read whole at first use.
        stale[static_cast<size_t>(slot)] = all();
        warmedRows = 0;
        pool->setUsable(slot + 1);
    }

};

X11ScreenCapture::X11ScreenCapture(std::string displayName, ContentFilter filter, StreamConfiguration configuration)
    : m_displayName(std::move(displayName)), m_filter(std::move(filter)), m_configuration(configuration)
{
}

X11ScreenCapture::~X11ScreenCapture() { stop(); }

QRect X11ScreenCapture::captureRect(const ContentFilter& filter, const StreamConfiguration& configuration)
{
    const QRect display = filter.display.frame;
    if (!configuration.sourceRect)
        return display;
    const double s = filter.pointPixelScale;
    const QRectF& r = *configuration.sourceRect;
    const QRect pixels(display.x() + static_cast<int>(std::lround(r.x() * s)),
                       display.y() + static_cast<int>(std::lround(r.y() * s)),
                       static_cast<int>(std::lround(r.width() * s)), static_cast<int>(std::lround(r.height() * s)));
    return pixels.intersected(display);
}

int64_t X11ScreenCapture::currentTick(int64_t scheduledNs, int64_t nowNs, int64_t intervalNs)
{
    if (nowNs <= scheduledNs)
        return scheduledNs;
    return scheduledNs + (nowNs - scheduledNs) / intervalNs * intervalNs;
}

std::optional<int64_t> X11ScreenCapture::tickStamp(int64_t tickNs, int64_t wokeNs, std::optional<int64_t> lastStampNs,
                                                   int64_t intervalNs)
{
    int64_t stamp = wokeNs - tickNs <= kMaxStampShiftNs ? tickNs : wokeNs;
    if (lastStampNs && stamp < *lastStampNs + intervalNs) {
        if (*lastStampNs + intervalNs - wokeNs > intervalNs / 2)
            return std::nullopt;
        stamp = *lastStampNs + intervalNs;
    }
    return stamp;
}

int64_t X11ScreenCapture::readStamp(int64_t plannedNs, int64_t takenNs)
{
    return std::max(plannedNs, takenNs - kMaxStampShiftNs);
}

base::VoidResult X11ScreenCapture::start(FrameHandler onFrame, FailureHandler onFailure)
{
    if (m_thread.joinable())
        return captureFailure(CaptureErrorCode::alreadyCapturing, "the screen capture runs already");

    auto s = std::make_unique<Session>();
    auto connection = XcbConnection::open(m_displayName);
    if (!connection)
        return captureFailure(CaptureErrorCode::connectionFailed, connection.error().message);
    s->connection = std::move(*connection);
    s->screen = s->connection->screen();

    // Frames leave as B,G,R,X bytes: 32 bits per pixel, red in the third
    // byte, least significant byte first.
    const xcb_visualtype_t* visual = findVisual(s->screen, s->screen->root_visual);
    if (bitsPerPixel(s->c(), s->screen->root_depth) != 32 || !visual || visual->red_mask != 0xff0000 ||
        visual->green_mask != 0xff00 || visual->blue_mask != 0xff ||
        xcb_get_setup(s->c())->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return captureFailure(CaptureErrorCode::unsupportedScreen,
                              fmt::format("the screen's pixel format (depth {}) cannot be captured as BGRA",
                                          s->screen->root_depth));

    s->rect = captureRect(m_filter, m_configuration)
                  .intersected(QRect(0, 0, s->screen->width_in_pixels, s->screen->height_in_pixels));
    if (s->rect.isEmpty())
        return captureFailure(CaptureErrorCode::invalidConfiguration, "the captured area lies outside the screen");
    const size_t bytes = static_cast<size_t>(s->rect.width()) * static_cast<size_t>(s->rect.height()) * 4;

    s->reader = std::make_unique<X11ImageReader>(s->c(), bytes);
    auto pool = X11FramePool::create(m_configuration.queueDepth, bytes, s->reader->usesShm());
    if (!pool)
        return std::unexpected(pool.error());
    s->pool = *pool;
    s->stale.assign(static_cast<size_t>(s->pool->size()), s->all());
    if (s->reader->usesShm()) {
        s->pool->setUsable(0); // until the server has written into them (run())
        for (int i = 0; i < s->pool->size(); ++i) {
            const xcb_shm_seg_t seg = s->reader->attach(*s->pool->block(i));
            if (!seg)
                return captureFailure(CaptureErrorCode::grabFailed, "the X server cannot attach shared memory");
            s->segments.push_back(seg);
        }
    }

    // The marker window is made before the composer reads the tree: input
    // only and never mapped, it stands for nothing on the screen.
    s->markerAtom = s->connection->atom("_DADERUZ_CAPTURE_TIME");
    if (s->markerAtom != XCB_ATOM_NONE) {
        s->marker = xcb_generate_id(s->c());
        const uint32_t values[] = {1, XCB_EVENT_MASK_PROPERTY_CHANGE};
        xcb_create_window(s->c(), XCB_COPY_FROM_PARENT, s->marker, s->screen->root, -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                          XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    }

    if (!m_filter.excludedWindows.empty()) {
        auto composer = X11WindowComposer::create(*s->connection, m_filter.excludedWindows, s->rect);
        if (composer) {
            s->composer = std::move(*composer);
        } else if (!g_compositeWarningLogged.exchange(true)) {
            LOGW("Our own windows cannot be left out of the screen capture: {}", composer.error().message);
        }
    }
    m_excludesWindows = m_filter.excludedWindows.empty() || s->composer != nullptr;

    const xcb_query_extension_reply_t* damageExt = xcb_get_extension_data(s->c(), &xcb_damage_id);
    ReplyPtr<xcb_xfixes_query_version_reply_t> xfixes(
        xcb_xfixes_query_version_reply(s->c(), xcb_xfixes_query_version(s->c(), 5, 0), nullptr));
    if (damageExt && damageExt->present && xfixes && xfixes->major_version >= 2) {
        ReplyPtr<xcb_damage_query_version_reply_t> version(
            xcb_damage_query_version_reply(s->c(), xcb_damage_query_version(s->c(), 1, 1), nullptr));
        if (version) {
            s->damageNotify = damageExt->first_event + XCB_DAMAGE_NOTIFY;
            s->damage = xcb_generate_id(s->c());
            xcb_damage_create(s->c(), s->damage, s->screen->root, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
            s->changed = xcb_generate_id(s->c());
            xcb_xfixes_create_region(s->c(), s->changed, 0, nullptr);
            s->captured = xcb_generate_id(s->c());
            const xcb_rectangle_t r{static_cast<int16_t>(s->rect.x()), static_cast<int16_t>(s->rect.y()),
                                    static_cast<uint16_t>(s->rect.width()), static_cast<uint16_t>(s->rect.height())};
            xcb_xfixes_create_region(s->c(), s->captured, 1, &r);
            if (s->composer) {
                for (xcb_xfixes_region_t* region : {&s->leftOut, &s->ownNow, &s->ownBefore, &s->shown}) {
                    *region = xcb_generate_id(s->c());
                    xcb_xfixes_create_region(s->c(), *region, 0, nullptr);
                }
                s->composer->watchWindows(s->damageNotify);
            }
        }
    }
    if (!s->damage)
        LOGW("The X server has no Damage extension: every captured frame counts as changed");
    xcb_flush(s->c());
    if (xcb_connection_has_error(s->c()))
        return captureFailure(CaptureErrorCode::connectionFailed, "the X connection failed during set-up");

    m_session = std::move(s);
    m_onFrame = std::move(onFrame);
    m_onFailure = std::move(onFailure);
    {
        std::lock_guard lock(m_mutex);
        m_stopRequested = false;
    }
    // An exception in the capture or in a consumer's handler ends the
    // capture as a failure reported to the owner, never the process.
    m_thread = std::thread([this] {
        base::runGuarded([this] { run(); }, "the screen capture", [this](const std::string& what) {
            m_onFailure(base::Error{kCaptureErrorDomain, static_cast<int>(CaptureErrorCode::grabFailed),
                                    "The screen capture failed: " + what});
        });
    });
    return {};
}

void X11ScreenCapture::stop()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_stopRequested = true;
    }
    m_wake.notify_all();
    if (m_thread.get_id() == std::this_thread::get_id()) {
        // A handler asked to stop: the loop ends after it returns, and the
        // owner's next stop() from another thread joins it.
        LOGE("The screen capture was stopped from its own thread");
        return;
    }
    m_thread.join();
    m_session.reset();
}

void X11ScreenCapture::run()
{
    pthread_setname_np(pthread_self(), "CaptureScreen");
    Session& s = *m_session;
    const int64_t interval =
        m_configuration.minimumFrameInterval.count() > 0 ? m_configuration.minimumFrameInterval.count()
                                                          : kDefaultIntervalNs;
    const int stride = s.rect.width() * 4;
    const bool shm = s.reader->usesShm();
    const auto fail = [this](CaptureErrorCode code, const std::string& message) {
        m_onFailure(base::Error{kCaptureErrorDomain, static_cast<int>(code), message});
    };
    if (shm) {
        // The first picture is read at the first tick, at once, and the
        // second one a tick later although the consumer holds the first
        // longer (a movie writer's first conversion): the server has
        // written their buffers before.
        for (int i = 0; i < std::min(kReadyBuffers, s.pool->size()); ++i)
            s.warm(std::numeric_limits<int>::max());
        ReplyPtr<xcb_get_input_focus_reply_t> written(
            xcb_get_input_focus_reply(s.c(), xcb_get_input_focus(s.c()), nullptr));
        if (!written) {
            fail(CaptureErrorCode::connectionFailed, "the connection to the X server was lost");
            return;
        }
    }
    if (s.composer) {
        // Composing our windows out the first time costs the server far more
        // than later (the desktop's source read, our background window made
        // and painted whole, fresh memory written): done here, before the
        // clock starts, the first tick's picture is read at once and the
        // second one follows a tick later. Into the first buffer, which the
        // first picture reads whole again.
        std::vector<uint8_t> scratch;
        uint8_t* frame = nullptr;
        if (shm) {
            frame = s.pool->block(0)->data();
        } else {
            scratch.resize(static_cast<size_t>(stride) * static_cast<size_t>(s.rect.height()));
            frame = scratch.data();
        }
        if (auto ok = s.composer->prepare(*s.reader, frame, stride); !ok) {
            fail(CaptureErrorCode::grabFailed, ok.error().message);
            return;
        }
    }
    // The clocks are tied before the first tick (the first picture is
    // stamped by the server's time too).
    for (int i = 0; s.marker && i < kFirstTies; ++i) {
        if (!s.roundTrip(true)) {
            fail(CaptureErrorCode::connectionFailed, "the connection to the X server was lost");
            return;
        }
        if (const auto width = s.serverClock.widthNs(base::nowNs()); width && *width <= X11ServerClock::kGoodWidthNs)
            break;
    }
    // A few pieces of the next buffer each tick while fewer than
    // kReadyBuffers buffers are ready, so that a picture never waits for the
    // server to write a buffer for the first time.
    const auto warmAhead = [&] {
        if (shm && s.pool->usable() < s.pool->size() && s.pool->freeUsable() < kReadyBuffers)
            s.warm(kWarmPiecesPerTick);
    };
    int64_t scheduled = base::nowNs();
    // The stamp of the last frame: the next one is planned at least an
    // interval after it, so that no two pictures share a slot of the
    // movie's frame grid, whose phase (the recording's first picture, its
    // pauses) the capture does not know.
    std::optional<int64_t> lastStamp;
    bool pending = true; // the first frame is complete
    // Ticks whose read waited for a consumer to give a buffer back, and
    // changes put off to a later tick because none came back in time: what
    // a busy encoder cost, told when the capture ends. With them the
    // wake-ups that came half an interval or more after their tick: a
    // machine that starved this thread (a change shown for less than that
    // may have come and gone between two reads).
    struct Delays {
        int64_t waited = 0;
        int64_t putOff = 0;
        int64_t lateWakeUps = 0;
        int64_t pictures = 0;
        int64_t byServer = 0;
        const X11ServerClock* clock = nullptr;
        ~Delays()
        {
            LOGI("The screen capture ends; it waited for a free buffer {} times; {} changes went with a later tick; "
                 "{} wake-ups came half an interval late or later; {} of {} pictures stamped by the X server's "
                 "time ({} ties to its clock dropped, {} of its times outside their read)",
                 waited, putOff, lateWakeUps, byServer, pictures, clock ? clock->jumps() : 0,
                 clock ? clock->outside() : 0);
        }
    } delays;
    delays.clock = &s.serverClock;

    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            // steady_clock reads CLOCK_MONOTONIC, the clock of base::nowNs().
            const auto deadline = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(scheduled));
            m_wake.wait_until(lock, deadline, [this] { return m_stopRequested; });
            if (m_stopRequested)
                return;
        }
        const int64_t now = base::nowNs();
        if (now < scheduled)
            continue;
        if (now - scheduled >= interval / 2)
            ++delays.lateWakeUps;
        // Ticks keep to their grid (ticks missed by a late wake-up are
        // skipped), so the rate holds however late single wake-ups come.
        // A frame is planned for its tick's time, or, when the wake-up came
        // late, for the time it woke; never closer to the last stamp than
        // the interval, so after a late tick the next read waits. A picture
        // read late (the round trips below or the read itself held up by a
        // busy server) is stamped by the server's time of the read, which a
        // late answer (this thread starved) does not move; one read on time
        // keeps the planned time, so the tie's lean to the late side never
        // puts off the next tick.
        const int64_t tick = currentTick(scheduled, now, interval);
        scheduled = tick + interval;
        const std::optional<int64_t> stamp = tickStamp(tick, now, lastStamp, interval);
        if (!stamp)
            continue;
        if (*stamp > now) {
            // After a late tick, the screen is read one interval after it.
            std::unique_lock lock(m_mutex);
            const auto deadline = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(*stamp));
            m_wake.wait_until(lock, deadline, [this] { return m_stopRequested; });
            if (m_stopRequested)
                return;
        }

        bool damaged = false;
        if (!s.drainEvents(&damaged, s.tieDue())) {
            fail(CaptureErrorCode::connectionFailed, "the connection to the X server was lost");
            return;
        }
        const bool requested = m_completeRequested.exchange(false);
        bool changed = pending || !s.damage || requested;
        std::vector<QRect> excludedAreas;
        if (damaged || changed) {
            if (s.composer)
                excludedAreas = s.composer->update();
            if (damaged) {
                const Session::Band rows = s.takeDamage();
                s.changedRows(rows);
                changed = !rows.empty() || changed;
            }
        }
        if (!s.damage)
            s.changedRows(s.all());
        if (!changed) {
            auto idle = std::make_shared<ScreenFrame>();
            idle->status = FrameStatus::idle;
            idle->timestampNs = *stamp; // not later than the check: the wait above ended there
            idle->durationNs = interval;
            lastStamp = idle->timestampNs;
            m_onFrame(idle);
            warmAhead();
            continue;
        }

        // Consumers that hold every buffer (an encoder behind) delay the
        // picture rather than lose it: the read waits for a buffer to come
        // back, until the next tick at most, so that a stop is still heard.
        std::optional<int> slot = s.pool->lease();
        if (!slot) {
            ++delays.waited;
            warmAhead();
            slot = s.pool->leaseBy(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(scheduled)));
        }
        if (!slot) {
            ++delays.putOff;
            pending = true; // still all held: the change goes with a later tick
            continue;
        }
        ReplyPtr<xcb_get_image_reply_t> reply;
        uint8_t* pixels = nullptr;
        // Only the rows that changed since this buffer's last picture are
        // read (with shared memory), and our windows are composed out only
        // in them: the other rows still hold what was composed into this
        // buffer before, and nothing beneath our windows changed there (that
        // would be in the rows read).
        const Session::Band read = shm ? std::exchange(s.stale[static_cast<size_t>(*slot)], {}) : s.all();
        std::vector<QRect> toCompose;
        const QRect readRect(s.rect.x(), s.rect.y() + read.top, s.rect.width(), read.bottom - read.top);
        for (const QRect& area : excludedAreas)
            if (const QRect part = area.intersected(readRect); !part.isEmpty())
                toCompose.push_back(part);
        const auto failRead = [&](const base::Error& error) {
            s.pool->release(*slot);
            fail(CaptureErrorCode::grabFailed, error.message);
        };
        X11WindowComposer::Composition composition;
        // The server's time of the marker's touch, carried out just after
        // the reads, bounds when it took the picture: a starved thread that
        // takes the answer late still stamps it so. A touch before the read
        // would not: another client's grab can come between the two. Without
        // its time, the answer's time stands for it.
        const bool marked = s.marker && (!read.empty() || !toCompose.empty());
        const int64_t sent = base::nowNs();
        if (shm) {
            // The composing's requests follow the read's at once, and one
            // wait serves both: the server carries them out in order.
            std::optional<xcb_shm_get_image_cookie_t> screenRead;
            if (!read.empty())
                screenRead = s.reader->startReadToSegment(
                    s.screen->root, readRect, s.segments[static_cast<size_t>(*slot)],
                    static_cast<uint32_t>(read.top * stride));
            if (!toCompose.empty())
                composition = s.composer->send(toCompose, *s.reader);
            if (marked)
                s.sendMark();
            if (screenRead) {
                if (auto ok = s.reader->waitFor(*screenRead); !ok) {
                    failRead(ok.error());
                    return;
                }
            }
            pixels = s.pool->block(*slot)->data();
        } else {
            auto r = s.reader->readReply(s.screen->root, s.rect);
            if (!r) {
                failRead(r.error());
                return;
            }
            reply = std::move(*r);
            pixels = xcb_get_image_data(reply.get());
            if (!toCompose.empty())
                composition = s.composer->send(toCompose, *s.reader);
            if (marked)
                s.sendMark();
        }
        if (!toCompose.empty()) {
            if (auto ok = s.composer->finish(composition, *s.reader, pixels, stride); !ok) {
                failRead(ok.error());
                return;
            }
        }
        // The composed areas were read after the screen: the picture's
        // content may date from as late as their answer.
        const int64_t readEnd = base::nowNs();
        const std::optional<int64_t> taken = marked ? s.markTime(sent, readEnd) : std::nullopt;
        if (taken)
            ++delays.byServer;
        ScreenFrame frame;
        frame.status = FrameStatus::complete;
        frame.timestampNs = readStamp(*stamp, taken.value_or(readEnd));
        frame.durationNs = interval;
        frame.width = s.rect.width();
        frame.height = s.rect.height();
        frame.bytesPerRow = stride;
        pending = false;
        ++delays.pictures;
        lastStamp = frame.timestampNs;
        m_onFrame(s.pool->wrap(*slot, frame, std::move(reply)));
        warmAhead();
    }
}

} // namespace daderuz::platform::x11
