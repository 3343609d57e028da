// The simulated side of a spawn from a model, keyframes and the reset of
// every world.

#include <gtest/gtest.h>

#include <string>

#include "dazoduda/command.hpp"
#include "dazoduda/event.hpp"
#include "dazoduda/gizmos.hpp"
#include "dazoduda/keyframe.hpp"
#include "dazoduda/render.hpp"
#include "dazoduda/ui/scenes.hpp"
#include "dazoduda/ui/selection_info.hpp"
#include "render_toolkit/render_utils/bake.hpp"
#include "support.hpp"
#include "support/log_capture.hpp"
#include "render_toolkit/batch_render/event.hpp"
#include "render_toolkit/batch_render/types.hpp"
#include "velorin/compile/components.hpp"
#include "velorin_broadphase/impls/model.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/pipeline/constraints/report_model.hpp"

namespace {

using dazoduda::command::SceneInstanceEntity;
using dazoduda::command::SyncSceneVisualFromPhysics;
using dazoduda::io::SceneLoadingSettings;

// Builds a model with the given number of fixed cameras, named c0, c1 and so on, and one free
// ball. Spawned into several worlds, it yields cameras times worlds scene cameras in total.
std::string cameras_scene(int cameras) {
    std::string out = R"(<mujoco><worldbody>)";
    for (int c = 0; c < cameras; ++c) out += "<camera name=\"c" + std::to_string(c) + "\" pos=\"0 0 2\"/>";
    return out + R"(<body name="ball" pos="0 0 1"><freejoint/><geom type="sphere" size="0.1"/></body>
        </worldbody></mujoco>)";
}

// One hinge means one qpos value per keyframe, so a single float tells which keyframe was loaded.
// The middle one has no name, which the name list has to cope with.
constexpr std::string_view kKeyframes = R"(<mujoco><worldbody>
    <body name="arm"><joint name="hinge" type="hinge"/><geom type="capsule" size="0.05" fromto="0 0 0 1 0 0"/></body>
    </worldbody><keyframe><key name="home" qpos="0.5"/><key qpos="1.0" time="2"/><key name="last" qpos="1.5"/>
    </keyframe></mujoco>)";

// Settings for n worlds that differ from the defaults only in their number, so each world is
// simulated unless a test changes it.
SceneLoadingSettings worlds(size_t n) {
    SceneLoadingSettings settings;
    settings.instances.resize(n);
    return settings;
}

TEST(SceneSpawn, DefaultSettingsGiveOneSimulatedWorld) {
    dazoduda_test::HeadlessLoop loop(dazoduda_test::loaded(dazoduda_test::kFallingSphere));
    // The capture starts after the loop has spawned its own scene, so the single expected message
    // belongs to the spawn below.
    velor_log_test::LogCapture log{std::string(dazoduda::command::kLogTarget)};
    ASSERT_TRUE(dazoduda::command::spawn_scene_from_model(loop.app.world(),
                                                          dazoduda_test::loaded(dazoduda_test::kFallingSphere), {}));
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"WorldModel and 1 instances spawned"}));
    EXPECT_EQ(loop.sim().instances().size(), 1u);
    const auto scenes = loop.app.world().with<SceneInstanceEntity>();
    ASSERT_EQ(scenes.size(), 1u) << "the second spawn replaced the first";
    // Empty settings still mean one world, and it stands at the origin.
    EXPECT_EQ(loop.app.world().get<SceneInstanceEntity>(scenes[0])->settings.offset, (std::array<float, 3>{0, 0, 0}));
}

