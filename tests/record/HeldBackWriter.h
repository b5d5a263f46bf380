// A real writer whose input a test can hold full: while held, appends of
// sound are refused as a full queue refuses them (AppendOutcome::dropped), as
// when the writer's encoder is starved on a loaded machine. Everything else
// goes to the real writer.
#pragma once

#include "platform/MediaWriter.h"

#include <atomic>
#include <filesystem>
#include <memory>

namespace daderuz::test {

class HeldBackWriter final : public platform::MediaWriter {
public:
    explicit HeldBackWriter(std::unique_ptr<platform::MediaWriter> inner) : m_inner(std::move(inner)) {}

    std::atomic<bool> held{false};
    std::atomic<int> refused{0};

    [[nodiscard]] const std::filesystem::path& path() const override { return m_inner->path(); }
    [[nodiscard]] Status status() const override { return m_inner->status(); }
    [[nodiscard]] std::optional<base::Error> error() const override { return m_inner->error(); }
    [[nodiscard]] Stats stats() const override { return m_inner->stats(); }
    [[nodiscard]] int encodedWidth() const override { return 0; }
    [[nodiscard]] int encodedHeight() const override { return 0; }
    [[nodiscard]] base::VoidResult startWriting() override { return m_inner->startWriting(); }
    [[nodiscard]] base::VoidResult startSession(base::MediaTime t) override { return m_inner->startSession(t); }
    [[nodiscard]] bool isReadyForMoreMediaData() const override
    {
        return !held && m_inner->isReadyForMoreMediaData();
    }
    [[nodiscard]] base::Result<platform::AppendOutcome> appendVideo(const platform::VideoSample& s) override
    {
        return m_inner->appendVideo(s);
    }
    [[nodiscard]] base::Result<platform::AppendOutcome> appendAudio(const platform::AudioSample& s) override
    {
        if (held) {
            ++refused;
            return platform::AppendOutcome::dropped;
        }
        return m_inner->appendAudio(s);
    }
    void endSession(base::MediaTime t) override { m_inner->endSession(t); }
    void markAsFinished() override { m_inner->markAsFinished(); }
    void finishWriting(Completion completion) override { m_inner->finishWriting(std::move(completion)); }

private:
    std::unique_ptr<platform::MediaWriter> m_inner;
};

} // namespace daderuz::test
