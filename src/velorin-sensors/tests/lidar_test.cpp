// Lidars: beam patterns, the rate arithmetic, the work plan, and the stage
// casting into a scene, whole scans and scans spread over several steps.

#include <gtest/gtest.h>

#include <cmath>

#include "support.hpp"
#include "velorin/simulator/step.hpp"
#include "velorin_core/model/options.hpp"
#include "velorin_sensors/builtin/low/raycast.hpp"
#include "velorin_sensors/low/stage/raycast.hpp"
#include "velorin_sensors/low/work_plan.hpp"

namespace velorin_sensors_test {
namespace {

namespace ks = kvr::sensor;
namespace raycast = velorin_sensors::builtin::low::raycast;
namespace plan = velorin_sensors::low::work_plan;
using velorin_sensors::builder::resolve_lidar_hscan;

TEST(LidarBeams, SweepsAndDirections) {
    struct Sweep {
        float first, last;
        uint64_t n;
        std::vector<float> want;
    };
    // The step between samples depends on the span. A full circle over 4 samples steps by 360 / 4
    // = 90, because -180 and 180 are the same direction, while -30 to 30 over 3 samples steps by
    // 60 / 2 = 30 and keeps both ends. A single sample sits in the middle, (10 + 50) / 2 = 30.
    const Sweep sweeps[] = {
        {-180, 180, 4, {-180, -90, 0, 90}},  // a full circle does not repeat its first sample
        {-30, 30, 3, {-30, 0, 30}},
        {10, 50, 1, {30}},
    };
    for (const Sweep& s : sweeps) {
        std::vector<float> got;
        for (uint64_t j = 0; j < s.n; ++j) got.push_back(raycast::sweep(s.first, s.last, s.n, j));
        expect_values(got, s.want, 1e-5f);
    }
    struct Direction {
        float azimuth, elevation;
        Vec3 want;
    };
    // These cases fix the axes of the beam frame: zero angles look along z, azimuth turns toward x
    // and elevation toward y. The scenes below rely on it, since a site's own z axis is where its
    // beam (0, 0) goes.
    for (const Direction& d :
         {Direction{0, 0, Vec3{{0, 0, 1}}}, Direction{90, 0, Vec3{{1, 0, 0}}}, Direction{0, 90, Vec3{{0, 1, 0}}}}) {
        const Vec3 got = raycast::beam_direction(d.azimuth, d.elevation);
        expect_values({got[0], got[1], got[2]}, {d.want[0], d.want[1], d.want[2]}, 1e-6f);
    }
    // Columns of rows: beam 1 is the second row of the first column.
    const raycast::GridBeamProvider grid(4, 2, {-180, 180}, {-10, 10});
    // Beam i lies in column i / 2 and row i % 2, so beam 2 already starts the second column, at
    // -180 + 360 / 4 = -90.
    const std::pair<float, float> grid_beams[] = {{-180, -10}, {-180, 10}, {-90, -10}};
    for (size_t i = 0; i < 3; ++i) {
        const Vec3 got = grid.beam(i).direction;
        const Vec3 want = raycast::beam_direction(grid_beams[i].first, grid_beams[i].second);
        expect_values({got[0], got[1], got[2]}, {want[0], want[1], want[2]}, 1e-6f);
    }
    EXPECT_EQ(grid.phase_step_count() * grid.beams_per_phase_step(), grid.len());
    // With three rings the first three beams share the first azimuth, -30, and differ only in
    // elevation, so rings too are numbered column by column.
    const raycast::RingsBeamProvider rings({-15, 0, 15}, 2, {-30, 30});
    for (size_t i = 0; i < 3; ++i) {
        const Vec3 got = rings.beam(i).direction;
        const Vec3 want = raycast::beam_direction(-30, std::vector<float>{-15, 0, 15}[i]);
        expect_values({got[0], got[1], got[2]}, {want[0], want[1], want[2]}, 1e-6f);
    }
}

TEST(LidarBeams, ColumnsFromHscanOrFromTheReportRate) {
    // The column count is the report rate divided by the scan rate: 15 / 10 = 1.5 here, 1000 / 10
    // = 100 in the next case.
    EXPECT_EQ(resolve_lidar_hscan({}, 15.0f, 10.0f, "grid"), 2u);  // 1.5 rounds away from zero
    EXPECT_EQ(resolve_lidar_hscan({}, 1000.0f, 10.0f, "grid"), 100u);
    EXPECT_EQ(resolve_lidar_hscan(7, {}, {}, "rings"), 7u);
    EXPECT_EQ(resolve_lidar_hscan({}, -1.0f, 10.0f, "grid").error(), "must have a finite positive reportrate, got -1");
    // 0.1 / 10 = 0.01 rounds to 0 columns, so a rate that is finite and positive is still refused
    // when the quotient leaves nothing to cast.
    EXPECT_EQ(resolve_lidar_hscan({}, 0.1f, 10.0f, "grid").error(),
              "reportrate / hz must produce a positive representable hscan");
    // Either setting fixes the column count by itself, so giving both is an error and neither
    // takes precedence.
    EXPECT_EQ(resolve_lidar_hscan(3, 1.0f, {}, "rings").error(),
              "rings pattern hscan and reportrate are mutually exclusive");
}

TEST(LidarWorkPlan, PhaseStepsPerStepAndWindow) {
    struct Case {
        float dt;
        uint64_t columns;
        float hz;
        uint64_t per_step, window, dispatched;
    };
    // In these cases per_step is dt · columns · hz rounded up: 0.025 · 10 · 10 = 2.5 gives 3. The
    // product for 1/60 is 3 on paper, but 1/60 as a float lies slightly above the true value, so
    // rounding up gives 4. The window is never smaller than per_step, nor the dispatched count
    // smaller than the window.
    const Case cases[] = {
        {0.002f, 100, 10.0f, 2, 3, 3},     {0.001f, 10, 100.0f, 1, 3, 3},  // the two groupings differ: K = 1, K′ = 2
        {1.0f / 60.0f, 36, 5.0f, 4, 4, 5}, {0.01f, 10, 10.0f, 1, 2, 2},   {0.025f, 10, 10.0f, 3, 4, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plan::phase_steps_per_step(c.dt, c.columns, c.hz), c.per_step) << c.dt;
        EXPECT_EQ(plan::window_phase_steps(c.dt, c.columns, c.hz), c.window) << c.dt;
        EXPECT_EQ(plan::dispatched_phase_steps(c.dt, c.columns, c.hz), c.dispatched) << c.dt;
    }
}

TEST(LidarWorkPlan, ChunksHoldAtMost1024BeamsAcrossSensors) {
    const auto build = [](std::vector<uint64_t> beams) {
        std::vector<raycast::RaycastSensor> sensors;
        std::vector<std::unique_ptr<raycast::BeamProvider>> providers;
        for (const uint64_t n : beams) {
            sensors.push_back({.beams = n});
            providers.push_back(std::make_unique<raycast::GridBeamProvider>(n, 1, std::array<float, 2>{0, 1},
                                                                            std::array<float, 2>{0, 0}));
        }
        return plan::WorkPlan::build(sensors, providers, 0.01f);
    };
    // A segment is a half-open beam range followed by its sensor's index, and a chunk is a
    // half-open range of segments. 3000 beams split into 1024 + 1024 + 952, one segment to a
    // chunk.
    const auto one = build({3000});
    EXPECT_EQ(one.segments, (std::vector<plan::Segment>{{0, 1024, 0}, {1024, 2048, 0}, {2048, 3000, 0}}));
    EXPECT_EQ(one.chunks, (std::vector<plan::Chunk>{{0, 1}, {1, 2}, {2, 3}}));
    // The first chunk takes all 600 beams of sensor 0 and fills up with 1024 - 600 = 424 beams of
    // sensor 1. The other 176 go to a second chunk. Beam numbers restart at 0 for each sensor, so
    // a segment means nothing without its sensor index.
    const auto two = build({600, 600});
    EXPECT_EQ(two.segments, (std::vector<plan::Segment>{{0, 600, 0}, {0, 424, 1}, {424, 600, 1}}));
    EXPECT_EQ(two.chunks, (std::vector<plan::Chunk>{{0, 2}, {2, 3}}));
    EXPECT_TRUE(build({}).chunks.empty());
}

TEST(LidarWorkPlan, NoHitValuesFillWholeBeamsOnly) {
    raycast::RaycastSensor points;
    // A beam that reports only its point takes 3 floats, so 7 values hold two whole beams and one
    // spare. The spare must keep its 9.
    std::vector<float> values(7, 9.0f);
    raycast::clear_lidar_sensor_values(values, points);
    EXPECT_EQ(values, (std::vector<float>{0, 0, 0, 0, 0, 0, 9}));
    // Distance, point and normal together take 1 + 3 + 3 = 7 floats, so the same buffer is now
    // exactly one beam. The distance comes first and reads -1 for no hit, since 0 would be a
    // possible distance.
    raycast::RaycastSensor everything{.report_distance = true, .report_normal = true};
    values.assign(7, 9.0f);
    raycast::clear_lidar_sensor_values(values, everything);
    EXPECT_EQ(values, (std::vector<float>{-1, 0, 0, 0, 0, 0, 0}));
}

// A site 2 m above the ground looking down, and a fixed block with a site just above it.
constexpr std::string_view kScene = R"(
<mujoco><worldbody>
  <geom name="floor" type="plane" size="10 10 0.1"/>
  <site name="eye" pos="0 0 2" euler="180 0 0"/>
  <body name="block" pos="3 0 1"><geom type="box" size="0.2 0.2 0.2"/>
    <site name="above" pos="0 0 0.3" euler="180 0 0"/></body>
</worldbody></mujoco>)";

// A lidar without hz casts its whole pattern in each step; one with hz spreads it over the scan
// period. The cutoff of 10 m is longer than any hit distance in the scene, and excluding nothing
// lets a beam hit the body that carries its site.
ks::LidarSensor lidar(std::string name, std::string site, ks::LidarPattern pattern, std::optional<float> hz = {}) {
    ks::LidarSensor l;
    l.name = std::move(name);
    l.site = std::move(site);
    l.cutoff = 10.0f;
    l.pattern = std::move(pattern);
    l.exclude = ks::LidarExclude::None_;
    l.hz = hz;
    return l;
}

TEST(LidarStage, BeamsReportTheirHitPointsOrZeros) {
    auto world = load(kScene);
    // straight down, 45° toward site +x (world +x), straight up (nothing there)
    world.sensors.lidar.push_back(lidar("eye", "eye", ks::lidar_pattern::Explicit{{{0, 0}, {45, 0}, {180, 0}}}));
    // The site is at z = 1 + 0.3 = 1.3 and looks down at its own block, whose top is at 1 + 0.2 =
    // 1.2. Excluding the parent body lets the same beam pass through the block to the ground at z
    // = 0.
    auto own = lidar("own", "above", ks::lidar_pattern::Explicit{{{0, 0}}});
    world.sensors.lidar.push_back(own);
    own.name = "past_own";
    own.exclude = ks::LidarExclude::ParentBody;
    world.sensors.lidar.push_back(own);
    const velorin_core::model::Model compiled = compile(world, true);
    // With contacts off the step leaves the bounds for the lidar to pose.
    for (const bool contacts_off : {false, true}) {
        SCOPED_TRACE(contacts_off ? "contacts off" : "contacts on");
        velorin_core::model::Model model(compiled);  // a copy: the beam patterns go with it
        model.get_mut<velorin_core::model::Options>().disable_contacts = contacts_off;
        SensorWorld w{std::move(model)};
        w.step();
        // Two of the three beams read as zeros for different reasons: the first hits the ground at
        // the world origin, the last hits nothing. The middle one travels as far along x as it
        // drops, 2 m.
        expect_values(w.sensor("eye"), {0, 0, 0, 2, 0, 0, 0, 0, 0}, 1e-5f);
        expect_values(w.sensor("own"), {3, 0, 1.2f}, 1e-5f);
        expect_values(w.sensor("past_own"), {3, 0, 0}, 1e-5f);
    }
}

// Ten columns of one beam each, all hitting the ground off the vertical.
struct RateLidar {
    explicit RateLidar(float dt) {
        auto world = load(kScene);
        world.simulate_option.timestep = dt;
        // A scan lasts 1 / 10 s, so 100 columns fall due per second. An even number of columns
        // over a symmetric sweep leaves none at azimuth 0, where a hit would have x = 0 and look
        // like a column not yet cast.
        world.sensors.lidar.push_back(lidar("scan", "eye", ks::lidar_pattern::Grid{10, 1, {-20, 20}, {0, 0}}, 10.0f));
        w = std::make_unique<SensorWorld>(compile(world, true));
    }
    plan::LidarScanState& scan() { return w->world.data.get_mut<plan::LidarScanState>(); }
    // Which columns hold a cast beam (a hit has x ≠ 0) in the scan being collected.
    std::string collected() {
        std::string marks;
        for (size_t c = 0; c < 10; ++c) marks += scan().accumulation[3 * c] != 0.0f ? '#' : '.';
        return marks;
    }
    // Reads the sensor's output instead of the accumulation buffer, so comparing it with
    // collected() shows whether an unfinished scan has leaked out.
    std::string published() {
        std::string marks;
        const auto values = w->sensor("scan");
        for (size_t c = 0; c < 10; ++c) marks += values[3 * c] != 0.0f ? '#' : '.';
        return marks;
    }
    std::unique_ptr<SensorWorld> w;
};

TEST(LidarStage, RateScansCollectOverStepsAndPublishWhole) {
    RateLidar lidar(0.025f);
    // At 2.5 columns per step the totals due are 2.5, 5, 7.5 and 10. Only whole columns are cast,
    // which gives 2, 5, 7 and 10.
    const char* collected[] = {"##........", "#####.....", "#######...", "##########"};
    for (int step = 0; step < 4; ++step) {
        lidar.w->step();
        EXPECT_EQ(lidar.collected(), collected[step]) << step;
        EXPECT_EQ(lidar.published(), step < 3 ? ".........." : "##########") << step;
    }
    EXPECT_EQ(lidar.scan().progress[0].frames, 1u);
    EXPECT_EQ(lidar.scan().progress[0].elapsed, 0.0f);  // no time left over
}

TEST(LidarStage, LeftoverTimeStartsTheNextScan) {
    RateLidar lidar(0.03f);
    lidar.w->step(4);
    EXPECT_EQ(lidar.published(), "##########");
    // Four steps make 0.12 s and the scan takes 0.1 s of it. The float 0.03 lies a little below
    // the decimal value, so the remainder is just under 0.02 s and one column is due, not two.
    EXPECT_NEAR(lidar.scan().progress[0].elapsed, 0.02f, 1e-6f);
    // Column 0 of the next scan was cast in step 4; step 5 casts columns 1 to 3.
    std::fill(lidar.scan().accumulation.begin() + 3, lidar.scan().accumulation.end(), 0.0f);
    // The fill started at index 3 to keep the three floats of column 0 and wipe what the finished
    // scan left behind. Marks on columns 1 to 3 can therefore come only from this step.
    lidar.w->step();
    EXPECT_EQ(lidar.collected(), "####......");
}

TEST(LidarStage, EveryColumnIsCastOnceEachScanWhenStepsFallUnevenly) {
    // The columns due per step run 1, 1, 1, 1, 0, 1, 1, 1, 1, 2: the last step
    // casts two although a step averages one.
    RateLidar lidar(0.01f);
    for (int scan = 0; scan < 3; ++scan) {
        // Without this reset a column skipped in one scan would still show its hit from the scan
        // before. It is harmless to the next scan only because ten steps of 0.01 s end exactly on
        // a scan boundary, with no new column cast yet.
        std::fill(lidar.scan().accumulation.begin(), lidar.scan().accumulation.end(), 0.0f);
        lidar.w->step(10);
        EXPECT_EQ(lidar.published(), "##########") << scan;
        EXPECT_EQ(lidar.scan().progress[0].frames, static_cast<uint64_t>(scan + 1));
    }
}

TEST(LidarStage, ChangedTimeStepRefusesRateLidarsOnly) {
    RateLidar rated(0.025f);
    rated.w->step();
    // Both are copies, not references, so they still hold the state before the refused step when
    // they are compared below.
    const auto scan = rated.scan();
    const auto values = rated.w->values();
    // The number of columns cast per step follows from the time step: 2.5 on average at 0.025 s,
    // but 2 at 0.02 s.
    rated.w->world.model.get_mut<velorin_core::model::Options>().timestep = 0.02f;
    ASSERT_TRUE(velorin_sensors::low::stage::raycast::refused_step(rated.w->world.model).has_value());
    // The driver refuses the step before any stage runs: the scan stays where it was.
    const auto refused = velorin::simulator::step(rated.w->world.model, rated.w->world.data);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(),
              "model timestep cannot change after building a model with an in-frame-spreading "
              "lidar (built with 0.025, current 0.02)");
    EXPECT_EQ(rated.collected(), "##........");
    EXPECT_EQ(rated.scan().progress[0].elapsed, scan.progress[0].elapsed);
    EXPECT_EQ(rated.scan().accumulation, scan.accumulation);
    EXPECT_EQ(rated.w->values(), values);

    // A lidar without hz has no scan to carry from step to step, so the same change of time step
    // is accepted and the step runs.
    auto world = load(kScene);
    world.sensors.lidar.push_back(lidar("eye", "eye", ks::lidar_pattern::Explicit{{{0, 0}}}));
    auto model = compile(world, true);
    model.get_mut<velorin_core::model::Options>().timestep = 0.02f;
    EXPECT_FALSE(velorin_sensors::low::stage::raycast::refused_step(model).has_value());
    SensorWorld still(std::move(model));
    ASSERT_TRUE(velorin::simulator::step(still.world.model, still.world.data).has_value());
    expect_values(still.sensor("eye"), {0, 0, 0}, 1e-5f);
}

}  // namespace
}  // namespace velorin_sensors_test
