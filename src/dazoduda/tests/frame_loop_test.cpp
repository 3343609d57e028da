/*
 * Runs a headless app one frame at a time and checks how far the simulation stepped, which events
 * were raised and which lines were logged. A table covers the play and pause states; separate
 * tests cover stopping, long frames, joint edits, panics, failed or refused steps and schedule
 * order. A test builds a HeadlessLoop from a model, may add the editor state, attaches Raised and
 * a log capture, acts through app.update() or the EditorApp calls, then compares. Raised is
 * attached after the editor state is set up, so it records what the tested action causes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "dazoduda/event.hpp"
#include "dazoduda/update.hpp"
#include "korvane_editor/event.hpp"
#include "support.hpp"
#include "support/log_capture.hpp"
#include "velor_app/window.hpp"
#include "velor_utils/fatal.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/options.hpp"
#include "velorin_core/pipeline/constraints/context.hpp"
#include "velorin_core/pipeline/constraints/plugin.hpp"

namespace {

using dazoduda_test::HeadlessLoop;
using dazoduda_test::kFallingSphere;
using dazoduda_test::loaded;
using korvane_editor::PlayState;
using korvane_editor::editor::EditorApp;
using namespace std::chrono_literals;

// The events the editor and the simulation raised, in order.
struct Raised {
    std::vector<std::string> names;
    // The observers capture this, so a Raised must stay at one address: a copy would have no
    // observers of its own, and the lambdas would go on writing to the first object.
    explicit Raised(velor_app::World& world) {
        world.add_observer<korvane_editor::event::PlayStateChanged>([this](auto&, const auto& e, auto) {
            names.push_back("PlayStateChanged(" + std::string(korvane_editor::to_string(e.state)) + ")");
        });
        world.add_observer<korvane_editor::event::PauseStateChanged>([this](auto&, const auto& e, auto) {
            names.push_back(std::string("PauseStateChanged(") + (e.paused ? "true" : "false") + ")");
        });
        world.add_observer<korvane_editor::event::StepNextFrame>(
            [this](auto&, const auto&, auto) { names.push_back("StepNextFrame"); });
        world.add_observer<dazoduda::event::PanicEvent>(
            [this](auto&, const auto&, auto) { names.push_back("PanicEvent"); });
    }
};

// NextFrame has no update after it, so a step counted there was taken inside next_frame itself.
// NextFrameThenUpdate adds a frame to show that the app stays paused: one step in total, not 1 +
// 2.
enum class Action { Update, NextFrame, NextFrameThenUpdate, InvertPlay, InvertPause };

struct Row {
    const char* name;
    std::optional<PlayState> state;  // none: no Editor resource
    bool paused;
    Action action;
    int64_t steps;
    std::vector<std::string> raised;
    // Lines under the editor's log target alone. The pause made by next_frame raises
    // PauseStateChanged(true) but is expected to log nothing, unlike the one made by
    // invert_pause_state.
    std::vector<std::string> logged;
};

// Time step 5 ms, 10 ms per frame: a running frame takes two steps.
const std::vector<Row> kRows = {
    {"NoEditorUpdates", std::nullopt, false, Action::Update, 2, {}, {}},
    {"PlayingUpdates", PlayState::Playing, false, Action::Update, 2, {}, {}},
    {"PausedHolds", PlayState::Playing, true, Action::Update, 0, {}, {}},
    {"EditorHolds", PlayState::Editor, false, Action::Update, 0, {}, {}},
    {"EditorPausedHolds", PlayState::Editor, true, Action::Update, 0, {}, {}},
    {"StepWhilePaused", PlayState::Playing, true, Action::NextFrame, 1, {"StepNextFrame"}, {}},
    {"StepWhileRunningPausesFirst", PlayState::Playing, false, Action::NextFrameThenUpdate, 1,
     {"PauseStateChanged(true)", "StepNextFrame"}, {}},
    {"StepInEditorIgnored", PlayState::Editor, false, Action::NextFrame, 0, {}, {}},
    {"PauseWhileRunning", PlayState::Playing, false, Action::InvertPause, 0, {"PauseStateChanged(true)"},
     {"Editor pause state changed to true"}},
    {"PlayFromEditor", PlayState::Editor, false, Action::InvertPlay, 0, {"PlayStateChanged(Playing)"},
     {"Editor play state changed to Playing"}},
};

// The table runs as suite Table/FrameLoop, so the plain TESTs named FrameLoop below do not clash
// with this fixture.
class FrameLoop : public testing::TestWithParam<Row> {};

TEST_P(FrameLoop, StepsRaisedAndLogged) {
    const Row& row = GetParam();
    velor_log_test::LogCapture log{std::string(korvane_editor::kLogTarget)};
    HeadlessLoop loop(loaded(kFallingSphere), 2);
    if (row.state) loop.with_editor(*row.state, row.paused);
    Raised raised(loop.app.world());
    velor_app::World& world = loop.app.world();
    switch (row.action) {
        case Action::Update: loop.app.update(); break;
        // The return value tells whether the step was taken: true for the paused playing row,
        // false for the editor row.
        case Action::NextFrame: EXPECT_EQ(EditorApp::next_frame(world), row.state == PlayState::Playing); break;
        case Action::NextFrameThenUpdate:
            EditorApp::next_frame(world);
            loop.app.update();
            break;
        case Action::InvertPlay: EditorApp::invert_play_state(world); break;
        case Action::InvertPause: EditorApp::invert_pause_state(world); break;
    }
    EXPECT_EQ(loop.steps(), (std::vector<int64_t>{row.steps, row.steps})) << "every instance alike";
    EXPECT_EQ(raised.names, row.raised);
    EXPECT_EQ(log.messages(), row.logged);
    // The sphere starts at z = 1. One 5 ms step already lowers it by 9.81 * 0.005^2, about
    // 0.000245, which a float near 1 can resolve.
    if (row.steps > 0) {
        EXPECT_LT(loop.dof_z(), 1.0f);
    }
    if (row.steps > 0 && row.action != Action::Update) {
        EXPECT_EQ(loop.link_z(), loop.dof_z()) << "a single step is followed by forward kinematics";
    }
}

// Row names become part of the test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, FrameLoop, testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FrameLoop, StoppingResetsEveryInstanceAndWindowTurnsReactive) {
    velor_log_test::LogCapture log{std::string(korvane_editor::kLogTarget)};
    HeadlessLoop loop(loaded(kFallingSphere), 2);
    loop.with_editor(PlayState::Playing, false);
    loop.app.update();
    ASSERT_EQ(loop.steps(), (std::vector<int64_t>{2, 2}));
    Raised raised(loop.app.world());
    // The reset happens inside this call: the checks below run without another frame.
    EditorApp::invert_play_state(loop.app.world());
    EXPECT_EQ(loop.steps(), (std::vector<int64_t>{0, 0}));
    EXPECT_EQ(loop.dof_z(0), 1.0f);
    EXPECT_EQ(loop.dof_z(1), 1.0f);
    EXPECT_EQ(raised.names, (std::vector<std::string>{"PlayStateChanged(Editor)"}));
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"Editor play state changed to Editor"}));
    EXPECT_EQ(*loop.app.world().resource<velor_app::WindowUpdateSettings>(),
              velor_app::WindowUpdateSettings::reactive());
    // Back to playing: nothing is reset, the window runs continuously.
    loop.app.update();
    EditorApp::invert_play_state(loop.app.world());
    EXPECT_EQ(*loop.app.world().resource<velor_app::WindowUpdateSettings>(),
              velor_app::WindowUpdateSettings::continuous());
    loop.app.update();
    // Two steps, not four: the frame run in the editor state left no time to catch up on once play
    // resumed.
    EXPECT_EQ(loop.steps(), (std::vector<int64_t>{2, 2}));
}

TEST(FrameLoop, FallingBodyFollowsTheDiscreteFreeFall) {
    // No ground: z_n = 1 - g h^2 n (n + 1) / 2 with the velocity updated first.
    HeadlessLoop loop(loaded(kFallingSphere));
    for (int frame = 0; frame < 10; ++frame) loop.app.update();
    const double h = 0.005, n = 20;
    // The fall is 9.81 * 0.000025 * 210 = 0.0515, so z is about 0.9485. Moving the position before
    // the velocity would give 190 in place of 210 and end about 0.005 higher, far outside the
    // tolerance.
    EXPECT_NEAR(loop.dof_z(), 1.0 - 9.81 * h * h * n * (n + 1) / 2, 2e-5);
}

TEST(FrameLoop, LongFrameAdvancesAtMostAQuarterSecond) {
    HeadlessLoop loop(loaded(kFallingSphere), 1, 5s);
    loop.app.update();
    // 0.25 s / 5 ms = 50 steps, where the full 5 s would take 1000.
    EXPECT_EQ(loop.steps(), (std::vector<int64_t>{50}));
    EXPECT_EQ(loop.instance().pending, 0ns) << "the rest of the long frame is dropped, not owed";
}

TEST(FrameLoop, JointEditsOfOneFrameGiveOneForwardKinematicsPass) {
    HeadlessLoop loop(loaded(kFallingSphere));
    loop.with_editor(PlayState::Playing, true);  // no stepping: only the edits move the poses
    loop.app.update();
    // Writes z straight into the data of instance 0 and announces it with a message. The message
    // is what triggers the pass, as the unannounced write at the end shows.
    auto edit = [&](float z) {
        loop.sim().instances_mut()[0].data.query<velorin_core::data::DofKinematics&>().pos[2] = z;
        loop.app.world().resource_mut<velor_app::Messages<dazoduda::event::JointValuesChanged>>()->write({});
    };
    edit(0.5f);
    edit(0.25f);
    edit(0.125f);
    loop.app.update();
    // The three messages wait for one update, which sees the last value written. 0.125 is exact in
    // binary, so comparing with == holds.
    EXPECT_EQ(loop.link_z(), 0.125f);
    // A frame without an edit runs no pass: a changed position stays unseen.
    loop.sim().instances_mut()[0].data.query<velorin_core::data::DofKinematics&>().pos[2] = 2.0f;
    loop.app.update();
    EXPECT_EQ(loop.link_z(), 0.125f);
}

// A constraint plug-in that stops on a broken invariant while armed.
std::atomic<bool> explode{false};
class Explode final
    : public velorin_core::anyset::Component<Explode, velorin_core::pipeline::constraints::ConstraintPlugin> {
public:
    static constexpr std::string_view kTypePath = "dazoduda_test::Explode";
    // Active whatever the model, so the flag alone decides whether a step panics, even with
    // nothing for the sphere to touch.
    bool is_active(const velorin_core::model::Model&) const override { return true; }
    void build_constraint_island(velorin_core::pipeline::union_::UnionContext&) const override {}
    void build_constraints(velorin_core::pipeline::constraints::plugin::ConstraintBuildContext&) const override {
        // The flag is global because the plug-in set is given a temporary Explode, which leaves
        // the test no handle on the one in use.
        if (explode) velor_utils::fatal("exploded");
    }
};

TEST(FrameLoop, PanicsAreCaughtReportedOnceAndTheNextFrameTicksAgain) {
    auto model = loaded(kFallingSphere);
    model.get_mut<velorin_core::pipeline::constraints::ConstraintPluginSet>().add(Explode());
    HeadlessLoop loop(std::move(model));
    loop.with_editor(PlayState::Playing, false);
    Raised raised(loop.app.world());
    velor_log_test::LogCapture log{std::string(dazoduda::update::kLogTarget)};
    explode = true;
    loop.app.update();
    EXPECT_EQ(raised.names, (std::vector<std::string>{"PanicEvent"}));
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"panic on scene update"}));
    explode = false;
    // Read rather than taken as 0, so the check holds however far the panicking frame got. The 4
    // is two owed steps plus the frame's own two.
    const int64_t before = loop.steps()[0];
    loop.app.update();
    // The panicking frame's time is still owed, so this frame takes its steps too.
    EXPECT_EQ(loop.steps()[0], before + 4) << "the app goes on";
    // A single step that panics names the panic.
    explode = true;
    // The app is playing, so next_frame pauses it first, which puts PauseStateChanged(true) ahead
    // of StepNextFrame. The pause also keeps the update below from stepping.
    EditorApp::next_frame(loop.app.world());
    explode = false;
    loop.app.update();  // the queued PanicEvent goes out with the next commands
    EXPECT_EQ(log.messages().back(), "panic on single step: exploded");
    EXPECT_EQ(raised.names, (std::vector<std::string>{"PanicEvent", "PauseStateChanged(true)", "StepNextFrame",
                                                      "PanicEvent"}));
}

TEST(FrameLoop, AWorldThatFailsItsStepIsAPanicOncePerFailure) {
    HeadlessLoop loop(loaded(kFallingSphere));
    loop.with_editor(PlayState::Playing, false);
    Raised raised(loop.app.world());
    velor_log_test::LogCapture log{std::string(dazoduda::update::kLogTarget)};
    loop.app.update();
    // The explicit return type keeps this a reference; without it the lambda would return a copy
    // and the writes below would be lost.
    auto speeds = [&]() -> std::vector<float>& {
        return loop.sim().instances_mut()[0].data.get_mut<velorin_core::data::kinematics::DofKinematics>().vel;
    };
    speeds()[2] = std::numeric_limits<float>::quiet_NaN();
    loop.app.update();
    EXPECT_EQ(raised.names, (std::vector<std::string>{"PanicEvent"}));
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"world 0 failed its step: its velocity is not finite"}));
    loop.app.update();
    EXPECT_EQ(raised.names.size(), 1u) << "a world that stays failed is reported once";
    // Reset, it steps on; failing again is a new panic.
    loop.sim().reset_data();
    loop.app.update();
    EXPECT_EQ(raised.names.size(), 1u);
    speeds()[2] = std::numeric_limits<float>::infinity();
    loop.app.update();
    EXPECT_EQ(raised.names.size(), 2u);
}

TEST(FrameLoop, ARefusedStepIsOneErrorLineAndNoPanic) {
    // A lidar spreading its scan over steps refuses every step once the time step changed.
    constexpr std::string_view kMjcf = R"(<mujoco><option timestep="0.005"/><worldbody>
        <site name="eye" pos="0 0 2"/><body><freejoint/><geom type="sphere" size="0.1"/></body>
        </worldbody></mujoco>)";
    // Built through the loaders instead of loaded(), as the lidar has to join the scene
    // description before that becomes a model.
    auto world = velorin::loader::KvrLoaderFromBuf{std::nullopt, std::vector<uint8_t>(kMjcf.begin(), kMjcf.end()),
                                                   velorin::loader::ModelFormat::Mjcf}
                     .try_load();
    ASSERT_TRUE(world);
    korvane_scene_descriptor::sensor::LidarSensor lidar;
    lidar.name = "eye";
    lidar.site = "eye";
    lidar.cutoff = 10.0f;
    lidar.pattern = korvane_scene_descriptor::sensor::lidar_pattern::Explicit{{{0, 0}}};
    // At 10 Hz a scan period is 0.1 s: 20 steps of 5 ms, but 25 of the 4 ms set on the finished
    // model below.
    lidar.hz = 10.0f;
    world->sensors.lidar.push_back(lidar);
    auto model = velorin::loader::SceneLoaderFromKvr{std::move(*world)}.try_load();
    ASSERT_TRUE(model);
    model->get_mut<velorin_core::model::Options>().timestep = 0.004f;
    HeadlessLoop loop(std::move(*model));
    Raised raised(loop.app.world());
    velor_log_test::LogCapture log{std::string(dazoduda::update::kLogTarget)};
    loop.app.update();
    ASSERT_EQ(log.messages().size(), 1u);
    // rfind with position 0 can match only at the start, so this is a prefix test; the reason
    // after the last colon is left open.
    EXPECT_EQ(log.messages()[0].rfind("world 0 refused a step after 0 steps: ", 0), 0u) << log.messages()[0];
    EXPECT_TRUE(raised.names.empty());
    loop.app.update();
    EXPECT_EQ(log.messages().size(), 2u) << "the next frame ticks again";
}

TEST(FrameLoop, SchedulesSitRightAfterTheFrameUpdate) {
    HeadlessLoop loop(loaded(kFallingSphere));
    const auto& order = loop.app.main().frame_order();
    const auto at = std::find(order.begin(), order.end(), "Update");
    ASSERT_NE(at, order.end());
    // The distance counts "Update" itself and three more entries, so at[3] is still inside the
    // list.
    ASSERT_GE(order.end() - at, 4);
    EXPECT_EQ(at[1], "MultibodyUpdate");
    EXPECT_EQ(at[2], "PostMultibodyUpdate");
    EXPECT_EQ(at[3], "PostUpdate");
}

}  // namespace
