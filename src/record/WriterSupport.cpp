#include "record/WriterSupport.h"

namespace daderuz::record {

bool isWriterError(const base::Error& e, platform::MediaWriterError code)
{
    return e.domain == platform::kMediaWriterErrorDomain && e.code == static_cast<int>(code);
}

bool isWriterError(const base::VoidResult& r, platform::MediaWriterError code)
{
    return !r && isWriterError(r.error(), code);
}

std::shared_future<void> readyFuture()
{
    std::promise<void> done;
    done.set_value();
    return done.get_future().share();
}

std::shared_future<void> finishWriter(const std::shared_ptr<platform::MediaWriter>& writer,
                                      std::function<void(const base::VoidResult&)> done)
{
    auto promise = std::make_shared<std::promise<void>>();
    auto finished = promise->get_future().share();
    // The completion holds the writer: an owner that drops it at once
    // neither waits for the finish nor cuts it short.
    writer->finishWriting([writer, promise, done = std::move(done)](const base::VoidResult& outcome) {
        done(outcome);
        promise->set_value();
    });
    return finished;
}

} // namespace daderuz::record