TEST(SceneSpawn, EverySpawnListsItsWorldsAndStartsAtTheSystemCamera) {
    dazoduda_test::HeadlessLoop loop(dazoduda_test::loaded(dazoduda_test::kFallingSphere), 2);
    auto* render_world = loop.app.world().resource_mut<dazoduda::render::RenderWorld>();
    // Points the main camera into the scene that is about to be replaced; the spawn has to reset
    // it, as the index would otherwise refer to a world that is gone.
    render_world->main_camera = dazoduda::render::SceneCameraIndex{1, 0};
    ASSERT_TRUE(dazoduda::command::spawn_scene_from_model(loop.app.world(),
                                                          dazoduda_test::loaded(dazoduda_test::kFallingSphere), worlds(3)));
    // Fetched again because a pointer taken before the spawn need not survive it.
    render_world = loop.app.world().resource_mut<dazoduda::render::RenderWorld>();
    EXPECT_EQ(render_world->main_camera, dazoduda::render::MainCameraIndex{dazoduda::render::SystemCameraIndex{}});
    ASSERT_EQ(render_world->scenes.size(), 3u);
    for (uint64_t w = 0; w < 3; ++w) {
        // The scenes are listed in world order: position w in the list is world w. Camera indices
        // and other lookups by position depend on that.
        EXPECT_EQ(loop.app.world().get<SceneInstanceEntity>(render_world->scenes[w])->world, w);
    }
    // This counts entities in the whole app. Had the loop's own two worlds been left behind, there
    // would be 5.
    EXPECT_EQ(loop.app.world().with<SceneInstanceEntity>().size(), 3u) << "only the second spawn's worlds";
}

// Every spawn sets the batch world counts; a single world shuts batch
// rendering down once the spawn's commands apply, a multi-world spawn
// triggers nothing.
TEST(SceneSpawn, EverySpawnSetsTheBatchWorldCountsAndASingleWorldShutsBatchingDown) {
    using render_toolkit::batch_render::types::BatchWorldInfo;
    using render_toolkit::batch_render::event::ShutDownBatchRenderEvent;
    dazoduda_test::HeadlessLoop loop(dazoduda_test::loaded(dazoduda_test::kFallingSphere));
    velor_app::World& world = loop.app.world();
    // The test provides the resource itself, so the counts read below can only have been written
    // by the spawns.
    world.insert_resource(BatchWorldInfo{});
    int shut_downs = 0;
    world.add_observer<ShutDownBatchRenderEvent>(
        [&](velor_app::World&, const ShutDownBatchRenderEvent&, auto) { ++shut_downs; });
    // The single world stands between two larger spawns, so the last round shows that the counts
    // recover after a shutdown and that no second shutdown follows.
    for (const auto& [count, shut] : {std::pair{3u, false}, {1u, true}, {3u, false}}) {
        SCOPED_TRACE(count);
        // Reset per round, so that a shutdown is charged to the spawn that caused it.
        shut_downs = 0;
        ASSERT_TRUE(dazoduda::command::spawn_scene_from_model(
            world, dazoduda_test::loaded(dazoduda_test::kFallingSphere), worlds(count)));
        // The counts are already right when the spawn returns, whereas the shutdown event waits
        // for the next update.
        const auto& info = *world.resource<BatchWorldInfo>();
        EXPECT_EQ(info.expected_world_count, count);
        EXPECT_EQ(info.cameras_per_world, 0u);
        EXPECT_EQ(shut_downs, 0) << "queued, not triggered within the spawn";
        loop.app.update();
        EXPECT_EQ(shut_downs, shut ? 1 : 0);
    }
}

