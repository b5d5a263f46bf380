/*
 * Tests how MetalSetup picks a GPU device and what it logs about the choice. The first test gives
 * selectFrom hand-built device lists and an optional default, then checks the chosen name against
 * only the log text written during that call. The second checks the details text for one device.
 * The third calls selectHighPerformanceDevice from several threads at once and expects one shared
 * choice, logged once. It then makes a GL context on that device on a thread of its own and checks
 * the renderer the context reports.
 */
#include "RenderFixture.h"

#include "render/MetalSetup.h"
#include "scene/LogText.h"

#include <epoxy/gl.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace daderuz;
using platform::GpuDevice;

// Every field except the name, low power and unified memory is fixed, so the cases differ only in
// those three, and the expected details text follows from the fixed limits.
GpuDevice described(std::string name, bool lowPower, bool unified)
{
    GpuDevice d;
    d.name = std::move(name);
    d.isLowPower = lowPower;
    d.hasUnifiedMemory = unified;
    d.maxThreadsPerThreadgroup = {1024, 1024, 64};
    // Printed by deviceDetails as "32 KB".
    d.maxThreadgroupMemoryLength = 32768;
    d.recommendedMaxWorkingSetSize = uint64_t(3) << 29; // 1.5 GiB
    return d;
}

struct ChoiceCase {
    const char* what;
    std::vector<GpuDevice> devices;
    std::optional<GpuDevice> defaultDevice;
    // The expected device name, or nullopt when selection must return nothing.
    std::optional<std::string> chosen;
    std::string line; // logged for the choice
};

TEST(DeviceSelection, ChoosesByTheRulesAndSaysWhy)
{
    const GpuDevice discrete = described("Discrete", false, false);
    const GpuDevice integrated = described("Integrated", false, true);
    const GpuDevice saver = described("Saver", true, true);
    const std::vector<ChoiceCase> cases{
        {"discrete wins whatever the default", {integrated, discrete}, integrated, "Discrete",
         "Selection Reason: Selected as high-performance discrete GPU (non-low-power, dedicated memory)"},
        {"integrated when nothing discrete", {saver, integrated}, saver, "Integrated",
         "Selection Reason: Selected as high-performance integrated GPU (non-low-power, unified memory)"},
        {"only low-power: the default", {saver, described("Saver 2", true, true)}, described("Saver 2", true, true),
         "Saver 2", "Selection Reason: Selected as system default device"},
        {"empty list: the default", {}, saver, "Saver", "Selection Reason: Selected as system default device"},
        {"nothing at all", {}, std::nullopt, std::nullopt, "[ERROR] No Metal device found!"},
    };
    for (const auto& c : cases) {
        // The log only grows, so cutting it at the length it had before the call leaves just what
        // this call wrote.
        const std::string before = test::applicationLogText();
        const auto chosen = render::MetalSetup::selectFrom(c.devices, c.defaultDevice);
        const std::string logged = test::applicationLogText().substr(before.size());
        // The result is compared by name, so a missing device matches a nullopt expectation.
        EXPECT_EQ(chosen ? std::optional(chosen->name) : std::nullopt, c.chosen) << c.what;
        EXPECT_NE(logged.find(c.line), std::string::npos) << c.what << "\n" << logged;
        EXPECT_EQ(test::occurrences(logged, "=== Available Metal Devices ==="), 1u) << c.what;
        // One "Device [" line per listed device: the empty-list cases expect none.
        EXPECT_EQ(test::occurrences(logged, "Device ["), c.devices.size()) << c.what;
        // The "No default" message appears exactly when the case passes no default.
        EXPECT_EQ(logged.find("No default Metal device found!") != std::string::npos, !c.defaultDevice) << c.what;
    }
}

TEST(DeviceSelection, DetailsFollowTheName)
{
    EXPECT_EQ(render::MetalSetup::deviceDetails(described("Card", true, false)),
              "Card\n- Registry ID: 0\n- Is Low Power: true\n- Has Unified Memory: false\n"
              "- Max Threads Per Threadgroup: MTLSize(width: 1024, height: 1024, depth: 64)\n"
              "- Max Threadgroup Memory Length: 32 KB\n- Recommended Max Working Set Size: 1.5 GB");
}

