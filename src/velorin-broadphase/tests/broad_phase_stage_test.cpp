// The broad-phase stage over a compiled broad-phase model: bounds with
// margins, planes, inactive colliders and ignored pairs, and its report.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <vector>

#include "velorin_broadphase/impls/model.hpp"
#include "velorin_broadphase/impls/plugin.hpp"
#include "velorin_core/data/collider_overrides.hpp"
#include "velorin_core/model/hfield.hpp"
#include "velorin_core/model/options.hpp"
#include "velorin_core/pipeline/forward/forward_kinematic.hpp"
#include "velorin_fixtures/physics_worlds.hpp"
#include "velorin_fixtures/stepping.hpp"

namespace velorin_test {
namespace {

using velorin_broadphase::ColliderPair;
using velorin_broadphase::impls::model::BroadPhaseModel;
using velorin_broadphase::impls::model::LocalBoundKind;
using velorin_broadphase::impls::plugin::BroadPhase;
using velorin_broadphase::impls::plugin::BroadPhaseReport;
using velorin_broadphase::impls::plugin::BroadPhaseReportStage;
using velorin_broadphase::impls::plugin::BroadPhaseWorkspace;
using velorin_core::model::Collider;
using velorin_core::model::collider::ColliderOwner;
namespace shape = velorin_core::model::collider::shape;

// Collider 0 the plane z = 0; then spheres of radius 0.1 on free bodies at `at`.
struct Scene {
    std::vector<Vec3> at;
    float margin = 0.0f;
    std::optional<float> margin_override;
    std::vector<size_t> disabled;
    std::vector<ColliderPair> ignored;
    std::vector<Vec3> root_cubes_at;  // cubes of half size 0.1 on the world link, the last colliders
    velorin_broadphase::impls::model::BroadPhaseAlgorithm algorithm =
        velorin_broadphase::impls::model::BroadPhaseAlgorithm::LinkTree;
};

World world_of(const Scene& s) {
    LowPhySceneBuilder b(2);
    const uint64_t m = b.push_material({});
    Collider plane;
    plane.shape = shape::InfinitePlane{};
    plane.material = m;
    plane.margin = s.margin;
    b.push_collider(plane);
    for (size_t i = 0; i < s.at.size(); ++i) {
        const Vec3& p = s.at[i];
        const uint64_t t = b.add_link(link(0, JointType::T3, pose(p), std::nullopt));
        const uint64_t r = b.add_link(link(t, JointType::R3, pose(v3(0, 0, 0)), body(1, v3(0, 0, 0), v3(1, 1, 1))));
        Collider sphere;
        sphere.owner = ColliderOwner::link(r);
        sphere.shape = shape::Sphere{0.1f};
        sphere.material = m;
        sphere.margin = s.margin;
        sphere.enabled = std::find(s.disabled.begin(), s.disabled.end(), i + 1) == s.disabled.end();
        b.push_collider(sphere);
    }
    for (const Vec3& p : s.root_cubes_at) {
        Collider box;
        box.shape = shape::Cuboid{v3(0.1f, 0.1f, 0.1f)};
        box.translation = p;
        box.material = m;
        b.push_collider(box);
    }
    Model model = finish(std::move(b));
    model.add_module(velorin_core::model::hfield::HFieldAssets{});  // collider bounds look height fields up
    BroadPhaseModel broad = velorin_broadphase::impls::model::build_broad_phase_model(model, s.margin_override);
    for (const auto& [a, c] : s.ignored) broad.collision_ignores.insert(a, c);
    broad.algorithm = s.algorithm;
    model.add_module(std::move(broad));
    World world(std::move(model));
    world.run_stages<velorin_core::pipeline::forward::ForwardKinematic, BroadPhase>();
    return world;
}

std::vector<ColliderPair> pairs_of(const Scene& s) {
    World world = world_of(s);
    return world.data.get<BroadPhaseWorkspace>().pairs;
}

TEST(BroadPhaseStage, PairsByBoundsMarginsActivityAndIgnores) {
    const Vec3 low = v3(0, 0, 0.05f);   // into the plane
    const Vec3 high = v3(0, 0, 0.15f);  // 0.05 above it
    const Vec3 beside = v3(0.25f, 0, 0.05f);
    struct Case {
        const char* name;
        Scene scene;
        std::vector<ColliderPair> pairs;
    };
    const Case cases[] = {
        {"resting and hovering", {{low, high}}, {{0, 1}, {1, 2}}},
        {"hovering within the margins", {{high}, 0.03f}, {{0, 1}}},
        {"hovering beyond the margins", {{high}, 0.02f}, {}},
        {"the override replaces the margins", {{high}, 0.0f, 0.06f}, {{0, 1}}},
        {"apart by 0.05", {{low, beside}}, {{0, 1}, {0, 2}}},
        {"apart, within the override", {{low, beside}, 0.0f, 0.03f}, {{0, 1}, {0, 2}, {1, 2}}},
        {"a disabled collider", {{low, high}, 0.0f, std::nullopt, {1}}, {}},
        {"an ignored pair", {{low, high}, 0.0f, std::nullopt, {}, {{1, 0}}}, {{1, 2}}},
    };
    for (const Case& c : cases) EXPECT_EQ(pairs_of(c.scene), c.pairs) << c.name;
}

// Brute force hands every filtered pair on, near or far, and leaves the
// shapes to the narrow phase; the world's own colliders never meet.
TEST(BroadPhaseStage, BruteForcePairsEveryFilteredPairWithoutBoxes) {
    using velorin_broadphase::impls::model::BroadPhaseAlgorithm;
    const Vec3 low = v3(0, 0, 0.05f);
    const Vec3 far = v3(5, 0, 3);
    struct Case {
        const char* name;
        Scene scene;
        std::vector<ColliderPair> brute_force;
        std::vector<ColliderPair> link_tree;
    };
    const Case cases[] = {
        {"one resting, one far above", {{low, far}}, {{0, 1}, {0, 2}, {1, 2}}, {{0, 1}}},
        {"a disabled collider", {{low, far}, 0.0f, std::nullopt, {1}}, {{0, 2}}, {}},
        {"an ignored pair", {{low, far}, 0.0f, std::nullopt, {}, {{2, 1}}}, {{0, 1}, {0, 2}}, {{0, 1}}},
        {"the world's cubes", {{far}, 0.0f, std::nullopt, {}, {}, {v3(0, 0, 0.1f), v3(3, 3, 0.1f)}},
         {{0, 1}, {1, 2}, {1, 3}}, {}},
    };
    for (const Case& c : cases) {
        Scene scene = c.scene;
        EXPECT_EQ(pairs_of(scene), c.link_tree) << c.name;
        scene.algorithm = BroadPhaseAlgorithm::BruteForce;
        EXPECT_EQ(pairs_of(scene), c.brute_force) << c.name;
    }
}

TEST(BroadPhaseStage, CompiledBoundsAndPlanes) {
    World world = world_of({{v3(0, 0, 1)}, 0.01f, 0.05f, {}});
    const auto& broad = world.model.get<BroadPhaseModel>();
    EXPECT_EQ(broad.plane_colliders, (std::vector<uint32_t>{0}));
    EXPECT_EQ(broad.collider_local_bounds[0].kind, LocalBoundKind::Plane);
    EXPECT_FLOAT_EQ(broad.collider_local_bounds[0].margin, 0.05f);
    EXPECT_EQ(broad.collider_local_bounds[1].kind, LocalBoundKind::Aabb);
    EXPECT_FLOAT_EQ(broad.collider_local_bounds[1].box.max[2], 0.15f);
    ASSERT_TRUE(broad.node_local_bounds.back().has_value());  // the sphere's link
    EXPECT_FALSE(broad.node_local_bounds[0].has_value());     // the world holds only the plane
    const auto& workspace = world.data.get<BroadPhaseWorkspace>();
    ASSERT_EQ(workspace.planes.size(), 1u);
    EXPECT_EQ(workspace.planes[0].normal, v3(0, 0, 1));
    ASSERT_TRUE(workspace.world_boxes[1].has_value());
    EXPECT_FLOAT_EQ(workspace.world_boxes[1]->min[2], 0.85f);
}

// One collider makes no pair, but its pose still reaches the workspace.
TEST(BroadPhaseStage, ALoneColliderIsPosedAndPairsWithNothing) {
    World world = world_of({});
    const auto& workspace = world.data.get<BroadPhaseWorkspace>();
    EXPECT_TRUE(workspace.pairs.empty());
    ASSERT_EQ(workspace.planes.size(), 1u);
    EXPECT_EQ(workspace.planes[0].normal, v3(0, 0, 1));
    EXPECT_EQ(workspace.world_boxes.size(), 1u);
}

// With contacts off no stage takes a pair: the walk is skipped unless the report asks for
// pairs, and the bounds and nodes the ray casts walk are posed once a reader asks.
TEST(BroadPhaseStage, ContactsOffLookForPairsOnlyForTheReport) {
    World world = world_of({{v3(0, 0, 0.05f), v3(0, 0, 0.15f)}});
    const std::vector<ColliderPair> touching = {{0, 1}, {1, 2}};
    auto& options = world.model.get_mut<velorin_core::model::Options>();
    auto& flags = world.model.get_mut<BroadPhaseModel>().report_flags;
    struct Case {
        const char* name;
        bool contacts_off;
        bool constraints_off;
        bool report_pairs;
        bool pairs;
    };
    const Case cases[] = {
        {"contacts off", true, false, false, false},
        {"constraints off", false, true, false, false},
        {"contacts off, the report asks", true, false, true, true},
        {"contacts on again", false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        options.disable_contacts = c.contacts_off;
        options.disable_constraints = c.constraints_off;
        flags.pairs = c.report_pairs;
        world.run_stages<BroadPhase>();
        const auto& workspace = world.data.get<BroadPhaseWorkspace>();
        EXPECT_EQ(workspace.pairs, c.pairs ? touching : std::vector<ColliderPair>{});
        // Nothing asked for them: the bounds wait for their first reader in the step.
        EXPECT_EQ(workspace.bounds_pending, !c.pairs);
        if (!c.pairs) {
            EXPECT_TRUE(workspace.world_boxes.empty());
            velorin_broadphase::impls::plugin::pose_pending_bounds(world.model, world.data);
            EXPECT_FALSE(workspace.bounds_pending);
        }
        ASSERT_EQ(workspace.world_boxes.size(), 3u);
        ASSERT_TRUE(workspace.world_boxes[2].has_value());
        EXPECT_FLOAT_EQ(workspace.world_boxes[2]->min[2], 0.05f);
        EXPECT_EQ(workspace.structure, velorin_broadphase::impls::plugin::AccelerationStructureKind::Bvh);
        ASSERT_FALSE(workspace.nodes.empty());
        EXPECT_TRUE(workspace.nodes[0].subtree.has_value());
    }
}

TEST(BroadPhaseStage, TheGridPassLeavesNoPairsWhileContactsAreOff) {
    // Eleven spheres in a row: enough boxes for the grid pass.
    Scene scene;
    for (int i = 0; i < 11; ++i) scene.at.push_back(v3(0.15f * float(i), 0, 1));
    scene.algorithm = velorin_broadphase::impls::model::BroadPhaseAlgorithm::Grid;
    World world = world_of(scene);
    const std::vector<ColliderPair> row = world.data.get<BroadPhaseWorkspace>().pairs;
    ASSERT_FALSE(row.empty());
    auto& options = world.model.get_mut<velorin_core::model::Options>();
    auto& flags = world.model.get_mut<BroadPhaseModel>().report_flags;
    for (const bool report : {false, true}) {
        SCOPED_TRACE(report ? "the report asks" : "no report");
        options.disable_contacts = true;
        flags.pairs = report;
        world.run_stages<BroadPhase>();
        velorin_broadphase::impls::plugin::pose_pending_bounds(world.model, world.data);
        const auto& workspace = world.data.get<BroadPhaseWorkspace>();
        EXPECT_EQ(workspace.pairs, report ? row : std::vector<ColliderPair>{});
        // The cells are still laid for the ray casts.
        EXPECT_EQ(workspace.structure, velorin_broadphase::impls::plugin::AccelerationStructureKind::Grid);
    }
}

TEST(BroadPhaseStage, ReportCopiesWhatItsSwitchesAskFor) {
    World world = world_of({{v3(0, 0, 0.05f)}});
    world.run_stages<BroadPhaseReportStage>();
    EXPECT_FALSE(world.data.contains<BroadPhaseReport>());
    world.model.get_mut<BroadPhaseModel>().report_flags = {.workspace = true, .pairs = false};
    world.run_stages<BroadPhaseReportStage>();
    EXPECT_EQ(world.data.get<BroadPhaseReport>().world_boxes.size(), 2u);
    EXPECT_TRUE(world.data.get<BroadPhaseReport>().pairs.empty());
    world.model.get_mut<BroadPhaseModel>().report_flags = {.workspace = false, .pairs = true};
    world.run_stages<BroadPhaseReportStage>();
    EXPECT_TRUE(world.data.get<BroadPhaseReport>().world_boxes.empty());
    EXPECT_EQ(world.data.get<BroadPhaseReport>().pairs, (std::vector<ColliderPair>{{0, 1}}));
    // Both switches off again: the next run leaves no copy of an earlier step.
    world.model.get_mut<BroadPhaseModel>().report_flags = {};
    world.run_stages<BroadPhaseReportStage>();
    EXPECT_FALSE(world.data.contains<BroadPhaseReport>());
}

// The link-tree pass's nodes stay in the workspace after every step, for the
// ray casts; the root grid's description only while the pairs report is on.
TEST(BroadPhaseStage, TheLinkTreesNodesAreKeptAndTheRootGridWhileThePairsReportIsOn) {
    World world = world_of({.at = {v3(0, 0, 1)}, .root_cubes_at = {v3(-0.5f, 0, 0.15f), v3(0.5f, 0, 0.15f)}});
    EXPECT_EQ(world.data.get<BroadPhaseWorkspace>().nodes.size(), 3u);
    EXPECT_FALSE(world.data.get<BroadPhaseWorkspace>().grid.has_value());
    for (const bool report : {true, false}) {
        SCOPED_TRACE(report);
        world.model.get_mut<BroadPhaseModel>().report_flags.pairs = report;
        world.run_stages<BroadPhase>();
        const auto& workspace = world.data.get<BroadPhaseWorkspace>();
        EXPECT_EQ(workspace.structure, velorin_broadphase::impls::plugin::AccelerationStructureKind::Bvh);
        // The world link, the sphere's translation link and its rotation link.
        ASSERT_EQ(workspace.nodes.size(), 3u);
        ASSERT_TRUE(workspace.nodes[2].self.has_value());
        EXPECT_FLOAT_EQ(workspace.nodes[2].self->min[2], 0.9f) << "the sphere's own box";
        EXPECT_FALSE(workspace.nodes[1].self.has_value()) << "a link without colliders";
        ASSERT_TRUE(workspace.nodes[1].subtree.has_value());
        EXPECT_FLOAT_EQ(workspace.nodes[1].subtree->max[2], 1.1f) << "its subtree holds the sphere";
        ASSERT_TRUE(workspace.nodes[0].subtree.has_value());
        EXPECT_FLOAT_EQ(workspace.nodes[0].subtree->min[0], -0.6f) << "the world's subtree: the cubes and the sphere";
        EXPECT_FLOAT_EQ(workspace.nodes[0].subtree->max[2], 1.1f);
        ASSERT_EQ(workspace.grid.has_value(), report) << "the root grid over the two cubes";
        if (!report) continue;
        EXPECT_GT(workspace.grid->u_count, 0u);
        EXPECT_FLOAT_EQ(workspace.grid->origin[0], -0.6f);
    }
}

// A world's own collider records, applied in turn: its bounds, planes and
// root grid follow each new revision and are kept while the revision stays.
TEST(BroadPhaseStage, AWorldsOwnCollidersByRevision) {
    using velorin_core::data::ColliderAttrOverrides;
    using Records = std::vector<velorin_core::data::collider_overrides::ColliderAttrs>;
    // Colliders: 0 the plane, 1 a sphere 0.05 above it, 2 a sphere far above,
    // 3 and 4 root cubes to the left of sphere 1, whose box lies beyond the
    // compiled root grid: only the world's own grid finds cube 3 grown.
    World world =
        world_of({.at = {v3(0, 0, 0.15f), v3(2, 0, 0.5f)}, .root_cubes_at = {v3(-0.5f, 0, 0.15f), v3(-3, 0, 0.15f)}});
    struct Edit {
        const char* name;
        void (*edit)(Records&);
        bool new_revision;
        std::vector<ColliderPair> pairs;
    };
    const Edit edits[] = {
        {"sphere radius 0.2", [](Records& r) { r[1].shape = shape::Sphere{0.2f}; }, true, {{0, 1}}},
        {"radius back, same revision", [](Records& r) { r[1].shape = shape::Sphere{0.1f}; }, false, {{0, 1}}},
        {"root cube grown to reach sphere 1",
         [](Records& r) { r[3].shape = shape::Cuboid{v3(0.45f, 0.1f, 0.1f)}; },
         true,
         {{1, 3}}},
        {"plane raised by 0.1", [](Records& r) { r[0].translation = v3(0, 0, 0.1f); }, true, {{0, 1}, {1, 3}}},
        {"sphere 1 disabled", [](Records& r) { r[1].enabled = false; }, true, {}},
    };
    world.data.insert(ColliderAttrOverrides::from_scene(world.model.get<velorin_core::model::LowPhyScene>()));
    for (const Edit& e : edits) {
        auto& records = world.data.get_mut<ColliderAttrOverrides>();
        e.edit(records.colliders);
        if (e.new_revision) ++records.geom_override_version;
        world.run_stages<BroadPhase>();
        EXPECT_EQ(world.data.get<BroadPhaseWorkspace>().pairs, e.pairs) << e.name;
    }
    // Without its records the world is back on the compiled bounds.
    world.data.remove<ColliderAttrOverrides>();
    world.run_stages<BroadPhase>();
    EXPECT_EQ(world.data.get<BroadPhaseWorkspace>().pairs, std::vector<ColliderPair>{});
    EXPECT_FALSE(world.data.get<BroadPhaseWorkspace>().overrides.valid);
}

// The model's broad phase edited in place keeps its address but takes a new
// model id: the pairs kept for the old one are not used again.
TEST(BroadPhaseStage, KeptPairsAreDroppedWhenTheModelChangesInPlace) {
    World world = world_of(Scene{.at = {v3(0, 0, 0.05f), v3(0, 0, 0.15f)}});
    world.run_stages<velorin_core::pipeline::forward::ForwardKinematic, BroadPhase>();
    ASSERT_EQ(world.data.get<BroadPhaseWorkspace>().pairs, (std::vector<ColliderPair>{{0, 1}, {1, 2}}));
    const BroadPhaseModel* before = &world.model.get<BroadPhaseModel>();
    world.model.module_scope_mut<BroadPhaseModel>(
        [](BroadPhaseModel& broad, Model&) { broad.collision_ignores.insert(1, 2); });
    ASSERT_EQ(&world.model.get<BroadPhaseModel>(), before);
    world.run_stages<velorin_core::pipeline::forward::ForwardKinematic, BroadPhase>();
    EXPECT_EQ(world.data.get<BroadPhaseWorkspace>().pairs, (std::vector<ColliderPair>{{0, 1}}));
}

// Bodies that drift, meet, part and now and then jump, over a plane and two
// world cubes: each step's pairs are the link-tree walk's over the step's
// boxes, though the stage walks again only when a box leaves its grown one.
TEST(BroadPhaseStage, KeptPairsAreTheWalksPairsAsBodiesMove) {
    Scene scene{.root_cubes_at = {v3(0.2f, 0.2f, 0.1f), v3(-0.3f, 0.1f, 0.2f)}};
    std::mt19937 random(5);
    std::uniform_real_distribution<float> where(-0.5f, 0.5f);
    std::uniform_real_distribution<float> height(0.05f, 0.4f);
    std::uniform_real_distribution<float> drift(-0.01f, 0.01f);
    for (int k = 0; k < 16; ++k) scene.at.push_back(v3(where(random), where(random), height(random)));
    World world = world_of(scene);
    const auto& broad = world.model.get<BroadPhaseModel>();
    const auto& low = world.model.get<velorin_core::model::LowPhyScene>();
    velorin_broadphase::BvhScratch scratch;
    std::vector<ColliderPair> walked;
    size_t changes = 0;
    std::vector<ColliderPair> last;
    constexpr int kSteps = 200;
    for (int step = 0; step < kSteps; ++step) {
        // Each body's free joint: three translations, then a quaternion.
        auto& pos = world.kinematics().pos;
        for (size_t body = 0; body < scene.at.size(); ++body) {
            for (size_t k = 0; k < 3; ++k) pos[7 * body + k] += drift(random);
        }
        if (step % 25 == 24) pos[7 * (step % scene.at.size())] += 0.4f;
        world.run_stages<velorin_core::pipeline::forward::ForwardKinematic, BroadPhase>();
        const auto& w = world.data.get<BroadPhaseWorkspace>();
        velorin_broadphase::bvh_broad_phase(low, broad, w.world_boxes, w.planes, scratch, walked);
        ASSERT_EQ(w.pairs, walked) << "step " << step;
        changes += w.pairs != last;
        last = w.pairs;
    }
    EXPECT_GT(changes, 10u);
    EXPECT_LT(world.data.get<BroadPhaseWorkspace>().kept.walks, static_cast<uint64_t>(kSteps / 2));
    EXPECT_GT(world.data.get<BroadPhaseWorkspace>().kept.refreshes, 0u);
}

}  // namespace
}  // namespace velorin_test
