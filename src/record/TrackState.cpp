#include "record/TrackState.h"

#include "base/Log.h"
#include "record/RecordingStateManager.h"

namespace daderuz::record {

namespace {

// Why a track is missing at the start's bound, for the project log.
std::string lateSoundReason(bool waitsForServer, std::chrono::milliseconds bound, const std::string& absentWhy)
{
    if (!absentWhy.empty())
        return fmt::format("no sound server took the connection within {} ms of the start ({}); the track is "
                           "recorded from when it does",
                           bound.count(), absentWhy);
    return fmt::format("the sound server {} within {} ms of the start; the track is recorded from when it does",
                       waitsForServer ? "did not answer" : "gave no sound", bound.count());
}

} // namespace

TrackState::TrackState(RecordingSource source, const char* name, const char* messageKey)
    : TrackState(source, name, messageKey, RecordingStateManager::shared())
{
}

TrackState::TrackState(RecordingSource source, const char* name, const char* messageKey,
                       RecordingStateManager& states)
    : m_source(source), m_name(name), m_messageKey(messageKey), m_states(states)
{
}

void TrackState::begin(bool askedFor)
{
    std::lock_guard lock(m_mutex);
    m_phase = askedFor ? Phase::opening : Phase::off;
    m_hadSound = false;
    m_awayWhy.clear();
}

void TrackState::open()
{
    std::lock_guard lock(m_mutex);
    if (m_phase != Phase::opening)
        return; // not asked for, or dropped; a loss before this left it opening
    m_phase = Phase::late;
    // It holds up no other source meanwhile.
    m_states.removeSource(m_source);
}

bool TrackState::join(base::MediaTime time, bool sessionsOpen)
{
    std::lock_guard lock(m_mutex);
    if (m_phase != Phase::late)
        return false;
    m_phase = Phase::joined;
    m_hadSound = true;
    // In a track that is open already its writer pads the silence before
    // this sound; before the movie's start it is one more source that is
    // ready (sound before the movie's first picture is left out).
    m_states.setFirstFrameTime(time, m_source);
    m_states.setState(sessionsOpen ? SourceState::recording() : SourceState::ready(), m_source);
    return true;
}

TrackState::Loss TrackState::lose(const std::string& why)
{
    std::lock_guard lock(m_mutex);
    if (m_phase == Phase::off || m_phase == Phase::dropped)
        return Loss::ignored;
    m_awayWhy = why;
    // Silent from here on and no longer waited for (a stop meanwhile ends
    // its track at once); its next sound joins it again.
    m_states.removeSource(m_source);
    if (m_phase != Phase::joined)
        return Loss::whileLate; // before its writer was ready it stays opening
    m_phase = Phase::late;
    return Loss::afterJoined;
}

std::optional<WarningDetail> TrackState::missingAtBound(bool waitsForServer, std::chrono::milliseconds bound)
{
    std::string awayWhy;
    {
        std::lock_guard lock(m_mutex);
        // Joined, or lost after it had sound (told so, with from when).
        if ((m_phase != Phase::opening && m_phase != Phase::late) || m_hadSound)
            return std::nullopt;
        awayWhy = m_awayWhy;
    }
    const bool serverAway = waitsForServer && !awayWhy.empty();
    std::string why = lateSoundReason(waitsForServer, bound, serverAway ? awayWhy : std::string());
    return lateSoundWarning(std::move(why), waitsForServer, bound, serverAway);
}

bool TrackState::drop()
{
    std::lock_guard lock(m_mutex);
    if (m_phase == Phase::dropped)
        return false;
    m_phase = Phase::dropped;
    m_states.removeSource(m_source);
    return true;
}

bool TrackState::isDropped() const
{
    std::lock_guard lock(m_mutex);
    return m_phase == Phase::dropped;
}

} // namespace daderuz::record