TEST(SceneSpawn, TheModelsGizmoColoursAndTheReportsForRayCastsAreTakenOn) {
    dazoduda_test::HeadlessLoop loop(dazoduda_test::loaded(R"(<mujoco><visual><rgba joint="1 0 0 1"/></visual>
        <worldbody><body><freejoint/><geom type="sphere" size="0.1"/></body></worldbody></mujoco>)"));
    const auto* gizmos = loop.app.world().resource<dazoduda::gizmos::GizmosSettings>();
    // The expected colours are read from the compiled model the simulator runs, not typed in, so
    // both sides come from the same source.
    const auto& visual = loop.sim().model()->get<velorin::compile::Visuals>().visual;
    EXPECT_EQ(gizmos->joint_color, visual.joint_color);
    EXPECT_EQ(gizmos->bounding_volume_color, visual.bv_color);
    EXPECT_EQ(gizmos->contact_color, visual.contact_force_color);
    // Both reports are switched on in the simulator's own copy of the model by the spawn; the MJCF
    // text above does not ask for them.
    EXPECT_TRUE(loop.sim().model()->get<velorin_core::pipeline::constraints::ConstraintsReportModel>().enabled);
    EXPECT_TRUE(loop.sim().model()->get<velorin_broadphase::impls::model::BroadPhaseModel>().report_flags.workspace);
}

// The spawn announces its worlds, then where the model's probes stand (every
// one, a probe whose texture is not loaded too), then the render assets' labels.
TEST(SceneSpawn, TheProbePlacementsComeBetweenTheSpawnedWorldsAndTheAssetLabels) {
    dazoduda_test::HeadlessLoop loop(dazoduda_test::loaded(dazoduda_test::kFallingSphere));
    velor_app::World& world = loop.app.world();
    using render_toolkit::render_utils::bake::ProbePlacement;
    using render_toolkit::Vec3;
    // One list shared by all three observers records the order between the events. The observers
    // are added after the loop's own spawn, so only the spawns below are recorded.
    std::vector<std::string> order;
    std::vector<ProbePlacement> placements;
    world.add_observer<dazoduda::event::SceneSpawnedEvent>(
        [&](velor_app::World&, const auto&, auto) { order.push_back("worlds"); });
    world.add_observer<render_toolkit::render_utils::bake::SaveProbeInfoEvent>([&](velor_app::World&, const auto& e, auto) {
        order.push_back("probes");
        // Overwritten by each event, so it holds the placements of the latest spawn only.
        placements = e.probes;
    });
    world.add_observer<dazoduda::ui::selection_info::AssetsHandleKeyEvent>(
        [&](velor_app::World&, const auto&, auto) { order.push_back("labels"); });
    // The first probe names a texture that no asset here supplies, and the second gives no scale
    // and must come out as 1 1 1.
    constexpr std::string_view kProbes = R"(<mujoco><visual><probe texture="room" position="1 2 3" scale="2 4 6"/>
        <probe position="-1 0 0.5"/></visual><worldbody><body name="ball" pos="0 0 1"><freejoint/>
        <geom type="sphere" size="0.1"/></body></worldbody></mujoco>)";
    ASSERT_TRUE(dazoduda::command::spawn_scene_from_model(world, dazoduda_test::loaded(kProbes), worlds(2)));
    EXPECT_EQ(order, (std::vector<std::string>{"worlds", "probes", "labels"}));
    // Two worlds are spawned but each probe appears once: placements belong to the model, not to
    // its worlds.
    EXPECT_EQ(placements, (std::vector<ProbePlacement>{{Vec3{{1, 2, 3}}, Vec3{{2, 4, 6}}},
                                                       {Vec3{{-1, 0, 0.5f}}, Vec3{{1, 1, 1}}}}));
    // A model without probes says so with an empty list.
    order.clear();
    // The event has to be sent for a model without probes too. If it were left out, the two
    // placements from the previous spawn would still be in the vector.
    ASSERT_TRUE(dazoduda::command::spawn_scene_from_model(world, dazoduda_test::loaded(dazoduda_test::kFallingSphere), {}));
    EXPECT_EQ(order, (std::vector<std::string>{"worlds", "probes", "labels"}));
    EXPECT_TRUE(placements.empty());
}

