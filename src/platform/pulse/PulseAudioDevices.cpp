#include "platform/pulse/PulseAudioDevices.h"

#include "base/Log.h"
#include "platform/pulse/PulseRecordStream.h"
#include "platform/pulse/PulseWait.h"

#include <pulse/pulseaudio.h>

#include <array>

namespace daderuz::platform::pulse {

namespace {

std::unexpected<base::Error> devicesFailure(std::string message,
                                            CaptureErrorCode code = CaptureErrorCode::connectionFailed)
{
    return base::fail(kCaptureErrorDomain, static_cast<int>(code), std::move(message));
}

// A context on a threaded main loop of its own; the destructor tears both down
// (after it, no callback of either runs).
struct Connection {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;

    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection()
    {
        if (!loop)
            return;
        pa_threaded_mainloop_lock(loop);
        if (context) {
            pa_context_set_state_callback(context, nullptr, nullptr);
            pa_context_set_subscribe_callback(context, nullptr, nullptr);
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        pa_threaded_mainloop_unlock(loop);
        pa_threaded_mainloop_stop(loop);
        pa_threaded_mainloop_free(loop);
    }

    // Connects (never spawning a server); the loop is left unlocked.
    base::VoidResult open(const char* threadName, const SetUpDeadline& deadline = SetUpDeadline(kSetUpTimeoutUsec))
    {
        loop = pa_threaded_mainloop_new();
        if (!loop)
            return devicesFailure("cannot make the PulseAudio main loop");
        pa_threaded_mainloop_set_name(loop, threadName);
        if (pa_threaded_mainloop_start(loop) < 0)
            return devicesFailure("cannot start the PulseAudio main loop");
        pa_threaded_mainloop_lock(loop);
        context = pa_context_new(pa_threaded_mainloop_get_api(loop), "Daderuz");
        base::VoidResult outcome;
        if (!context) {
            outcome = devicesFailure("cannot make a PulseAudio context");
        } else {
            pa_context_set_state_callback(
                context, [](pa_context*, void* l) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(l), 0); },
                loop);
            const auto settled = [this] {
                const pa_context_state_t s = pa_context_get_state(context);
                return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
            };
            if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
                outcome = devicesFailure(std::string("cannot reach PulseAudio: ") +
                                         pa_strerror(pa_context_errno(context)));
            else if (!waitOnLoop(loop, settled, deadline))
                outcome = devicesFailure("PulseAudio did not answer in time", CaptureErrorCode::noAnswer);
            else if (pa_context_get_state(context) != PA_CONTEXT_READY)
                outcome = devicesFailure(std::string("cannot reach PulseAudio: ") +
                                         pa_strerror(pa_context_errno(context)));
        }
        pa_threaded_mainloop_unlock(loop);
        return outcome;
    }
};

} // namespace

struct PulseAudioDevices::Watch {
    Connection connection;
    ChangeHandler handler; // called on the loop's thread

    static void onEvent(pa_context*, pa_subscription_event_type_t type, uint32_t, void* self)
    {
        const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        // A source that only changes its state or name is the same source.
        if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SOURCE &&
            (kind == PA_SUBSCRIPTION_EVENT_NEW || kind == PA_SUBSCRIPTION_EVENT_REMOVE))
            static_cast<Watch*>(self)->handler();
    }
    static void onState(pa_context* c, void* self)
    {
        auto* watch = static_cast<Watch*>(self);
        pa_threaded_mainloop_signal(watch->connection.loop, 0);
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(c)))
            LOGW("The sound server went away: the list of microphones is no longer followed");
    }
};

PulseAudioDevices::PulseAudioDevices() = default;

PulseAudioDevices::~PulseAudioDevices() { setChangeHandler({}); }

base::Result<std::vector<AudioSourceInfo>> PulseAudioDevices::sources(AudioSource::Deadline answerBy)
{
    // A recording's start lists the microphones: a server that does not
    // answer costs it no more than the bound.
    const SetUpDeadline deadline(answerBy);
    Connection connection;
    if (auto opened = connection.open("AudioDeviceList", deadline); !opened)
        return std::unexpected(opened.error());
    struct Query {
        pa_threaded_mainloop* loop;
        std::vector<AudioSourceInfo> sources;
        bool done = false;
    } query{connection.loop, {}};
    pa_threaded_mainloop_lock(connection.loop);
    pa_operation* op = pa_context_get_source_info_list(
        connection.context,
        [](pa_context*, const pa_source_info* info, int eol, void* user) {
            auto* q = static_cast<Query*>(user);
            if (info) {
                std::array<char, PA_SAMPLE_SPEC_SNPRINT_MAX> sampleFormat{};
                pa_sample_spec_snprint(sampleFormat.data(), sampleFormat.size(), &info->sample_spec);
                q->sources.push_back({info->name ? info->name : "", info->description ? info->description : "",
                                      info->monitor_of_sink != PA_INVALID_INDEX, sampleFormat.data()});
            }
            if (eol != 0) {
                q->done = true;
                pa_threaded_mainloop_signal(q->loop, 0);
            }
        },
        &query);
    const bool answered = op && waitOnLoop(connection.loop, [&] { return query.done; }, deadline);
    if (op)
        pa_operation_unref(op);
    pa_threaded_mainloop_unlock(connection.loop);
    if (!answered)
        return devicesFailure("PulseAudio did not list its sources in time", op ? CaptureErrorCode::noAnswer
                                                                               : CaptureErrorCode::connectionFailed);
    return std::move(query.sources);
}

void PulseAudioDevices::setChangeHandler(ChangeHandler handler)
{
    std::lock_guard lock(m_mutex);
    m_watch.reset(); // no call of the old handler after this
    if (!handler)
        return;
    auto watch = std::make_unique<Watch>();
    watch->handler = std::move(handler);
    if (auto opened = watch->connection.open("AudioDevices"); !opened) {
        LOGW("Microphones plugged in or out are not noticed: {}", opened.error().message);
        return;
    }
    pa_threaded_mainloop_lock(watch->connection.loop);
    pa_context_set_state_callback(watch->connection.context, &Watch::onState, watch.get());
    pa_context_set_subscribe_callback(watch->connection.context, &Watch::onEvent, watch.get());
    if (pa_operation* op = pa_context_subscribe(watch->connection.context, PA_SUBSCRIPTION_MASK_SOURCE, nullptr, nullptr))
        pa_operation_unref(op);
    pa_threaded_mainloop_unlock(watch->connection.loop);
    m_watch = std::move(watch);
}

std::unique_ptr<AudioSource> PulseAudioDevices::makeRecordStream(const std::string& name,
                                                                  const StreamConfiguration& configuration,
                                                                  const std::string& label,
                                                                  const std::string& threadName)
{
    return std::make_unique<PulseRecordStream>(configuration, name, label, threadName);
}

} // namespace daderuz::platform::pulse
