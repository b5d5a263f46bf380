/*
 * Tests MediaTime, a time held as a value over a timescale with flags. It covers validity rules,
 * addition and subtraction across timescales, rounding when no common timescale fits, comparison
 * that must not overflow, conversion to and from seconds, and rescaling. Results are checked for
 * validity, exact value and timescale, and the rounded flag. Invalid operands and out-of-range
 * results are expected to give an invalid time rather than a wrapped one.
 */
#include "base/MediaTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using daderuz::base::MediaTime;

namespace {
constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();
// Shared invalid time, used as the expected result wherever an operation must fail.
const MediaTime kInvalid = MediaTime::invalid();
} // namespace

TEST(MediaTime, ValidOnlyWithValidFlagAndPositiveTimescale)
{
    EXPECT_FALSE(MediaTime{}.isValid());
    EXPECT_FALSE(MediaTime::make(0, 0).isValid());
    EXPECT_FALSE(MediaTime::make(5, -1).isValid());
    EXPECT_FALSE((MediaTime{5, 600, 0}).isValid()); // flags cleared: invalid though the numbers are fine
    EXPECT_TRUE(MediaTime::make(0, 1).isValid());
    EXPECT_TRUE(MediaTime::make(-3, 600).isValid());
}

TEST(MediaTime, ArithmeticTable)
{
    // Each row gives two operands and the expected a + b and a - b; when an expectation is
    // invalid, only validity is compared.
    struct Case {
        MediaTime a, b;
        MediaTime sum, difference; // compared field by field
    };
    // Worked rows: 1/2 and 1/3 meet at scale 6 as 3/6 and 2/6. 90/30 and 1/1000 meet at 3000 as
    // 9000/3000 and 3/3000, giving 9003 and 8997. In the last row, kMax64 + 1 cannot be held, so
    // the sum is invalid, while kMax64 - 1 fits.
    const Case cases[] = {
        {MediaTime::make(1, 600), MediaTime::make(2, 600), MediaTime::make(3, 600), MediaTime::make(-1, 600)},
        {MediaTime::make(1, 2), MediaTime::make(1, 3), MediaTime::make(5, 6), MediaTime::make(1, 6)},
        {MediaTime::make(90, 30), MediaTime::make(1, 1000), MediaTime::make(9003, 3000),
         MediaTime::make(8997, 3000)},
        // subtracting zero leaves a time as it is
        {MediaTime::make(123, 90000), MediaTime::zero(), MediaTime::make(123, 90000), MediaTime::make(123, 90000)},
        // any invalid operand gives an invalid result
        {MediaTime::make(1, 600), kInvalid, kInvalid, kInvalid},
        {kInvalid, MediaTime::make(1, 600), kInvalid, kInvalid},
        {MediaTime::make(1, 600), MediaTime::make(0, 0), kInvalid, kInvalid},
        {MediaTime::make(1, 600), MediaTime{1, 600, 0}, kInvalid, kInvalid},
        // results out of range are invalid, not wrapped
        {MediaTime::make(kMax64, 1), MediaTime::make(1, 1), kInvalid, MediaTime::make(kMax64 - 1, 1)},
    };
    for (const Case& c : cases) {
        const MediaTime sum = c.a + c.b;
        const MediaTime diff = c.a - c.b;
        // Tags any failure in this iteration with its operands, since the table rows have no
        // names.
        SCOPED_TRACE(testing::Message() << c.a.value << "/" << c.a.timescale << " and " << c.b.value << "/"
                                        << c.b.timescale);
        EXPECT_EQ(sum.isValid(), c.sum.isValid());
        EXPECT_EQ(diff.isValid(), c.difference.isValid());
        if (c.sum.isValid()) {
            EXPECT_EQ(sum.value, c.sum.value);
            EXPECT_EQ(sum.timescale, c.sum.timescale);
            // The rounding flag is checked only for sums, and every valid row here has an exact
            // common timescale.
            EXPECT_FALSE(sum.hasBeenRounded());
        }
        if (c.difference.isValid()) {
            EXPECT_EQ(diff.value, c.difference.value);
            EXPECT_EQ(diff.timescale, c.difference.timescale);
        }
    }
}

