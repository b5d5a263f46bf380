// A PulseAudio server of the test's own, for tests that listen to the system
// audio and must not hear what other test programs play into the shared one.
// It has the null sink "sys" (the default sink, kept awake by a reader of its
// monitor) and no D-Bus. useInThisProcess() points PULSE_SERVER of this
// process, and of the processes it starts afterwards, at it.
//
// Main thread only. The destructor stops every process it started.
#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <string>

namespace daderuz::test {

class OwnSoundServer {
public:
    // The server's process id (for tests of the rigs themselves).
    [[nodiscard]] qint64 processId() const;
    // Null (with the reason in `error`) when pulseaudio cannot start.
    [[nodiscard]] static std::unique_ptr<OwnSoundServer> start(QString* error = nullptr);
    ~OwnSoundServer();

    // "unix:<socket>", the value of PULSE_SERVER for this server.
    [[nodiscard]] const QString& server() const { return m_server; }

    // Sets PULSE_SERVER until the returned guard is destroyed, and names the
    // server's process for the processes started meanwhile (processIdInUse()).
    [[nodiscard]] std::shared_ptr<void> useInThisProcess() const;

    // In a process started while a server of this kind was in use (a test
    // program run on servers of its own): that server's process id, so a test
    // can hold it (SIGSTOP) and let it go. None otherwise.
    [[nodiscard]] static std::optional<qint64> processIdInUse();

    // In a process whose sound server is one of these (processIdInUse()):
    // kills that server (SIGKILL), as a crash does, and waits until it is
    // gone; false when there is none or it stays.
    [[nodiscard]] static bool killInUse();
    // Then starts one again by the same recipe on the same socket (PULSE_SERVER
    // unchanged), owned by the object returned, and names it for
    // processIdInUse() from then on. Null (with the reason in `error`) when
    // it cannot start.
    [[nodiscard]] static std::unique_ptr<OwnSoundServer> startAgainInUse(QString* error = nullptr);

    // Loads a module (pactl load-module arguments) into the server that
    // PULSE_SERVER names; its index, or -1.
    [[nodiscard]] static int loadModule(const std::string& arguments);

private:
    OwnSoundServer() = default;
    // Starts pulseaudio with its HOME and socket in `home`, and its keeper.
    [[nodiscard]] bool launch(const QString& home, QString* error);

    std::unique_ptr<QTemporaryDir> m_home; // none when started again in another's home
    QString m_server;
    std::unique_ptr<QProcess> m_pulse;
    std::unique_ptr<QProcess> m_reader;
};

} // namespace daderuz::test
