// Splits a range of rows (or columns) of a picture over the cores this
// process may run on, for the background painter's per-pixel passes.
//
// The calling thread does one share itself and returns when every share is
// done; the worker threads live only for the call (where none can be started,
// the calling thread does their shares too). Callers give each share
// work that touches disjoint memory.
#pragma once

#include <functional>

namespace daderuz::scene {

// Runs `work(begin, end)` over [0, count) in contiguous shares of at least
// `minShare` items, one share per usable core at the most.
void parallelRows(int count, int minShare, const std::function<void(int begin, int end)>& work);

} // namespace daderuz::scene
