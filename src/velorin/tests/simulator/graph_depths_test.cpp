// The step and forward-kinematics graphs with every plug-in stage: the
// driver's own stages, the sensor stages, stand-ins for those of the
// collision library, and the graphs a compiled model actually carries.
#include <gtest/gtest.h>

#include "framework/depth_table.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "framework/stand_in_stages.hpp"
#include "support/scene.hpp"
#include "velorin/plugins/camera.hpp"
#include "velorin/plugins/gravcomp.hpp"
#include "velorin_core/pipeline/clear/clear_accumulated_force.hpp"
#include "velorin_core/pipeline/constraints/build_constraints.hpp"
#include "velorin_core/pipeline/constraints/solve_constraints.hpp"
#include "velorin_core/pipeline/core_stages.hpp"
#include "velorin_core/pipeline/explicit_force/build_explicit_force.hpp"
#include "velorin_core/pipeline/forward/compute_dof_world_axes.hpp"
#include "velorin_core/pipeline/forward/forward_kinematic.hpp"
#include "velorin_core/pipeline/implicit_damping_force/build_implicit_damping_force.hpp"
#include "velorin_core/pipeline/inertia_force/compute_inertia_matrix_bias_force.hpp"
#include "velorin_core/pipeline/union/union_stage.hpp"
#include "velorin_hl/pipeline/pipelines.hpp"
#include "velorin_sensors/low/stage/dynamics.hpp"
#include "velorin_sensors/low/stage/kinematics.hpp"
#include "velorin_sensors/low/stage/raycast.hpp"

