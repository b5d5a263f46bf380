// A rational media time: value / timescale seconds.
//
// A time is valid only when its Valid flag is set and its timescale is above
// zero; `MediaTime{}` and `make(0, 0)` are invalid. Any arithmetic with an
// invalid operand, and any result that does not fit, is invalid. Times with
// different timescales compare and combine exactly where the numbers allow
// (products are taken in 128 bits); a result that had to be rounded carries
// the HasBeenRounded flag.
//
// Ordering: two valid times compare by their rational values (1/2 == 2/4);
// invalid times equal each other and order after every valid time.
//
// A plain value, safe to copy between threads.
#pragma once

#include <compare>
#include <cstdint>

namespace daderuz::base {

struct MediaTime {
    enum Flag : uint32_t { kValid = 1u << 0, kHasBeenRounded = 1u << 1 };

    int64_t value = 0;
    int32_t timescale = 0;
    uint32_t flags = 0;

    // A time with the Valid flag set; still invalid when `timescale` <= 0.
    [[nodiscard]] static constexpr MediaTime make(int64_t value, int32_t timescale)
    {
        return MediaTime{value, timescale, kValid};
    }
    [[nodiscard]] static constexpr MediaTime invalid() { return MediaTime{}; }
    [[nodiscard]] static constexpr MediaTime zero() { return make(0, 1); }

    // `seconds` rounded to the nearest tick of `timescale`; invalid for a
    // non-finite number, a timescale <= 0 or a value out of range.
    [[nodiscard]] static MediaTime fromSeconds(double seconds, int32_t timescale);

    [[nodiscard]] constexpr bool isValid() const { return (flags & kValid) != 0 && timescale > 0; }
    [[nodiscard]] constexpr bool hasBeenRounded() const { return (flags & kHasBeenRounded) != 0; }

    // NaN when invalid.
    [[nodiscard]] double seconds() const;

    // The same time on another timescale, rounded to the nearest tick (halves
    // away from zero); invalid when this is invalid, `newTimescale` <= 0 or
    // the value does not fit.
    [[nodiscard]] MediaTime convertScale(int32_t newTimescale) const;

    friend MediaTime operator+(const MediaTime& a, const MediaTime& b);
    friend MediaTime operator-(const MediaTime& a, const MediaTime& b);
    friend std::strong_ordering operator<=>(const MediaTime& a, const MediaTime& b);
    friend bool operator==(const MediaTime& a, const MediaTime& b) { return (a <=> b) == 0; }
};

} // namespace daderuz::base
