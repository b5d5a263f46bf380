// dz_moving_screen: gives recording tests and benchmarks a screen that moves
// and a tone that starts at a known moment.
//
// Covers the screen (or --geometry WxH+X+Y) with a still grey picture and,
// unless --no-audio, plays silence into a PulseAudio sink (--sink, "sys")
// through pacat. Commands on standard input, one per line:
//   go    a white square starts moving (60 updates per second) and, as soon
//         as its first picture is on the X server (painted and synced), the
//         silence turns into a tone (--tone-hz, 1000 Hz);
//   move  only the square starts moving;
//   hush  the tone turns back into silence (the square keeps moving);
//   poke  a small square at the top left changes colour once (one changed
//         picture, then stillness again);
//   cadence  a stripe of 12 blocks (80 × 80 each, from 640,400) shows the
//         step number modulo 4096 in binary (white = 1, lowest bit left); the
//         step changes on every second tick of a 60 Hz grid of the process
//         clock; each change is painted, synced and reported as
//         "step <n mod 4096> <ns>";
//   cadence <us>  the same with a step every <us> microseconds (1000 or
//         more) of the process clock, e.g. steps that drift against the
//         60 Hz grid;
//   quit  ends the program.
// --go-after-ms N does "go" by itself N ms after the window is shown;
// --cadence does "cadence" as soon as it is shown; --beep-every N turns the
// tone on as each cadence step that is a multiple of N is on the server and
// off again half-way to the next (bursts of sound with the stripe).
// Lines on standard output (CLOCK_MONOTONIC nanoseconds):
//   shown <ns>, moving <ns> (the first moving picture is on the server),
//   tone <ns> (the first tone samples went into the sink's pipe).
// The audio pipe is kept one page long and written with blocking writes, so
// what is written is played within a few tens of milliseconds.
#include <QApplication>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <numbers>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

int64_t monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void say(const char* what)
{
    std::printf("%s %lld\n", what, static_cast<long long>(monotonicNs()));
    std::fflush(stdout);
}

class ToneFeeder {
public:
    ToneFeeder(const std::string& sink, double toneHz) : m_toneHz(toneHz)
    {
        const std::string command = "pacat --playback -d " + sink +
                                    " --raw --format=float32le --rate=48000 --channels=2 --latency-msec=10";
        m_pipe = ::popen(command.c_str(), "w");
        if (!m_pipe)
            return;
        ::fcntl(::fileno(m_pipe), F_SETPIPE_SZ, 4096);
        m_thread = std::thread([this] { run(); });
    }
    ~ToneFeeder()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_pipe)
            ::pclose(m_pipe);
    }
    void startTone() { m_tone = true; }
    void stopTone() { m_tone = false; }

private:
    void run()
    {
        constexpr int kFrames = 240; // 5 ms
        std::vector<float> chunk(kFrames * 2);
        int64_t phase = 0;
        bool reported = false;
        const int fd = ::fileno(m_pipe);
        while (!m_stop) {
            const bool tone = m_tone;
            for (int i = 0; i < kFrames; ++i) {
                const float v = tone ? 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * m_toneHz * static_cast<double>(phase++) / 48000.0))
                                     : 0.0f;
                chunk[2 * i] = chunk[2 * i + 1] = v;
            }
            const auto* bytes = reinterpret_cast<const char*>(chunk.data());
            size_t left = chunk.size() * sizeof(float);
            while (left > 0) {
                const ssize_t n = ::write(fd, bytes, left);
                if (n <= 0)
                    return;
                bytes += n;
                left -= static_cast<size_t>(n);
            }
            if (tone && !reported) {
                say("tone");
                reported = true;
            }
        }
    }

    const double m_toneHz;
    FILE* m_pipe = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_tone{false};
};

