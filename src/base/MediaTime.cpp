/*
 * Implements rational time arithmetic: seconds conversion, rescaling, addition, subtraction and
 * ordering. Intermediates are 128-bit, so results across timescales stay exact wherever the
 * numbers allow. combine picks a common timescale. divideRounded divides with halves rounded away
 * from zero and reports whether anything was lost. fromWide range-checks a wide result back into
 * int64, returning invalid on overflow and carrying the rounded flag forward.
 */
#include "base/MediaTime.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace daderuz::base {

namespace {

// 128-bit products keep cross-timescale arithmetic exact.
__extension__ typedef __int128 Wide;

constexpr Wide kMaxValue = std::numeric_limits<int64_t>::max();
constexpr Wide kMinValue = std::numeric_limits<int64_t>::min();
constexpr int64_t kMaxTimescale = std::numeric_limits<int32_t>::max();

// n / d rounded to nearest, halves away from zero; d > 0.
Wide divideRounded(Wide n, Wide d, bool* inexact)
{
    // Division truncates toward zero and the remainder takes n's sign; e.g. n = -7, d = 2 gives q
    // = -3, r = -1, twice = 2 >= d, so q becomes -4 and inexact is set.
    Wide q = n / d;
    const Wide r = n % d;
    *inexact = r != 0;
    const Wide twice = (r < 0 ? -r : r) * 2;
    if (twice >= d)
        q += n < 0 ? -1 : 1;
    return q;
}

MediaTime fromWide(Wide value, int32_t timescale, bool rounded)
{
    if (value > kMaxValue || value < kMinValue)
        return MediaTime::invalid();
    MediaTime t = MediaTime::make(static_cast<int64_t>(value), timescale);
    if (rounded)
        t.flags |= MediaTime::kHasBeenRounded;
    return t;
}

// Brings both operands to one timescale: the least common multiple when it
// fits, else the larger of the two with rounding.
MediaTime combine(const MediaTime& a, const MediaTime& b, int sign)
{
    if (!a.isValid() || !b.isValid())
        return MediaTime::invalid();
    const bool inputRounded = a.hasBeenRounded() || b.hasBeenRounded();
    // A shared timescale needs no scaling; the sum of two int64 values fits in Wide and is
    // range-checked by fromWide.
    if (a.timescale == b.timescale)
        return fromWide(Wide(a.value) + sign * Wide(b.value), a.timescale, inputRounded);
    // E.g. 1/30 + 1/25: lcm 150, so 5/150 + 6/150 = 11/150, exact.
    const int64_t lcm = std::lcm(int64_t(a.timescale), int64_t(b.timescale));
    if (lcm <= kMaxTimescale) {
        const Wide av = Wide(a.value) * (lcm / a.timescale);
        const Wide bv = Wide(b.value) * (lcm / b.timescale);
        return fromWide(av + sign * bv, static_cast<int32_t>(lcm), inputRounded);
    }
    // a/ta ± b/tb = (a*tb ± b*ta)/(ta*tb), scaled to `scale` ticks; each product is below 2^94 and
    // the sum below 2^95, so multiplying by scale (below 2^31) stays under 2^126 and fits in Wide.
    const int32_t scale = std::max(a.timescale, b.timescale);
    const Wide n = (Wide(a.value) * b.timescale + sign * Wide(b.value) * a.timescale) * scale;
    bool inexact = false;
    const Wide v = divideRounded(n, Wide(a.timescale) * b.timescale, &inexact);
    return fromWide(v, scale, inputRounded || inexact);
}

} // namespace

MediaTime MediaTime::fromSeconds(double seconds, int32_t timescale)
{
    if (!std::isfinite(seconds) || timescale <= 0)
        return invalid();
    // Rounding is measured against the long double product; e.g. 0.5 s at timescale 3 is 1.5,
    // rounded to 2 and flagged.
    const long double exact = static_cast<long double>(seconds) * timescale;
    const long double rounded = std::round(exact);
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (rounded >= 0x1p63L || rounded < -0x1p63L)
        return invalid();
    MediaTime t = make(static_cast<int64_t>(rounded), timescale);
    if (rounded != exact)
        t.flags |= kHasBeenRounded;
    return t;
}

double MediaTime::seconds() const
{
    if (!isValid())
        return std::numeric_limits<double>::quiet_NaN();
    return static_cast<double>(static_cast<long double>(value) / timescale);
}

MediaTime MediaTime::convertScale(int32_t newTimescale) const
{
    if (!isValid() || newTimescale <= 0)
        return invalid();
    if (newTimescale == timescale)
        return *this;
    bool inexact = false;
    // E.g. 1/3 to timescale 2: 2/3 gives q = 0, r = 2, twice = 4 >= 3, so 1/2, flagged as rounded.
    const Wide v = divideRounded(Wide(value) * newTimescale, timescale, &inexact);
    return fromWide(v, newTimescale, hasBeenRounded() || inexact);
}

MediaTime operator+(const MediaTime& a, const MediaTime& b) { return combine(a, b, 1); }

MediaTime operator-(const MediaTime& a, const MediaTime& b) { return combine(a, b, -1); }

std::strong_ordering operator<=>(const MediaTime& a, const MediaTime& b)
{
    const bool av = a.isValid();
    const bool bv = b.isValid();
    if (!av || !bv)
        return bv <=> av; // invalid orders last
    // |value| < 2^63 and timescale < 2^31: each product fits in 95 bits.
    return Wide(a.value) * b.timescale <=> Wide(b.value) * a.timescale;
}

} // namespace daderuz::base