TEST(MediaTime, TimescalesWithoutCommonMultipleRoundAndSaySo)
{
    // Two large primes: their product does not fit a timescale.
    const MediaTime a = MediaTime::make(1'000'000'007LL * 3, 1'000'000'007);
    // a is 3 seconds on scale 1000000007 and b is 1 second on 999999937. The 4-second sum is
    // expected on a's scale, as 4 × 1000000007.
    const MediaTime b = MediaTime::make(999'999'937, 999'999'937);
    const MediaTime sum = a + b;
    ASSERT_TRUE(sum.isValid());
    EXPECT_EQ(sum.timescale, 1'000'000'007);
    EXPECT_EQ(sum.value, 4 * 1'000'000'007LL);
    EXPECT_FALSE(sum.hasBeenRounded()); // whole seconds are exact on either scale

    const MediaTime third = MediaTime::make(1, 999'999'937);
    // 1/999999937 of a second has no exact form on a's scale, so the sum must be flagged as
    // rounded and is checked only to within 1e-9 seconds.
    const MediaTime rounded = a + third;
    ASSERT_TRUE(rounded.isValid());
    EXPECT_TRUE(rounded.hasBeenRounded());
    EXPECT_NEAR(rounded.seconds(), 3.0 + 1.0 / 999'999'937, 1e-9);
}

TEST(MediaTime, ComparesAcrossTimescalesWithoutOverflow)
{
    EXPECT_EQ(MediaTime::make(1, 2), MediaTime::make(300, 600));
    EXPECT_LT(MediaTime::make(1, 3), MediaTime::make(1, 2));
    EXPECT_GT(MediaTime::make(-1, 3), MediaTime::make(-1, 2));
    // value × other timescale overflows 64 bits here; the values differ by
    // about one part in 10^19
    const MediaTime big = MediaTime::make(kMax64, kMax32);
    EXPECT_LT(MediaTime::make(kMax64 - 1, kMax32), big);
    // Lowering the timescale by one raises the quotient more than lowering the value by one lowers
    // it, so this time is the larger.
    EXPECT_GT(MediaTime::make(kMax64 - 1, kMax32 - 1), big);
    EXPECT_GT(big, MediaTime::make(kMax64 / kMax32, 1));
    EXPECT_LT(big, MediaTime::make(kMax64 / kMax32 + 1, 1));
    // The same check on the negative side, where products near the lowest int64 must not overflow
    // either.
    EXPECT_LT(MediaTime::make(-kMax64, kMax32), MediaTime::make(-kMax64 + 1, kMax32));

    // invalid times equal each other and order after every valid time
    EXPECT_EQ(kInvalid, MediaTime::make(7, 0));
    EXPECT_GT(kInvalid, MediaTime::make(kMax64, 1));
    EXPECT_LT(MediaTime::make(kMax64, 1), kInvalid);
    EXPECT_NE(kInvalid, MediaTime::zero());
}

TEST(MediaTime, SecondsAndScaleConversion)
{
    // An invalid time converts to NaN seconds.
    EXPECT_TRUE(std::isnan(kInvalid.seconds()));
    EXPECT_DOUBLE_EQ(MediaTime::make(1001, 30000).seconds(), 1001.0 / 30000.0);

    // 1.5 × 600 is exactly 900, so the rounded flag stays clear.
    const MediaTime t = MediaTime::fromSeconds(1.5, 600);
    EXPECT_EQ(t.value, 900);
    EXPECT_EQ(t.timescale, 600);
    EXPECT_FALSE(t.hasBeenRounded());
    // 1/3 × 1000 is 333.33…, which is stored as 333 and flagged as rounded.
    const MediaTime third = MediaTime::fromSeconds(1.0 / 3.0, 1000);
    EXPECT_EQ(third.value, 333);
    EXPECT_TRUE(third.hasBeenRounded());
    EXPECT_EQ(MediaTime::fromSeconds(-0.0015, 1000).value, -2); // halves away from zero

    EXPECT_FALSE(MediaTime::fromSeconds(std::nan(""), 600).isValid());
    EXPECT_FALSE(MediaTime::fromSeconds(INFINITY, 600).isValid());
    EXPECT_FALSE(MediaTime::fromSeconds(1.0, 0).isValid());
    // 1e300 × 600 is far beyond int64, so the result is invalid.
    EXPECT_FALSE(MediaTime::fromSeconds(1e300, 600).isValid());

    // 1500000001 ns is 1.500000001 s, which is 1500.000001 at scale 1000; it is kept as 1500 and
    // flagged as rounded.
    const MediaTime ns = MediaTime::make(1'500'000'001, 1'000'000'000);
    const MediaTime ms = ns.convertScale(1000);
    EXPECT_EQ(ms.value, 1500);
    EXPECT_TRUE(ms.hasBeenRounded());
    EXPECT_EQ(MediaTime::make(-5, 10).convertScale(1).value, -1); // -0.5 rounds away from zero
    // 3/2 on scale 600 is exactly 900/600.
    const MediaTime exact = MediaTime::make(3, 2).convertScale(600);
    EXPECT_EQ(exact.value, 900);
    EXPECT_FALSE(exact.hasBeenRounded());
    EXPECT_FALSE(kInvalid.convertScale(600).isValid());
    EXPECT_FALSE(MediaTime::make(1, 1).convertScale(0).isValid());
    // kMax64 seconds would need a value of 2 × kMax64 at scale 2.
    EXPECT_FALSE(MediaTime::make(kMax64, 1).convertScale(2).isValid()); // does not fit
}
