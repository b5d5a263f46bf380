// The microphones and the microphone file's writer. A microphone is a sound
// server source that is not the monitor of a sink; its identifier is the
// source's name. The chosen microphone's identifier is kept in the settings
// under "micDeviceID"; the recording captures the microphone stored there.
//
// The microphone file "recorded_output_mic.m4a": AAC in an M4A container,
// 44,100 Hz, two channels, 96,000 bit/s.
//
// Listing asks the sound server (blocking, a few milliseconds): call it off the
// main thread where a hang would matter. Thread-safe.
#pragma once

#include "base/Log.h"
#include "base/Result.h"
#include "base/UserDefaults.h"
#include "platform/AudioDevices.h"
#include "platform/MediaWriter.h"
#include "record/AudioDevice.h"

#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace daderuz::record {

class AudioDeviceManager {
public:
    using WriterPtr = std::shared_ptr<platform::MediaWriter>;
    using AudioWriterFactory = std::function<base::Result<std::unique_ptr<platform::MediaWriter>>(
        const std::filesystem::path&, const platform::AudioWriterSettings&)>;

    // The manager over the standard settings and the shared sound server.
    static AudioDeviceManager& shared();

    // `devices` null: platform::AudioDevices::shared(), looked up at each use.
    explicit AudioDeviceManager(base::UserDefaults& ud, platform::AudioDevices* devices = nullptr);

    [[nodiscard]] base::UserDefaults& ud() const { return m_ud; }

    // The microphones in the server's order; empty (logged) when the server
    // cannot be reached.
    [[nodiscard]] std::vector<platform::AudioSourceInfo> microphoneDevices() const;
    // The same, with the server's failure kept apart from "none connected".
    [[nodiscard]] base::Result<std::vector<platform::AudioSourceInfo>> listMicrophones() const;
    // The same, waiting for the server until `answerBy` at most
    // (platform::CaptureErrorCode::noAnswer after it).
    [[nodiscard]] base::Result<std::vector<platform::AudioSourceInfo>>
    listMicrophones(platform::AudioSource::Deadline answerBy) const;
    // The microphone stored under "micDeviceID", when it is connected.
    [[nodiscard]] std::optional<platform::AudioSourceInfo> savedMicrophoneDevice() const;
    // The identifier stored under "micDeviceID", connected or not.
    [[nodiscard]] std::optional<QString> savedMicrophoneID() const;
    // Stores the identifier under "micDeviceID"; none removes the key.
    void saveMicrophoneDeviceID(const std::optional<QString>& id);
    [[nodiscard]] static std::vector<AudioDevice> audioDevices(const std::vector<platform::AudioSourceInfo>& from);

    // The microphone file's settings.
    [[nodiscard]] static platform::AudioWriterSettings microphoneWriterSettings();
    // Makes the microphone file's writer (not started) through `factory`
    // (the platform's writer when empty) and keeps `logger` as the current one.
    [[nodiscard]] base::Result<WriterPtr> setupAudioWriterInput(const std::filesystem::path& url,
                                                                base::ProjectLogSinkPtr logger,
                                                                const AudioWriterFactory& factory = {});

    [[nodiscard]] base::ProjectLogSinkPtr currentLogger() const;

private:
    [[nodiscard]] platform::AudioDevices& devices() const;

    base::UserDefaults& m_ud;
    platform::AudioDevices* const m_devices;
    mutable std::mutex m_mutex; // guards m_currentLogger
    base::ProjectLogSinkPtr m_currentLogger;
};

// The first device whose identifier is `id`; none without an id or a match.
[[nodiscard]] std::optional<platform::AudioSourceInfo>
findCaptureDevice(const std::vector<platform::AudioSourceInfo>& devices, const std::optional<QString>& id);

} // namespace daderuz::record
