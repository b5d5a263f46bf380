// The most recent `maxLength` values appended, oldest first.
//
// A plain value; not thread-safe (the recording engine guards its one).
#pragma once

#include <cstddef>
#include <deque>

namespace daderuz::record {

template <class T>
struct FixedLengthArray {
    std::deque<T> array;
    size_t maxLength;

    explicit FixedLengthArray(size_t maxLength) : maxLength(maxLength) {}

    void append(T value)
    {
        if (array.size() >= maxLength && !array.empty())
            array.pop_front();
        array.push_back(std::move(value));
    }
};

} // namespace daderuz::record
