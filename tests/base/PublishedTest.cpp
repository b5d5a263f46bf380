/*
 * Tests Published, a value holder that tells will-change observers on every set, then stores the
 * value, then tells change observers only when its equality rule finds a difference. The rule is a
 * template parameter. Change observers take the old and new values or no arguments. They may
 * remove observers during a round, and a set from inside an observer runs a nested round.
 */
#include "base/Published.h"

#include <QString>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using daderuz::base::Published;

TEST(Published, WillChangeAlwaysThenStoreThenActionOnlyOnDifference)
{
    Published<int> p(1);
    std::vector<std::string> log;
    p.onWillChange([&] { log.push_back("will " + std::to_string(p.get())); });
    p.onChange([&](int oldValue, int newValue) {
        log.push_back("changed " + std::to_string(oldValue) + "->" + std::to_string(newValue) + " stored " +
                      std::to_string(p.get()));
    });
    p.set(1);
    p.set(2);
    p.set(2);
    // set(1) over 1 logs only will. set(2) logs will while 1 is still stored, and the change after
    // 2 is stored. The repeated set(2) logs only will.
    EXPECT_EQ(log, (std::vector<std::string>{"will 1", "will 1", "changed 1->2 stored 2", "will 2"}));
}

TEST(Published, FloatingValuesDifferUnlessEqualSoNaNAlwaysChanges)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double from, to;
        bool changes;
    };
    // The rows expect comparison with ==, so 0.0 and -0.0 count as equal and NaN differs from
    // everything, itself included.
    const Case cases[] = {
        {1.0, 1.0, false}, {1.0, 1.5, true}, {0.0, -0.0, false}, {nan, nan, true}, {1.0, nan, true}, {nan, 1.0, true},
    };
    for (const Case& c : cases) {
        Published<double> p(c.from);
        int wills = 0, changes = 0;
        p.onWillChange([&] { ++wills; });
        p.onChange([&] { ++changes; });
        p.set(c.to);
        EXPECT_EQ(wills, 1) << c.from << " -> " << c.to;
        EXPECT_EQ(changes, c.changes ? 1 : 0) << c.from << " -> " << c.to;
    }
}

TEST(Published, EqualityRuleIsACustomisationPoint)
{
    struct SameIgnoringCase {
        bool operator()(const QString& a, const QString& b) const
        {
            return a.compare(b, Qt::CaseInsensitive) == 0;
        }
    };
    Published<QString, SameIgnoringCase> name(QStringLiteral("Wallpaper"));
    int changes = 0;
    name.onChange([&] { ++changes; });
    name.set(QStringLiteral("WALLPAPER"));
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(name.get(), QStringLiteral("WALLPAPER")); // still stored
    name.set(QStringLiteral("Gradient"));
    EXPECT_EQ(changes, 1);
}

TEST(Published, ObserversMayRemoveObserversAndSetAgain)
{
    Published<int> p(0);
    std::vector<std::string> log;
    Published<int>::ObserverId second = 0;
    const auto first = p.onChange([&](int, int now) {
        log.push_back("first " + std::to_string(now));
        p.removeObserver(second); // not called for this assignment any more
        if (now == 1)
            p.set(2); // a nested assignment runs its own round
    });
    second = p.onChange([&](int, int now) { log.push_back("second " + std::to_string(now)); });
    // set(1) calls first, which removes second and sets 2. The nested round calls only first, so
    // second never logs and the value ends at 2.
    p.set(1);
    EXPECT_EQ(log, (std::vector<std::string>{"first 1", "first 2"}));
    EXPECT_EQ(p.get(), 2);
    p.removeObserver(first);
    // With first removed as well, no observer is left, so this set logs nothing.
    p.set(3);
    EXPECT_EQ(log.size(), 2u);
}