// On this machine the only device is Mesa's software renderer, which shares
// the system's memory and saves no power. The choice is the process's one:
// made and logged by the first caller, whichever test or thread that is.
TEST(DeviceSelection, OneChoicePerProcessLoggedOnceAndDrawnOn)
{
    // Callers on several threads at once all get the one choice.
    constexpr int kCallers = 4;
    std::vector<std::optional<GpuDevice>> got(kCallers);
    {
        // Each jthread joins when this block ends, so every slot of got is written before it is
        // read below.
        std::vector<std::jthread> callers;
        for (int i = 0; i < kCallers; ++i)
            callers.emplace_back([&got, i] { got[std::size_t(i)] = render::MetalSetup::selectHighPerformanceDevice(); });
    }
    const auto chosen = got[0];
    DZ_REQUIRE_RIG(chosen.has_value(), "an EGL graphics device");
    for (const auto& g : got) {
        ASSERT_TRUE(g.has_value());
        EXPECT_EQ(g->name, chosen->name);
        EXPECT_EQ(g->handle, chosen->handle);
    }
    const std::string logged = test::applicationLogText();
    // The whole log is searched rather than a slice, because an earlier test or thread may have
    // made the choice; one listing shows it was logged only once.
    EXPECT_EQ(test::occurrences(logged, "Device [0]:\n- Name: " + chosen->name), 1u) << logged;
    EXPECT_EQ(test::occurrences(logged, "Selected Device:\n- Name: " + chosen->name), 1u) << logged;
    EXPECT_NE(logged.find("Default Device:\n- Name: "), std::string::npos) << logged;
    // The reason is checked only for llvmpipe, the software renderer that the comment above the
    // test describes.
    if (chosen->name.find("llvmpipe") != std::string::npos) {
        EXPECT_NE(logged.find("Selection Reason: Selected as high-performance integrated GPU (non-low-power, "
                              "unified memory)"),
                  std::string::npos)
            << logged;
        EXPECT_FALSE(chosen->isLowPower);
        EXPECT_TRUE(chosen->hasUnifiedMemory);
    }
    EXPECT_GT(chosen->recommendedMaxWorkingSetSize, 0u);

    // The context made on the chosen device draws there (on a thread of its
    // own, as the export's drawing thread would) and says so in the log.
    std::string error;
    std::string renderer;
    int version = 0;
    bool onDevice = false;
    // Failures are carried out as text and checked after the join, so the thread never asserts on
    // its own.
    std::thread([&] {
        auto context = platform::GlContext::create(&*chosen);
        if (!context) {
            error = context.error().describe();
            return;
        }
        onDevice = (*context)->onRequestedDevice();
        if (auto current = (*context)->makeCurrent(); !current) {
            error = current.error().describe();
            return;
        }
        if (const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER)))
            renderer = name;
        version = epoxy_gl_version();
        // The label "test" becomes part of the lines checked below: "GL_RENDERER of the test
        // context" and, if present, "The test draws on".
        render::MetalSetup::logContextRenderer(nullptr, "test");
    }).join();
    ASSERT_EQ(error, "");
    EXPECT_TRUE(onDevice);
    EXPECT_EQ(renderer, chosen->name);
    // epoxy reports the version times ten, so 33 stands for OpenGL 3.3.
    EXPECT_GE(version, 33);
    const std::string after = test::applicationLogText();
    EXPECT_NE(after.find("GL_RENDERER of the test context: " + chosen->name), std::string::npos);
    EXPECT_EQ(after.find("The test draws on"), std::string::npos) << "no warning on the chosen device";
    // Making the context did not list the devices again.
    EXPECT_EQ(test::occurrences(after, "Device [0]:\n- Name: " + chosen->name), 1u) << "still listed once";
}

} // namespace