namespace {

using velorin::plugins::camera::UpdateCamerasStage;
using velorin::plugins::gravcomp::ComputeGravityCompensation;
using velorin_core::pipeline::add_core_step_stages;
using velorin_core::pipeline::StageGraph;
using namespace velorin_core::pipeline::forward;
using velorin_core::pipeline::clear::ClearAccumulatedForce;
using velorin_core::pipeline::constraints::BuildConstraints;
using velorin_core::pipeline::constraints::SolveConstraints;
using velorin_core::pipeline::explicit_force::BuildExplicitForce;
using velorin_core::pipeline::implicit_damping_force::BuildImplicitDampingForce;
using velorin_sensors::low::stage::dynamics::UpdateDynamicsSensorStage;
using velorin_sensors::low::stage::kinematics::UpdateKinematicsSensorStage;
using velorin_sensors::low::stage::raycast::UpdateRaycastSensorStage;
using velorin_core::pipeline::inertia_force::ComputeInertiaMatrixBiasForce;
using velorin_core::pipeline::union_::UnionStage;
using namespace stand_in;

using Table = velorin_test::DepthTable;
using velorin_test::depth_table;

// The stages and extra dependencies that the compile plug-ins of the
// collision, component and driver libraries add to the step graph.
void add_every_plugin_stage(StageGraph& graph) {
    // The first template argument of add is the stage and the rest are the stages it waits for;
    // add_dep adds such an edge between two stages. Several stages named here, such as
    // BuildExplicitForce, are not added by this function: they come from the core set the caller
    // puts in first.
    graph.add<ComputeGravityCompensation, ForwardKinematic>();
    graph.add_dep<ComputeInertiaMatrixBiasForce, ComputeGravityCompensation>();
    graph.add<UpdateCamerasStage, ForwardKinematic>();
    // Hangs off kinematics at depth 2, so the collision stage lands at 3 and BuildExplicitForce,
    // which waits for that, at 4.
    graph.add<BroadPhase, ForwardKinematic>();
    graph.add<BroadPhaseReportStage, BroadPhase>();
    graph.add<CollisionStage, BroadPhase>();
    graph.add_dep<BuildExplicitForce, CollisionStage>();
    graph.add_dep<UnionStage, CollisionStage>();
    // Waits for the solver: with SolveConstraints at depth 8 the contact forces land at 9 and
    // their report at 10.
    graph.add<ComputeContactForces, SolveConstraints>();
    graph.add<ContactReportStage, ComputeContactForces>();
    // Goes between collision (3) and UnionStage (5), at depth 4. The direct edge from
    // CollisionStage to UnionStage no longer sets the depth once this stage is present, but it
    // still orders the two in a graph that lacks it.
    graph.add<ComputeSurfaceVels, CollisionStage>();
    graph.add_dep<UnionStage, ComputeSurfaceVels>();
    graph.add_dep<BuildConstraints, ComputeSurfaceVels>();
    // Runs at depth 2. Its three dependants already sit at 4, 6 and 7 through longer paths, so
    // these edges fix the order without moving a depth in the full table.
    graph.add<UpdateTendonKinematics, ForwardKinematic>();
    graph.add_dep<BuildExplicitForce, UpdateTendonKinematics>();
    graph.add_dep<BuildImplicitDampingForce, UpdateTendonKinematics>();
    graph.add_dep<BuildConstraints, UpdateTendonKinematics>();
    // Has no predecessor, so it shares depth 1 with ForwardKinematic; the next edge makes it
    // finish before the explicit forces are built.
    graph.add<UpdateActivationEarly>();
    graph.add_dep<BuildExplicitForce, UpdateActivationEarly>();
    // Ordered after BuildConstraints and not against the solver: both land at depth 8 and neither
    // waits for the other.
    graph.add<UpdateActivation, BuildConstraints>();
    graph.add<UpdateKinematicsSensorStage, ForwardKinematic>();
    // With two predecessors the deeper one counts: both are at 2 here, which gives 3. For the
    // dynamics sensors below they are at 9 and 2, which gives 10.
    graph.add<UpdateRaycastSensorStage, UpdateKinematicsSensorStage, BroadPhase>();
    graph.add<UpdateDynamicsSensorStage, ComputeContactForces, UpdateKinematicsSensorStage>();
}

// A stage's depth is one more than that of its deepest predecessor. The chain that sets the length
// here is ForwardKinematic 1, BroadPhase 2, CollisionStage 3, ComputeSurfaceVels 4, UnionStage 5,
// BuildImplicitDampingForce 6, BuildConstraints 7, SolveConstraints 8, ComputeContactForces 9 and
// the two stages behind it at 10. An edge added to or dropped from that chain shifts everything
// after it.
TEST(ComputeGraphDepths, StepGraphWithEveryStage) {
    StageGraph graph;
    add_core_step_stages(graph);
    add_every_plugin_stage(graph);
    // Depths are read from the compiled graph, so this has to follow the last add or add_dep.
    graph.compile();
    EXPECT_EQ(depth_table(graph),
              (Table{{1, {"ForwardKinematic", "UpdateActivationEarly"}},
                     {2,
                      {"BroadPhase", "ComputeDofWorldAxes", "ComputeGravityCompensation", "UpdateCamerasStage",
                       "UpdateKinematicsSensorStage", "UpdateTendonKinematics"}},
                     {3,
                      {"BroadPhaseReportStage", "CollisionStage", "ComputeInertiaMatrixBiasForce",
                       "UpdateRaycastSensorStage"}},
                     {4, {"BuildExplicitForce", "ComputeSurfaceVels"}},
                     {5, {"UnionStage"}},
                     {6, {"BuildImplicitDampingForce"}},
                     {7, {"BuildConstraints"}},
                     {8, {"SolveConstraints", "UpdateActivation"}},
                     {9, {"ClearAccumulatedForce", "ComputeContactForces"}},
                     {10, {"ContactReportStage", "UpdateDynamicsSensorStage"}}}));
}

// Builds the same graph with and without one extra edge, to show that the edge moves the
// kinematics sensors from depth 2 to depth 4 and leaves the other stages where they were.
TEST(ComputeGraphDepths, ForwardKinematicsGraphWithEveryStage) {
    for (const bool sensors_wait_for_collision : {true, false}) {
        StageGraph graph;
        graph.add<ForwardKinematic>();
        graph.add<ComputeDofWorldAxes, ForwardKinematic>();
        graph.add<BroadPhase, ForwardKinematic>();
        graph.add<BroadPhaseReportStage, BroadPhase>();
        graph.add<CollisionStage, BroadPhase>();
        graph.add<UpdateCamerasStage, ForwardKinematic>();
        graph.add<UpdateKinematicsSensorStage, ForwardKinematic>();
        // Comes on top of the ForwardKinematic edge given above; the longer path wins, so
        // CollisionStage at 3 puts the sensors at 4.
        if (sensors_wait_for_collision) graph.add_dep<UpdateKinematicsSensorStage, CollisionStage>();
        graph.compile();
        Table expected{{1, {"ForwardKinematic"}},
                       {2, {"BroadPhase", "ComputeDofWorldAxes", "UpdateCamerasStage"}},
                       {3, {"BroadPhaseReportStage", "CollisionStage"}}};
        if (sensors_wait_for_collision) {
            // Indexing creates the fourth depth, which the table lacks when the sensors do not
            // wait.
            expected[4] = {"UpdateKinematicsSensorStage"};
        } else {
            // Appending after UpdateCamerasStage keeps the list in name order, like the other
            // expected lists; the comparison depends on that order.
            expected[2].push_back("UpdateKinematicsSensorStage");
        }
        EXPECT_EQ(depth_table(graph), expected);
    }
}

// The edge is added to a graph that has already been compiled. The graph must report itself stale,
// and a second compile must bring the new edge into the depths.
TEST(ComputeGraphDepths, AddDepMovesTheMassMatrixAfterGravityCompensation) {
    StageGraph graph;
    add_core_step_stages(graph);
    graph.add<ComputeGravityCompensation, ForwardKinematic>();
    graph.compile();
    graph.add_dep<ComputeInertiaMatrixBiasForce, ComputeGravityCompensation>();
    EXPECT_TRUE(graph.need_recompile());
    graph.compile();
    // Without collision stages UnionStage rises to depth 3, so the chain behind it ends at 7 and
    // not at 9 as in the full graph.
    EXPECT_EQ(depth_table(graph), (Table{{1, {"ForwardKinematic"}},
                                         {2, {"ComputeDofWorldAxes", "ComputeGravityCompensation"}},
                                         {3, {"ComputeInertiaMatrixBiasForce", "UnionStage"}},
                                         {4, {"BuildExplicitForce", "BuildImplicitDampingForce"}},
                                         {5, {"BuildConstraints"}},
                                         {6, {"SolveConstraints"}},
                                         {7, {"ClearAccumulatedForce"}}}));
}

// A compiled model with compensated links and a tracking camera carries the
// driver's two stages where the full table puts them, beside the collision
// stages every compiled model has.
TEST(ComputeGraphDepths, CompiledModelCarriesTheDriverStages) {
    auto world = velorin_test::world_of(R"(<mujoco><worldbody><body name="b" pos="0 0 1" gravcomp="1">
        <freejoint/><geom type="sphere" size="0.1" mass="1"/></body></worldbody></mujoco>)");
    korvane_scene_descriptor::visuals::Camera camera;
    camera.position_track = korvane_scene_descriptor::visuals::PositionTrack::FixedLocal;
    // The camera goes into the parsed description before model_of compiles it, because the
    // compiled model's graphs are what the test reads.
    world.hierarchy.bodies[0].link.cameras.push_back(camera);
    const auto model = velorin_test::model_of(world);
    const auto& pipelines = model.get<velorin_hl::pipeline::Pipelines>();
    // The pipelines come out of the model ready to read, with no compile call here. This scene
    // brings no ComputeSurfaceVels, so UnionStage follows CollisionStage directly at 4 instead of
    // 5, and the stages behind it each come one depth earlier: BuildConstraints at 6,
    // SolveConstraints at 7, ContactReportStage at 9.
    EXPECT_EQ(depth_table(pipelines.step),
              (Table{{1, {"ForwardKinematic"}},
                     {2, {"BroadPhase", "ComputeDofWorldAxes", "ComputeGravityCompensation", "UpdateCamerasStage"}},
                     {3, {"BroadPhaseReportStage", "CollisionStage", "ComputeInertiaMatrixBiasForce"}},
                     {4, {"BuildExplicitForce", "UnionStage"}},
                     {5, {"BuildImplicitDampingForce"}},
                     {6, {"BuildConstraints"}},
                     {7, {"SolveConstraints"}},
                     {8, {"ClearAccumulatedForce", "ComputeContactForces"}},
                     {9, {"ContactReportStage"}}}));
    // This graph has no solver or force-building stages. KeepSteppedForces waits for nothing and
    // so sits at depth 1, while ForwardContactReport comes after the collision depth.
    EXPECT_EQ(depth_table(pipelines.forward_kinematic),
              (Table{{1, {"ForwardKinematic", "KeepSteppedForces"}},
                     {2, {"BroadPhase", "ComputeDofWorldAxes", "UpdateCamerasStage"}},
                     {3, {"BroadPhaseReportStage", "CollisionStage"}},
                     {4, {"ForwardContactReport"}}}));
}

}  // namespace
