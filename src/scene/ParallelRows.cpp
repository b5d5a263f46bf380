#include "scene/ParallelRows.h"

#include <QThread>

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace daderuz::scene {

void parallelRows(int count, int minShare, const std::function<void(int begin, int end)>& work)
{
    if (count <= 0)
        return;
    // idealThreadCount follows the process's CPU affinity, so a run pinned
    // to two cores uses two shares.
    const int byWork = (count + std::max(1, minShare) - 1) / std::max(1, minShare);
    const int shares = std::clamp(std::min(QThread::idealThreadCount(), byWork), 1, count);
    if (shares == 1) {
        work(0, count);
        return;
    }
    std::vector<std::jthread> workers;
    workers.reserve(static_cast<std::size_t>(shares - 1));
    auto bounds = [&](int i) { return static_cast<int>(static_cast<long long>(count) * i / shares); };
    int started = 1;
    try {
        for (; started < shares; ++started)
            workers.emplace_back([&work, b = bounds(started), e = bounds(started + 1)] { work(b, e); });
    } catch (const std::system_error&) {
        // No thread to be had: the shares not handed out run here.
    }
    work(0, bounds(1));
    if (started < shares)
        work(bounds(started), count);
}

} // namespace daderuz::scene
