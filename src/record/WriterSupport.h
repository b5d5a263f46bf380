// What the recorders of this library share around their MediaWriters: telling
// one writer error from another, finishing a writer off the caller's thread,
// and reporting a write failure once per recording.
#pragma once

#include "base/Result.h"
#include "platform/MediaWriter.h"

#include <atomic>
#include <functional>
#include <future>
#include <memory>

namespace daderuz::record {

[[nodiscard]] bool isWriterError(const base::Error& e, platform::MediaWriterError code);
// False on success.
[[nodiscard]] bool isWriterError(const base::VoidResult& r, platform::MediaWriterError code);

// A future that is ready already: nothing was left to finish.
[[nodiscard]] std::shared_future<void> readyFuture();

// Finishes `writer` on its own thread; `done` runs there with the outcome,
// before the future becomes ready. The writer is kept until then: the caller
// may drop its own reference at once.
[[nodiscard]] std::shared_future<void> finishWriter(const std::shared_ptr<platform::MediaWriter>& writer,
                                                    std::function<void(const base::VoidResult&)> done);

// Passes on the first failure of a recording only: the appends after it fail
// for the same reason, and the user is told once. Any thread.
class WriteFailureReporter {
public:
    void reset() { m_reported = false; }
    void report(const std::function<void(const base::Error&)>& to, const base::Error& error)
    {
        if (!m_reported.exchange(true) && to)
            to(error);
    }

private:
    std::atomic<bool> m_reported{false};
};

} // namespace daderuz::record