TEST(SceneSpawn, OnlySimulatedWorldsGetAnInstanceAndTheirSyncIndex) {
    dazoduda_test::HeadlessLoop loop(dazoduda_test::loaded(dazoduda_test::kFallingSphere));
    SceneLoadingSettings settings = worlds(3);
    // World 0 is only drawn. Worlds 1 and 2 then get instances 0 and 1, so world and instance
    // numbers differ by one, which a test with all worlds simulated could not show.
    settings.instances[0].simulate = false;
    ASSERT_TRUE(dazoduda::command::spawn_scene_from_model(loop.app.world(),
                                                          dazoduda_test::loaded(dazoduda_test::kFallingSphere), settings));
    EXPECT_EQ(loop.sim().instances().size(), 2u);
    // Filled by world number, so the comparison does not depend on the order in which entities are
    // visited.
    std::vector<std::optional<uint64_t>> sync(3);
    for (const velor_app::Entity e : loop.app.world().with<SceneInstanceEntity>()) {
        const auto* s = loop.app.world().get<SyncSceneVisualFromPhysics>(e);
        // A world without the component stays empty, which keeps "not simulated" apart from
        // "follows instance 0".
        sync[loop.app.world().get<SceneInstanceEntity>(e)->world] = s ? std::optional(s->instance) : std::nullopt;
    }
    EXPECT_EQ(sync, (std::vector<std::optional<uint64_t>>{std::nullopt, 0, 1}))
        << "visuals follow the instance index, not the world index";
}

TEST(SceneSpawn, ANewInstanceTakesTheEditorsPausedFlag) {
    dazoduda_test::HeadlessLoop loop(dazoduda_test::loaded(dazoduda_test::kFallingSphere));
    // The editor state is set before the spawn, and its flag counts even though the play state is
    // Playing.
    loop.with_editor(korvane_editor::PlayState::Playing, true);
    ASSERT_TRUE(dazoduda::command::spawn_scene_from_model(loop.app.world(),
                                                          dazoduda_test::loaded(dazoduda_test::kFallingSphere), worlds(2)));
    EXPECT_TRUE(loop.sim().instances()[0].paused);
    EXPECT_TRUE(loop.sim().instances()[1].paused);
}

TEST(SceneSpawn, MoreThan31SceneCamerasAreReported) {
    struct Case {
        int cameras;
        size_t worlds;
        bool reported;
    };
    // The two cases sit on either side of the limit: 4 x 8 = 32 cameras are reported, 1 x 31 = 31
    // are not.
    for (const Case c : {Case{4, 8, true}, Case{1, 31, false}}) {
        SCOPED_TRACE(c.cameras * c.worlds);
        dazoduda_test::HeadlessLoop loop(dazoduda_test::loaded(dazoduda_test::kFallingSphere));
        velor_log_test::LogCapture log{std::string(dazoduda::command::kLogTarget)};
        ASSERT_TRUE(dazoduda::command::spawn_scene_from_model(loop.app.world(), dazoduda_test::loaded(cameras_scene(c.cameras)),
                                                              worlds(c.worlds)));
        const auto messages = log.messages();
        // The text has to match exactly and occur once, so a message per world or per camera would
        // fail the case with 32.
        const bool reported = std::count(messages.begin(), messages.end(),
                                         "Scene camera count(32) exceeds the defined limit of 31. Disable "
                                         "[visilibity_range] component.") == 1;
        EXPECT_EQ(reported, c.reported);
    }
}

// Two simulated worlds of the keyframe model, so a test can tell a change to one world from a
// change to both.
struct KeyframeApp {
    dazoduda_test::HeadlessLoop loop{dazoduda_test::loaded(kKeyframes), 2};
    velor_app::World& world() { return loop.app.world(); }
    // The position of the model's only joint in world w, read straight from the simulator's data.
    float hinge(size_t w) { return loop.instance(w).data.get<velorin_core::data::kinematics::DofKinematics>().pos[0]; }
};

TEST(SceneSpawn, KeyframeNamesListAnUnnamedOneByItsIndex) {
    KeyframeApp t;
    // Leaves behind a list and a selection from another model. Both must be replaced, since a
    // selection of 2 kept from before would point at an entry the user did not choose.
    t.world().insert_resource(dazoduda::ui::scenes::KeyframeConfig{{"old"}, 2});
    ASSERT_TRUE(dazoduda::command::spawn_scene_from_model(t.world(), dazoduda_test::loaded(kKeyframes), worlds(1)));
    const auto* config = t.world().resource<dazoduda::ui::scenes::KeyframeConfig>();
    // The unnamed keyframe gets its position in the whole list, counted from 0, so the second of
    // three is called "1".
    EXPECT_EQ(config->keyframe_names, (std::vector<std::string>{"home", "1", "last"}));
    EXPECT_EQ(config->selected, 0u);
}

