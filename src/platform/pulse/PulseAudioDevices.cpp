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
        dropContext();
        pa_threaded_mainloop_unlock(loop);
        pa_threaded_mainloop_stop(loop);
        pa_threaded_mainloop_free(loop);
    }

    // The context goes, its callbacks cleared first. Loop thread, or its lock held.
    void dropContext()
    {
        if (!context)
            return;
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_set_subscribe_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
    }

    base::VoidResult startLoop(const char* threadName)
    {
        loop = pa_threaded_mainloop_new();
        if (!loop)
            return devicesFailure("cannot make the PulseAudio main loop");
        pa_threaded_mainloop_set_name(loop, threadName);
        if (pa_threaded_mainloop_start(loop) < 0)
            return devicesFailure("cannot start the PulseAudio main loop");
        return {};
    }

    // Connects (never spawning a server); the loop is left unlocked.
    base::VoidResult open(const char* threadName, const SetUpDeadline& deadline = SetUpDeadline(kSetUpTimeoutUsec))
    {
        if (auto started = startLoop(threadName); !started)
            return started;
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

// The change news on a connection of its own, on a loop of its own
// ("AudioDevices"). A server that is not there, or that goes away, is looked
// for again every kWatchRetryUsec; when the watch connects after it had
// none, the handler hears it (the sources may have changed meanwhile, or the
// list was never had).
struct PulseAudioDevices::Watch {
    static constexpr pa_usec_t kWatchRetryUsec = PA_USEC_PER_SEC;

    Connection connection; // its context is the loop thread's once started
    pa_time_event* retry = nullptr;
    ChangeHandler handler; // called on the loop's thread
    bool missedNews = false; // a connection failed or ended since the last one that stood
    bool told = false;       // the first failure was logged

    Watch() = default;
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
    ~Watch()
    {
        if (!connection.loop)
            return;
        pa_threaded_mainloop_lock(connection.loop);
        if (retry)
            pa_threaded_mainloop_get_api(connection.loop)->time_free(retry);
        pa_threaded_mainloop_unlock(connection.loop);
    }

    base::VoidResult start()
    {
        if (auto started = connection.startLoop("AudioDevices"); !started)
            return started;
        pa_threaded_mainloop_lock(connection.loop);
        connect();
        pa_threaded_mainloop_unlock(connection.loop);
        return {};
    }

    // Loop thread (or its lock held).
    void connect()
    {
        connection.dropContext();
        pa_context*& context = connection.context;
        context = pa_context_new(pa_threaded_mainloop_get_api(connection.loop), "Daderuz");
        if (!context) {
            failed("cannot make a PulseAudio context");
            return;
        }
        pa_context_set_state_callback(context, &Watch::onState, this);
        pa_context_set_subscribe_callback(context, &Watch::onEvent, this);
        // A refusal may come at once (its state callback has run then).
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            failed(std::string("cannot reach PulseAudio: ") + pa_strerror(pa_context_errno(context)));
    }
    void failed(const std::string& why)
    {
        missedNews = true;
        if (!std::exchange(told, true))
            LOGW("Microphones plugged in or out are not noticed while the sound server is away ({}); it is looked "
                 "for again every second",
                 why);
        armTimer<&Watch::retry, &Watch::connect>(connection.loop, this, kWatchRetryUsec);
    }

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
        const pa_context_state_t state = pa_context_get_state(c);
        if (state == PA_CONTEXT_READY) {
            if (pa_operation* op = pa_context_subscribe(c, PA_SUBSCRIPTION_MASK_SOURCE, nullptr, nullptr))
                pa_operation_unref(op);
            if (std::exchange(watch->told, false))
                LOGI("The sound server is there: microphones plugged in or out are noticed again");
            if (std::exchange(watch->missedNews, false))
                watch->handler();
            return;
        }
        if (PA_CONTEXT_IS_GOOD(state) || watch->retry)
            return;
        // Let go outside its own callback: the retry makes a new one.
        watch->failed(std::string("the connection ended: ") + pa_strerror(pa_context_errno(c)));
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
    if (auto started = watch->start(); !started) {
        LOGW("Microphones plugged in or out are not noticed: {}", started.error().message);
        return;
    }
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
