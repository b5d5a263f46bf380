/*
 * Tests PropertyRegistry, which maps names to Published values so they can be read, written and
 * observed by name, with the type given at each call. Registry writes follow the Published value's
 * own rules, and direct writes reach registry observers as well. Unknown names and mismatched
 * types return an error in PropertyRegistry::kDomain and change nothing.
 */
#include "base/PropertyRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using daderuz::base::PropertyRegistry;
using daderuz::base::Published;

namespace {

struct Panel {
    Published<double> scale{0.8};
    Published<float> volume{1.0f};
    Published<std::string> shape{"circle"};
    PropertyRegistry registry;

    Panel()
    {
        registry.add("scale", scale);
        registry.add("volume", volume);
        registry.add("shape", shape);
        registry.add("scale", volume); // a second registration of a name is ignored
    }
};

} // namespace

TEST(PropertyRegistry, ReadsAndWritesThePublishedValueWithItsRules)
{
    Panel p;
    // Names are listed in registration order, and the duplicate is absent.
    EXPECT_EQ(p.registry.names(), (std::vector<std::string>{"scale", "volume", "shape"}));
    std::vector<std::string> log;
    p.scale.onChange([&] { log.push_back("own action"); });
    ASSERT_TRUE(p.registry.onWillChange("scale", [&] { log.push_back("will"); }).has_value());
    ASSERT_TRUE(p.registry.onChange("scale", [&] { log.push_back("changed"); }).has_value());

    ASSERT_TRUE(p.registry.set<double>("scale", 0.8).has_value()); // same value: told, no action
    ASSERT_TRUE(p.registry.set<double>("scale", 0.9).has_value());
    EXPECT_EQ(p.scale.get(), 0.9);
    EXPECT_EQ(p.registry.get<double>("scale").value(), 0.9);
    // Writing 0.8 over 0.8 logs only will. Writing 0.9 logs will, then the property's own action,
    // then the registry's change observer.
    EXPECT_EQ(log, (std::vector<std::string>{"will", "will", "own action", "changed"}));

    p.scale.set(1.0); // a direct write reaches registry observers alike
    // The direct write of 1.0 adds will, the own action and changed, taking the log from four
    // entries to seven.
    EXPECT_EQ(log.size(), 7u);
    EXPECT_EQ(p.registry.get<std::string>("shape").value(), "circle");
}

TEST(PropertyRegistry, UnknownNamesAndOtherTypesFailAndChangeNothing)
{
    Panel p;
    struct Case {
        const char* what;
        daderuz::base::VoidResult result;
        PropertyRegistry::ErrorCode code;
    };
    // Types must match exactly: a double for a float property and a float for a double property
    // both fail rather than convert.
    const Case cases[] = {
        {"unknown name", p.registry.set<double>("zoom", 2.0), PropertyRegistry::ErrorCode::unknownProperty},
        {"double for a float", p.registry.set<double>("volume", 0.5), PropertyRegistry::ErrorCode::wrongType},
        {"float for a double", p.registry.set<float>("scale", 0.5f), PropertyRegistry::ErrorCode::wrongType},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.result.has_value()) << c.what;
        EXPECT_EQ(c.result.error().domain, PropertyRegistry::kDomain) << c.what;
        EXPECT_EQ(c.result.error().code, static_cast<int>(c.code)) << c.what;
    }
    EXPECT_EQ(p.volume.get(), 1.0f);
    EXPECT_EQ(p.scale.get(), 0.8);
    // Reading with another type gives no value.
    EXPECT_FALSE(p.registry.get<int>("scale").has_value());
    EXPECT_FALSE(p.registry.onChange("zoom", [] {}).has_value());
}

TEST(PropertyRegistry, RemovedObserverIsNotToldAgain)
{
    Panel p;
    int calls = 0;
    const auto id = p.registry.onChange("shape", [&] { ++calls; }).value();
    p.shape.set("square");
    p.registry.removeObserver("shape", id);
    p.shape.set("vertical");
    EXPECT_EQ(calls, 1);
}