class MovingScreen : public QWidget {
public:
    explicit MovingScreen(int square) : m_square(square)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const QRect old = squareRect();
            m_position = static_cast<int>(m_clock.elapsed() * 0.6) % std::max(1, width() - m_square);
            update(old.united(squareRect()));
        });
        m_timer.setTimerType(Qt::PreciseTimer);
    }
    void poke()
    {
        m_poked = !m_poked;
        update(pokeRect());
        say("poked");
    }
    void startCadence(int64_t stepNs = kStepNs)
    {
        if (m_cadence.isActive())
            return;
        m_cadence.setTimerType(Qt::PreciseTimer);
        connect(&m_cadence, &QTimer::timeout, this, [this, stepNs] {
            const int64_t step = monotonicNs() / stepNs;
            if (step == m_step)
                return;
            m_step = step;
            repaint(cadenceRect());
            QGuiApplication::sync();
            std::printf("step %lld %lld\n", static_cast<long long>(step % 4096), static_cast<long long>(monotonicNs()));
            std::fflush(stdout);
            if (m_onStep)
                m_onStep(step);
        });
        m_cadence.start(1);
    }
    // Called after each cadence step is on the server.
    void setOnStep(std::function<void(int64_t)> onStep) { m_onStep = std::move(onStep); }
    void startMoving()
    {
        if (m_timer.isActive())
            return;
        m_clock.start();
        m_timer.start(16);
        // Painted now, and only what changes; the round trip makes sure the
        // server holds the picture before it is reported.
        repaint(squareRect());
        QGuiApplication::sync();
        say("moving");
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter p(this);
        p.fillRect(event->rect(), QColor(90, 90, 90));
        p.fillRect(pokeRect(), m_poked ? QColor(200, 40, 40) : QColor(40, 40, 200));
        if (m_timer.isActive())
            p.fillRect(squareRect(), Qt::white);
        if (m_step >= 0)
            for (int bit = 0; bit < 12; ++bit)
                p.fillRect(cadenceRect().x() + bit * 80, cadenceRect().y(), 80, 80,
                           ((m_step % 4096) >> bit) & 1 ? Qt::white : Qt::black);
    }

private:
    [[nodiscard]] QRect squareRect() const { return {m_position, height() / 3, m_square, m_square}; }
    [[nodiscard]] static QRect pokeRect() { return {20, 20, 40, 40}; }
    [[nodiscard]] static QRect cadenceRect() { return {640, 400, 12 * 80, 80}; }

    static constexpr int64_t kStepNs = 2'000'000'000 / 60; // two ticks of 60 Hz
    QTimer m_cadence;
    int64_t m_step = -1;
    std::function<void(int64_t)> m_onStep;

    const int m_square;
    int m_position = 0;
    bool m_poked = false;
    QTimer m_timer;
    QElapsedTimer m_clock;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    std::string sink = "sys";
    bool audio = true;
    int goAfterMs = -1;
    bool cadence = false;
    int square = 200;
    int beepEvery = 0;
    double toneHz = 1000.0;
    QRect geometry = QGuiApplication::primaryScreen()->geometry();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        if (arg == "--sink")
            sink = next();
        else if (arg == "--no-audio")
            audio = false;
        else if (arg == "--go-after-ms")
            goAfterMs = std::stoi(next());
        else if (arg == "--tone-hz")
            toneHz = std::stod(next());
        else if (arg == "--cadence")
            cadence = true;
        else if (arg == "--beep-every")
            beepEvery = std::stoi(next());
        else if (arg == "--square")
            square = std::stoi(next());
        else if (arg == "--geometry") {
            int w = 0, h = 0, x = 0, y = 0;
            if (std::sscanf(next().c_str(), "%dx%d+%d+%d", &w, &h, &x, &y) == 4)
                geometry = QRect(x, y, w, h);
        }
    }

    MovingScreen screen(square);
    std::unique_ptr<ToneFeeder> feeder;
    if (audio)
        feeder = std::make_unique<ToneFeeder>(sink, toneHz);

    if (feeder && beepEvery > 0)
        screen.setOnStep([&feeder, beepEvery](int64_t step) {
            if (step % beepEvery == 0)
                feeder->startTone();
            else if (step % beepEvery == beepEvery / 2)
                feeder->stopTone();
        });

    screen.setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    screen.setGeometry(geometry);
    screen.show();
    QTimer::singleShot(200, &screen, [] { say("shown"); });

    const auto go = [&] {
        screen.startMoving();
        if (feeder)
            feeder->startTone();
    };
    if (goAfterMs >= 0)
        QTimer::singleShot(200 + goAfterMs, &screen, go);
    if (cadence)
        QTimer::singleShot(200, &screen, [&] { screen.startCadence(); });

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    std::string line;
    QObject::connect(&input, &QSocketNotifier::activated, &screen, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false); // no more commands; keep running until killed
            return;
        }
        line.append(buffer, static_cast<size_t>(n));
        size_t end = 0;
        while ((end = line.find('\n')) != std::string::npos) {
            const std::string command = line.substr(0, end);
            line.erase(0, end + 1);
            if (command == "go")
                go();
            else if (command == "move")
                screen.startMoving();
            else if (command == "hush") {
                if (feeder)
                    feeder->stopTone();
            }
            else if (command == "poke")
                screen.poke();
            else if (command == "cadence")
                screen.startCadence();
            else if (command.starts_with("cadence ")) {
                const long long us = std::atoll(command.c_str() + 8);
                if (us >= 1000)
                    screen.startCadence(us * 1000);
            }
            else if (command == "quit")
                QApplication::quit();
        }
    });
    return QApplication::exec();
}