TEST(Keyframes, TheEventLoadsTheKeyframeIntoEveryWorldOrLogsABadIndex) {
    KeyframeApp t;
    velor_log_test::LogCapture log{std::string(dazoduda::keyframe::kLogTarget)};
    // Index 2 is the last keyframe, with qpos 1.5, while 3 below is the first index past the end.
    t.world().trigger(dazoduda::ui::scenes::LoadKeyframeEvent{2});
    t.world().apply_deferred();
    EXPECT_FLOAT_EQ(t.hinge(0), 1.5f);
    EXPECT_FLOAT_EQ(t.hinge(1), 1.5f);
    t.world().trigger(dazoduda::ui::scenes::LoadKeyframeEvent{3});
    t.world().apply_deferred();
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"Invalid keyframe index: 3, total: 3"}));
    // A bad index leaves the earlier pose in place and does not reset the world.
    EXPECT_FLOAT_EQ(t.hinge(0), 1.5f);
}

TEST(Keyframes, OneWorldTakesTheKeyframeAndItsTimeBadTargetsChangeNothing) {
    KeyframeApp t;
    velor_log_test::LogCapture log{std::string(dazoduda::keyframe::kLogTarget)};
    korvane_scene_descriptor::keyframe::Keyframe key;
    key.dof_pos = {0.25f};
    key.time = 2.0f;
    // Only instance 1 is named, so world 0 must stay at its initial position.
    dazoduda::keyframe::apply(t.world(), {key, 1, true});
    EXPECT_FLOAT_EQ(t.hinge(0), 0.0f);
    EXPECT_FLOAT_EQ(t.hinge(1), 0.25f);
    EXPECT_EQ(t.loop.instance(1).sim_time, std::chrono::seconds(2));
    // A new position is set, so that a rejected call which still wrote its pose would show up as
    // 0.75.
    key.dof_pos = {0.75f};
    // With two instances the valid indices are 0 and 1, so 2 is the first bad one.
    dazoduda::keyframe::apply(t.world(), {key, 2, true});
    // A negative, NaN or infinite time rejects the whole keyframe. The check has to come before
    // the position is written, or the hinge would move while the clock stayed.
    for (const float time : {-1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        key.time = time;
        dazoduda::keyframe::apply(t.world(), {key, 1, true});
    }
    EXPECT_FLOAT_EQ(t.hinge(1), 0.25f) << "nothing changed";
    EXPECT_EQ(t.loop.instance(1).sim_time, std::chrono::seconds(2));
    // One message for the bad instance and one for each of the three bad times.
    EXPECT_EQ(log.messages().size(), 4u);
    EXPECT_EQ(log.messages()[0], "LoadKeyframeCmd names instance 2, the simulator has 2");
}

TEST(Keyframes, ResetAllScenesLogsAndResetsEveryWorld) {
    KeyframeApp t;
    // No instance is named here, and the keyframe reaches world 1 all the same.
    dazoduda::keyframe::apply(t.world(), {korvane_scene_descriptor::keyframe::Keyframe{{}, {}, {0.5f}, {}, {}}, {}, true});
    // The reset needs something to undo; at position 0 the checks below would pass without it.
    ASSERT_FLOAT_EQ(t.hinge(1), 0.5f);
    velor_log_test::LogCapture log{std::string(dazoduda::keyframe::kLogTarget)};
    ASSERT_TRUE(dazoduda::keyframe::reset_all_scenes(t.world()));
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"Resetting all scenes"}));
    EXPECT_FLOAT_EQ(t.hinge(0), 0.0f);
    EXPECT_FLOAT_EQ(t.hinge(1), 0.0f);
    // With no simulator there is nothing to reset, and the call reports that by returning false.
    t.world().remove_resource<velorin::simulator::Velorin>();
    EXPECT_FALSE(dazoduda::keyframe::reset_all_scenes(t.world()));
}

}  // namespace
