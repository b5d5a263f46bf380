/*
 * Lists microphones from the platform's audio sources, keeps the chosen one's identifier in user
 * settings, and builds the microphone file's writer. Every listing goes through devices(), which
 * uses the injected AudioDevices when one was given and otherwise the shared one, looked up at
 * each call. microphoneDevices() and savedMicrophoneDevice() build on listMicrophones() and turn a
 * server failure into an empty list. The only mutable state is the current logger, which
 * setupAudioWriterInput sets under m_mutex.
 */
#include "record/AudioDeviceManager.h"

#include "base/SettingsKeys.h"

namespace daderuz::record {

AudioDeviceManager& AudioDeviceManager::shared()
{
    // Allocated once and never deleted, so the manager stays valid during static destruction; C++
    // makes the first initialization of this local static thread-safe.
    static auto* manager = new AudioDeviceManager(base::UserDefaults::standard());
    return *manager;
}

AudioDeviceManager::AudioDeviceManager(base::UserDefaults& ud, platform::AudioDevices* devices)
    : m_ud(ud), m_devices(devices)
{
}

platform::AudioDevices& AudioDeviceManager::devices() const
{
    return m_devices ? *m_devices : platform::AudioDevices::shared();
}

base::Result<std::vector<platform::AudioSourceInfo>> AudioDeviceManager::listMicrophones() const
{
    // The default deadline is the current time plus kAnswerLimit.
    return listMicrophones(std::chrono::steady_clock::now() + platform::AudioSource::kAnswerLimit);
}

base::Result<std::vector<platform::AudioSourceInfo>>
AudioDeviceManager::listMicrophones(platform::AudioSource::Deadline answerBy) const
{
    auto sources = devices().sources(answerBy);
    // Drops the monitor sources and keeps only real inputs; a failure passes through with its
    // error unchanged.
    if (sources)
        std::erase_if(*sources, [](const platform::AudioSourceInfo& s) { return s.isMonitor; });
    return sources;
}

std::vector<platform::AudioSourceInfo> AudioDeviceManager::microphoneDevices() const
{
    auto microphones = listMicrophones();
    if (!microphones) {
        // A server failure is logged and turned into an empty list, so callers cannot tell it
        // apart from no microphones being connected.
        LOGW("The microphones cannot be listed: {}", microphones.error().message);
        return {};
    }
    return std::move(*microphones);
}

std::optional<platform::AudioSourceInfo> AudioDeviceManager::savedMicrophoneDevice() const
{
    // Lists the devices first, so a saved identifier whose device is not connected gives none.
    return findCaptureDevice(microphoneDevices(), savedMicrophoneID());
}

std::optional<QString> AudioDeviceManager::savedMicrophoneID() const
{
    const QVariant stored = m_ud.value(QString::fromLatin1(base::settings::kMicDeviceID));
    // A missing key gives an invalid QVariant and so none.
    return stored.isValid() ? std::optional<QString>(stored.toString()) : std::nullopt;
}

void AudioDeviceManager::saveMicrophoneDeviceID(const std::optional<QString>& id)
{
    const QString key = QString::fromLatin1(base::settings::kMicDeviceID);
    if (id)
        m_ud.setValue(key, *id);
    else
        m_ud.remove(key);
}

std::vector<AudioDevice> AudioDeviceManager::audioDevices(const std::vector<platform::AudioSourceInfo>& from)
{
    std::vector<AudioDevice> out;
    out.reserve(from.size());
    for (const auto& d : from)
        out.push_back({QString::fromStdString(d.name), QString::fromStdString(d.description)});
    return out;
}

platform::AudioWriterSettings AudioDeviceManager::microphoneWriterSettings()
{
    platform::AudioWriterSettings settings;
    settings.sampleRate = 44100;
    settings.channelCount = 2;
    settings.bitRate = 96000;
    return settings;
}

base::Result<AudioDeviceManager::WriterPtr> AudioDeviceManager::setupAudioWriterInput(const std::filesystem::path& url,
                                                                                      base::ProjectLogSinkPtr logger,
                                                                                      const AudioWriterFactory& factory)
{
    {
        // The lock is held only in this inner scope, so it is released before the writer is
        // created.
        std::lock_guard lock(m_mutex);
        m_currentLogger = std::move(logger);
    }
    // An empty factory falls back to the platform's audio writer; both get the same fixed
    // settings.
    auto writer = factory ? factory(url, microphoneWriterSettings())
                          : platform::MediaWriter::makeAudioWriter(url, microphoneWriterSettings());
    if (!writer)
        return std::unexpected(writer.error());
    // Puts the writer from the result under shared ownership.
    return WriterPtr(std::move(*writer));
}

base::ProjectLogSinkPtr AudioDeviceManager::currentLogger() const
{
    std::lock_guard lock(m_mutex);
    return m_currentLogger;
}

std::optional<platform::AudioSourceInfo> findCaptureDevice(const std::vector<platform::AudioSourceInfo>& devices,
                                                           const std::optional<QString>& id)
{
    // Matches on the source name alone and returns the first match, so with duplicate names the
    // earlier device wins.
    if (!id)
        return std::nullopt;
    const std::string wanted = id->toStdString();
    for (const auto& d : devices)
        if (d.name == wanted)
            return d;
    return std::nullopt;
}

} // namespace daderuz::record
