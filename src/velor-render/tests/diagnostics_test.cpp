// Render diagnostics: the measurements of each frame update of the
// service's application (the renderer's GPU time spans among them), the
// metrics they give while the profiler is on (a ctest entry runs these with
// KORVANE_PROFILER=1 as well) and the profiler panel's groups of a windowed
// service.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <set>

#include "headless_service.hpp"
#include "korvane_profiler/custom_metrics/enable.hpp"
#include "korvane_profiler/runtime_state.hpp"
#include "velor_render/capture.hpp"
#include "velor_render/diagnostics.hpp"
#include "velor_render/load_model.hpp"
#include "velor_render/service.hpp"
#include "mjcf2kvr/compile.hpp"
#include "velorin/compile/compile_kvr.hpp"

namespace velor_render {
namespace {

namespace metrics = korvane_profiler::custom_metrics::enable;

// Four values go into a window of three, so 4.0 leaves the history but still counts in the
// average. The average starts at the first value: starting from zero, the same inputs would end at
// 7.25 and not 7.5.
TEST(Diagnostic, KeepsItsLastMeasurementsAndAnAverageSmoothedByItsFactor) {
    diagnostics::Diagnostic d("frame_time", 3, 0.5);
    // Before the first value both readings are empty optionals, so a reader has to test them
    // before dereferencing.
    EXPECT_FALSE(d.latest());
    EXPECT_FALSE(d.smoothed());
    for (double v : {4.0, 8.0, 0.0, 12.0}) d.add(v);
    EXPECT_EQ(d.history(), (std::deque<double>{8.0, 0.0, 12.0}));
    EXPECT_EQ(*d.latest(), 12.0);
    EXPECT_EQ(*d.smoothed(), 7.5);  // 4, then halfway to each: 6, 3, 7.5
}

options::AppOptions service_options(bool diagnostics, bool headless) {
    options::AppOptions options;
    options.headless = headless;
    options.enable_render_diagnostics = diagnostics;
    return options;
}

struct Service : test_support::HeadlessService {
    Service(bool diagnostics, bool headless = true) : HeadlessService(service_options(diagnostics, headless)) {}
    diagnostics::Diagnostic& diagnostic(std::string_view path) {
        // Looked up anew on each call, since the GPU time spans are checked through the same
        // helper after drawing. A missing path throws with its name instead of dereferencing null.
        auto* d = required<diagnostics::DiagnosticsStore>(world()).get(path);
        if (d == nullptr) throw std::runtime_error("no diagnostic " + std::string(path));
        return *d;
    }
};

// The paths of the metrics queued since the last drain.
std::multiset<std::string> drain_metrics() {
    // A multiset keeps repeats, so a path queued twice does not compare equal to an expected
    // single entry. Popping empties the queue, which makes each call start a new period.
    std::multiset<std::string> paths;
    while (auto metric = metrics::get_metrics_cache().pop()) paths.insert(metric->path);
    return paths;
}

TEST(RenderDiagnostics, EachFrameUpdateMeasuresTheTimeSinceTheLastAndTheLastOnesRenders) {
    Service service(true);
    // The store already holds its three fixed entries before the first update; they exist without
    // a measurement.
    EXPECT_EQ(required<diagnostics::DiagnosticsStore>(service.world()).diagnostics.size(), 3u);
    service.app->update();
    EXPECT_FALSE(service.diagnostic("frame_time").latest()) << "no frame before the first";
    EXPECT_FALSE(service.diagnostic("render_req/frame").latest());
    // The count is gathered between updates and read by the next one, which also starts it again:
    // two here, then zero after the update that follows with no render counted.
    diagnostics::count_render(service.world());  // two captures answered in that frame
    diagnostics::count_render(service.world());
    service.app->update();
    const double ms = *service.diagnostic("frame_time").latest();
    EXPECT_GT(ms, 0.0);
    // Both values come from one interval: a frame of 20 ms gives 1000 / 20 = 50 fps.
    EXPECT_DOUBLE_EQ(*service.diagnostic("fps").latest(), 1000.0 / ms);
    EXPECT_EQ(*service.diagnostic("render_req/frame").latest(), 2.0);
    service.app->update();
    EXPECT_EQ(*service.diagnostic("render_req/frame").latest(), 0.0);
    // Three updates give two intervals, as the first has no earlier frame to measure from.
    EXPECT_EQ(service.diagnostic("fps").history().size(), 2u);
}

TEST(RenderDiagnostics, TheirLatestMeasurementsBecomeMetricsOnlyWhileTheProfilerIsOn) {
    // With the variable set the profiler has to be on; otherwise the test would pass through its
    // empty expectation below and check nothing.
    if (std::getenv("KORVANE_PROFILER") != nullptr) {
        ASSERT_TRUE(korvane_profiler::runtime_state::PROFILER().enabled);
    }
    // The queue is reached through a free function and not through a service, so metrics queued by
    // earlier tests would otherwise show up in the comparison.
    drain_metrics();
    {
        Service service(true);
        service.app->update();
        service.app->update();
    }
    // Read after the service is destroyed: the queued metrics do not depend on its lifetime.
    const auto paths = drain_metrics();
    const std::multiset<std::string> expected =
        korvane_profiler::runtime_state::PROFILER().enabled
            ? std::multiset<std::string>{"fps", "frame_time", "render_req/frame"}  // the second update's
            : std::multiset<std::string>{};
    EXPECT_EQ(paths, expected);

    Service quiet(false);
    EXPECT_TRUE(required<diagnostics::DiagnosticsStore>(quiet.world()).diagnostics.empty());
    quiet.app->update();
    quiet.app->update();
    EXPECT_TRUE(drain_metrics().empty()) << "a service without diagnostics records none";
}

// A box on a plane whose visual settings ask for ambient occlusion, or for
// screen-space light (which brings its own occlusion).
std::shared_ptr<const velorin_core::model::Model> box_on_plane(bool screen_space_light) {
    auto world = mjcf2kvr::load_mjcf_str(R"(<mujoco><worldbody>
        <light directional="true" pos="0 0 3" dir="0.4 0.3 -1"/>
        <geom type="plane" size="3 3 0.1" rgba="0.4 0.4 0.4 1"/>
        <geom type="box" pos="0 0 0.3" size="0.3 0.3 0.3" rgba="0.8 0.2 0.2 1"/>
        </worldbody></mujoco>)");
    if (!world) throw std::runtime_error("the box did not load");
    // Exactly one of the two effects is asked for, so each scene exercises one time span. This has
    // to be set before the compile step, which takes the world by move.
    world->visual.ssao = !screen_space_light;
    world->visual.ssgi.active = screen_space_light;
    auto compiled = velorin::compile::compile_kvr(std::move(*world), "");
    if (!compiled) throw std::runtime_error("the box did not compile");
    return std::make_shared<const velorin_core::model::Model>(std::move(*compiled));
}

// The scene launched with both effects allowed and captured by the system
// camera, on a service driven by hand.
void draw_effects(Service& service, bool screen_space_light, int captures) {
    // The ASSERTs in this helper return from the helper alone, which is why it is void; a caller
    // carries on after a failure here.
    auto [tx, reply] = velor_utils::sync::oneshot<load_model::LoadModelResponse>();
    auto command = std::make_unique<load_model::RenderLoadModelCmd>();
    command->load_id = 1;
    command->model = box_on_plane(screen_space_light);
    // The launch permits both effects in either case, which leaves the choice between them to the
    // model's own visual settings.
    command->render_settings.enable_ssao = true;
    command->render_settings.enable_ssgi = true;
    command->reply.emplace(std::move(tx));
    ASSERT_TRUE(service.requests.send(msg::Load{std::move(command)}));
    // The load sits in the request channel until the service runs a frame, so the reply can be
    // waited for after this step and not before it.
    ASSERT_TRUE(service.wait());
    ASSERT_TRUE(reply.recv_timeout(std::chrono::seconds(5)));
    for (int i = 0; i < captures; ++i) {
        auto [image_tx, image] = velor_utils::sync::oneshot<capture::CaptureResult>();
        std::vector<capture::CaptureReq> requests;
        requests.emplace_back(capture::CaptureTarget::system(0), std::move(image_tx), static_cast<uint32_t>(i));
        // Applied straight to the world, past the request channel, so the capture is in place for
        // the update on the next line.
        capture::SyncCaptures(std::move(requests)).apply(service.world());
        service.app->update();
        // The wait is short because the answer depends on further updates made by this same
        // thread, not on time passing. One capture gets at most 21 updates, this one and 20 in the
        // loop, before the ASSERT fails.
        auto answer = image.recv_timeout(std::chrono::milliseconds(1));
        for (int frame = 0; frame < 20 && !answer; ++frame) {  // read-backs answer in a later frame
            service.app->update();
            answer = image.recv_timeout(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(answer);
        ASSERT_TRUE(std::holds_alternative<velor_pbr::RenderedImage>(*answer));
    }
    service.app->update();  // the last capture's spans are read in the frame after it
}

TEST(RenderDiagnostics, TheEffectsGpuTimeOfEachFrameIsADiagnosticAndAMetric) {
    drain_metrics();
    Service service(true);
    // Both scenes run on one service, first with ambient occlusion and then with screen-space
    // light, so the store ends up with measurements under both paths.
    draw_effects(service, false, 3);
    draw_effects(service, true, 3);
    for (const char* path : {"render/ssao/elapsed_gpu", "render/ssgi/elapsed_gpu"}) {
        const diagnostics::Diagnostic& d = service.diagnostic(path);
        ASSERT_TRUE(d.latest()) << path;
        EXPECT_GT(*d.latest(), 0.0) << path;
        // The upper bound catches a wrong unit: a span of 1 ms given in nanoseconds would read
        // 1,000,000.
        EXPECT_LT(*d.latest(), 60'000.0) << path << ": milliseconds";
        // A lower bound and not an equality, because waiting for a read-back can draw additional
        // frames.
        EXPECT_GE(d.history().size(), 3u) << path << ": one a drawn frame";
    }
    const auto paths = drain_metrics();
    if (korvane_profiler::runtime_state::PROFILER().enabled) {
        EXPECT_TRUE(paths.count("render/ssgi/elapsed_gpu")) << "the profiler panel lists it";
        EXPECT_TRUE(paths.count("render/ssao/elapsed_gpu"));
    }

    Service quiet(false);
    draw_effects(quiet, true, 1);
    EXPECT_TRUE(required<diagnostics::DiagnosticsStore>(quiet.world()).diagnostics.empty())
        << "nothing is timed without render diagnostics";
}

TEST(SetupProfiler, AWindowedServiceConfiguresThreePanelGroupsAndAHeadlessOneNone) {
    // Diagnostics are off here, so the panel groups are shown to depend on the window and not on
    // that option.
    Service windowed(false, false);  // updated by hand: no window opens
    windowed.app->update();
    const auto* panel = windowed.world().resource<render_toolkit::ui::ProfilerConfig>();
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->groups.size(), 3u);
    const std::pair<const char*, const char*> groups[] = {{"Perf1", "fps"}, {"Perf2", "frame_time"},
                                                         {"Perf3", "render_req/frame"}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(panel->groups[i].name, groups[i].first);
        // Comparing whole sets checks that a group selects its one metric and no other.
        EXPECT_EQ(panel->groups[i].selected, std::set<std::string>{groups[i].second});
    }
    Service headless(false);
    headless.app->update();
    EXPECT_EQ(headless.world().resource<render_toolkit::ui::ProfilerConfig>(), nullptr);
}

}  // namespace
}  // namespace velor_render
