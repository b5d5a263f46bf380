// A real writer behind a test's own: every call goes on to the real writer,
// and a test overrides only the calls it watches or breaks.
#pragma once

#include "platform/MediaWriter.h"

#include <filesystem>
#include <memory>

namespace daderuz::test {

// Each override passes its call straight to m_real unchanged. A subclass replaces only the calls
// it watches and can still call the ForwardingWriter version to keep forwarding.
class ForwardingWriter : public platform::MediaWriter {
public:
    // Takes sole ownership of real, which must not be null because every call dereferences it
    // without a check.
    explicit ForwardingWriter(std::unique_ptr<platform::MediaWriter> real) : m_real(std::move(real)) {}

    // The returned reference belongs to the real writer, so it stays valid only as long as this
    // wrapper keeps that writer.
    [[nodiscard]] const std::filesystem::path& path() const override { return m_real->path(); }
    [[nodiscard]] Status status() const override { return m_real->status(); }
    [[nodiscard]] std::optional<base::Error> error() const override { return m_real->error(); }
    [[nodiscard]] Stats stats() const override { return m_real->stats(); }
    [[nodiscard]] int encodedWidth() const override { return m_real->encodedWidth(); }
    [[nodiscard]] int encodedHeight() const override { return m_real->encodedHeight(); }
    [[nodiscard]] base::VoidResult startWriting() override { return m_real->startWriting(); }
    [[nodiscard]] base::VoidResult startSession(base::MediaTime t) override { return m_real->startSession(t); }
    [[nodiscard]] bool isReadyForMoreMediaData() const override { return m_real->isReadyForMoreMediaData(); }
    [[nodiscard]] base::Result<platform::AppendOutcome> appendVideo(const platform::VideoSample& sample) override
    {
        return m_real->appendVideo(sample);
    }
    [[nodiscard]] base::Result<platform::AppendOutcome> appendAudio(const platform::AudioSample& sample) override
    {
        return m_real->appendAudio(sample);
    }
    void endSession(base::MediaTime t) override { m_real->endSession(t); }
    void markAsFinished() override { m_real->markAsFinished(); }
    // The completion moves on to the real writer, which decides when to invoke it.
    void finishWriting(Completion completion) override { m_real->finishWriting(std::move(completion)); }

private:
    // Destroyed together with the wrapper, so the real writer lives exactly as long as the wrapper
    // does.
    std::unique_ptr<platform::MediaWriter> m_real;
};

} // namespace daderuz::test
