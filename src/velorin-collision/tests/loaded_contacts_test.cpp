// Contacts of scenes loaded from MJCF by the scene loader: warm-start keys
// by pair kind, contact points with a margin, the Jacobians and force
// parameters of the rows, islands joined by contacts without rows, and the
// net wrenches after forward kinematics.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "loaded_scene.hpp"
#include "velorin/simulator/step.hpp"
#include "velorin_broadphase/pair_cap.hpp"
#include "velorin_broadphase/pair_filter.hpp"
#include "velorin_collision/contact.hpp"
#include "velorin_collision/ext/query.hpp"
#include "velorin_collision/low/contact_budget.hpp"
#include "velorin_collision/low/contact_constraints.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/data/pipeline_data.hpp"
#include "velorin_core/model/options.hpp"
#include "velorin_core/pipeline/constraints/constraint_data.hpp"
#include "velorin_core/pipeline/constraints/context.hpp"
#include "velorin_core/pipeline/constraints/ranged_force.hpp"
#include "velorin_core/pipeline/forward/dof_world_axes.hpp"
#include "velorin_core/pipeline/forward/forward_kinematic.hpp"
#include "velorin_core/pipeline/union/hierarchy.hpp"
#include "velorin_core/pipeline/union/union_stage.hpp"
#include "velorin_fixtures/mjcf_scene.hpp"
#include "velorin_fixtures/stepping.hpp"
#include "velorin_hl/data/make_data.hpp"

namespace velorin_test {
namespace {

using korvane_math::Vec3;
using velorin_collision::Contact;
using velorin_collision::ContactSet;
using velorin_fixtures::SteppedScene;

// The rows the contact plug-in builds for the world's current contacts, as
// the step builds them (a time step of 2 ms).
struct ContactRows {
    explicit ContactRows(velorin_fixtures::World& world)
        : dofs(static_cast<uint64_t>(world.kinematics().vel.size())),
          workspace(velorin_core::data::PipelineData::take(velor_utils::mem::mem_pool(), world.model)) {
        rows.reset(dofs);
        equalities.reset(dofs);
        velorin_core::pipeline::constraints::plugin::ConstraintBuildContext context{
            world.model, world.data, *workspace, velor_utils::mem::mem_pool(), rows, equalities, 0.002f};
        velorin_collision::low::ContactConstraints().build_constraints(context);
    }
    uint64_t dofs;
    velor_utils::mem::Guard<velorin_core::data::PipelineData> workspace;
    velorin_core::pipeline::constraints::UnilateralBuffer rows;
    velorin_core::pipeline::constraints::EqualityBuffer equalities;
};

// The feature ids of the contacts between two colliders, in storage order.
std::vector<uint32_t> feature_ids(const ContactSet& set, uint32_t a, uint32_t b) {
    std::vector<uint32_t> ids;
    for (const Contact& c : set.contacts) {
        if (c.collider_a == a && c.collider_b == b) ids.push_back(c.feature_id);
    }
    return ids;
}

// A box resting on the ground keeps four warm-start keys for its four
// corners: the tester's feature ids on a plane, the points numbered 0 to 3
// on a height field (whose triangles give several corners the same id), and
// on another box by the quarter of the face each lies in.
TEST(LoadedContacts, ARestingBoxHasFourWarmStartKeys) {
    const std::string box = R"(<geom type="box" size="0.1 0.1 0.1" mass="1"/>)";
    struct Case {
        const char* name;
        std::string scene;
        uint32_t collider_a, collider_b;
        bool numbered;  // the ids are 0 to 3
    };
    const Case cases[] = {
        {"box on one cell of a 4 x 4 height field", box_on_height_field(4, 1.0f), 0, 1, true},
        {"box on four cells of a 4 x 4 height field", box_on_height_field(4, 0.25f), 0, 1, true},
        {"box on a plane",
         R"(<mujoco><worldbody><geom type="plane" size="5 5 0.1"/><body pos="0 0 0.1"><freejoint/>)" + box +
             "</body></worldbody></mujoco>",
         0, 1, false},
        {"box on a box",
         R"(<mujoco><worldbody><geom type="plane" size="5 5 0.1"/><body pos="0 0 0.1"><freejoint/>)" + box +
             R"(</body><body pos="0.02 0.01 0.3"><freejoint/>)" + box + "</body></worldbody></mujoco>",
         1, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SteppedScene world(load_scene(c.scene));
        world.step(500);
        const auto& set = world.data.get<ContactSet>();
        const std::vector<uint32_t> ids = feature_ids(set, c.collider_a, c.collider_b);
        ASSERT_EQ(ids.size(), 4u);
        EXPECT_EQ(std::set<uint32_t>(ids.begin(), ids.end()).size(), 4u);
        if (c.numbered) {
            EXPECT_EQ(std::set<uint32_t>(ids.begin(), ids.end()), (std::set<uint32_t>{0, 1, 2, 3}));
        }
        std::set<uint32_t> normal_keys;
        for (const auto& entry : set.feature_lambdas) {
            if (entry.key.collider_a == c.collider_a && entry.key.collider_b == c.collider_b && entry.key.axis == 0)
                normal_keys.insert(entry.key.feature);
        }
        EXPECT_EQ(normal_keys.size(), 4u);
        // The same corners under the same keys a step later.
        world.step();
        EXPECT_EQ(feature_ids(set, c.collider_a, c.collider_b), ids);
    }
}

// Each point a step later against the point of the step before at its place
// (within 1 mm; a corner that lifted has none).
std::vector<std::pair<uint32_t, uint32_t>> corner_ids(const std::vector<Contact>& before,
                                                      const std::vector<Contact>& after, uint32_t a, uint32_t b) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const Contact& c : after) {
        if (c.collider_a != a || c.collider_b != b) continue;
        const Contact* nearest = nullptr;
        for (const Contact& p : before) {
            if (p.collider_a != a || p.collider_b != b) continue;
            if (nearest == nullptr ||
                korvane_math::norm(p.position - c.position) < korvane_math::norm(nearest->position - c.position))
                nearest = &p;
        }
        if (nearest != nullptr && korvane_math::norm(nearest->position - c.position) < 1e-3f)
            out.emplace_back(nearest->feature_id, c.feature_id);
    }
    return out;
}

// A box resting exactly on a box of its size: every corner of the face is a
// corner of both boxes, and the tester's output order between them follows
// depth ties that turn over from step to step. Each corner keeps its id, so
// that its warm start is its own impulse and not another corner's.
TEST(LoadedContacts, ABoxOnABoxKeepsEachCornersIdFromStepToStep) {
    const std::string box = R"(<geom type="box" size="0.05 0.05 0.05" mass="1"/>)";
    const std::string scene = R"(<mujoco><worldbody><geom type="plane" size="5 5 0.1"/>)"
                              R"(<body pos="0 0 0.05"><freejoint/>)" +
                              box + R"(</body><body pos="0 0 0.15"><freejoint/>)" + box +
                              "</body></worldbody></mujoco>";
    SteppedScene world(load_scene(scene));
    world.step(50);
    std::vector<Contact> before = world.data.get<ContactSet>().contacts;
    for (int step = 0; step < 200; ++step) {
        world.step();
        const std::vector<Contact>& after = world.data.get<ContactSet>().contacts;
        SCOPED_TRACE("step " + std::to_string(step));
        const auto pairs = corner_ids(before, after, 1, 2);
        ASSERT_EQ(pairs.size(), 4u);
        for (const auto& [was, is] : pairs) EXPECT_EQ(was, is);
        before = after;
    }
}

// With a margin m the box rests m above the plane at distance 0. The narrow
// phase puts the points of a plane-box pair on the plane; the stored point
// lies m/2 above it, halfway between the two surfaces (where the peer puts it).
// Boxes piled into one point make four points per pair, by the square of
// their count: the world keeps its budget, the deepest points, and the pair
// runs of the dispatch lose none of them.
TEST(LoadedContacts, BodiesPiledIntoOnePointKeepTheDeepestContactsOfTheBudget) {
    constexpr int kBoxes = 120;  // 7,140 pairs, about 28,000 points for a budget of 4,096
    std::string mjcf = "<mujoco><worldbody>";
    for (int i = 0; i < kBoxes; ++i) {
        mjcf += "<body pos=\"0 0 " + std::to_string(1.0 - 0.0005 * i) +
                "\"><freejoint/><geom type=\"box\" size=\"0.1 0.1 0.1\"/></body>";
    }
    SteppedScene world(load_scene(mjcf + "</worldbody></mujoco>"));
    world.step(1);
    const auto& set = world.data.get<ContactSet>();
    const uint64_t budget = velorin_collision::low::contact_budget(kBoxes);
    ASSERT_EQ(budget, velorin_collision::low::kMinContactBudget);
    EXPECT_EQ(set.contacts.size(), budget);
    EXPECT_EQ(set.active.size(), budget);
    for (const Contact& c : set.contacts) {
        EXPECT_TRUE(std::isfinite(c.distance));
        EXPECT_LT(c.distance, 0.0f);
    }
    for (size_t i = 1; i < set.contacts.size(); ++i) {  // still in the dispatch's pair order
        const Contact& a = set.contacts[i - 1];
        const Contact& b = set.contacts[i];
        EXPECT_LE(std::make_pair(a.collider_a, a.collider_b), std::make_pair(b.collider_a, b.collider_b));
    }
}

// Past what the broad phase keeps of a pile (600 spheres at one point on a
// plane): every sphere still rests on the plane, and a sphere's pairs with
// the others stay within the cap, far below the 179,700 they overlap in.
TEST(LoadedContacts, APileBeyondThePairCapKeepsEveryBodyOnTheFloor) {
    constexpr int kSpheres = 600;
    std::string mjcf = "<mujoco><worldbody><geom type=\"plane\" size=\"5 5 0.1\"/>";
    for (int i = 0; i < kSpheres; ++i) mjcf += "<body pos=\"0 0 0.099\"><freejoint/><geom size=\"0.1\"/></body>";
    SteppedScene world(load_scene(mjcf + "</worldbody></mujoco>"));
    world.step(1);
    const auto& set = world.data.get<ContactSet>();
    std::set<uint64_t> on_floor;
    uint64_t between = 0;
    for (const Contact& c : set.contacts) {
        if (c.collider_a == 0) {
            on_floor.insert(c.collider_b);
        } else {
            ++between;
        }
    }
    EXPECT_EQ(on_floor.size(), static_cast<size_t>(kSpheres));
    EXPECT_GT(between, 0u);
    EXPECT_LE(between, uint64_t{velorin_broadphase::kPairsPerCollider} * kSpheres);
    EXPECT_LE(set.contacts.size(), velorin_collision::low::contact_budget(kSpheres + 1));
}

TEST(LoadedContacts, TheBudgetIsThirtyTwoAColliderWithinItsBounds) {
    using velorin_collision::low::contact_budget;
    EXPECT_EQ(contact_budget(0), velorin_collision::low::kMinContactBudget);
    EXPECT_EQ(contact_budget(1000), 32'000u);
    EXPECT_EQ(contact_budget(200'000), velorin_collision::low::kMaxContactBudget);
    EXPECT_EQ(contact_budget(UINT64_MAX), velorin_collision::low::kMaxContactBudget);
}

// keep_deepest keeps the budget's deepest points in their order; equal
// depths by their order, a distance that is not a number counts as farthest.
TEST(LoadedContacts, KeepDeepestKeepsTheSmallestDistancesInOrder) {
    const float nan = std::nanf("");
    struct Case {
        std::vector<float> distances;
        uint64_t budget;
        std::vector<float> kept;
    };
    const Case cases[] = {
        {{-1, -3, -2, -4}, 2, {-3, -4}},
        {{-1, -2, -2, -2, -1}, 2, {-2, -2}},
        {{nan, -1, 0}, 2, {-1, 0}},
        {{-1, -2}, 5, {-1, -2}},
        {{-1, -2}, 0, {}},
    };
    std::vector<float> scratch;
    for (const Case& c : cases) {
        std::vector<Contact> contacts;
        for (float d : c.distances) contacts.push_back(Contact{.distance = d, .feature_id = uint32_t(contacts.size())});
        velorin_collision::low::keep_deepest(contacts, c.budget, scratch);
        std::vector<float> kept;
        std::vector<uint32_t> order;
        for (const Contact& contact : contacts) {
            kept.push_back(contact.distance);
            order.push_back(contact.feature_id);
        }
        EXPECT_EQ(kept, c.kept);
        EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    }
}

TEST(LoadedContacts, AContactWithAMarginLiesHalfwayAcrossIt) {
    constexpr float kMargin = 0.01f;
    SteppedScene world(load_scene(
        R"(<mujoco><worldbody><geom type="plane" size="5 5 0.1" margin="0.01"/><body pos="0 0 0.12"><freejoint/>
           <geom type="box" size="0.1 0.1 0.1" mass="1" margin="0.01"/></body></worldbody></mujoco>)"));
    world.step(1000);
    EXPECT_NEAR(world.kinematics().pos[2], 0.1f + kMargin, 1e-3f);
    const auto& set = world.data.get<ContactSet>();
    ASSERT_EQ(set.contacts.size(), 4u);
    for (const Contact& c : set.contacts) {
        EXPECT_NEAR(c.position[2], 0.5f * kMargin, 5e-4f);
        EXPECT_NEAR(c.distance, 0.0f, 5e-4f);
    }
}

// A box pressed 5 mm into the floor: every row's entry at a dof k of the
// box (collider b) is u · (v_k + ω_k × (p + d n)) for its axis u, the point on
// the box's side; the friction rows are slightly soft, (0, 1, 0.001, 0).
TEST(LoadedContacts, ContactRowsTakeBsSideAtItsOwnPointAndSoftFriction) {
    velorin_fixtures::World world(load_scene(
        R"(<mujoco><worldbody><geom type="plane" size="5 5 0.1"/><body pos="0 0 0.095" euler="0 0 20"><freejoint/>
           <geom type="box" size="0.1 0.1 0.1" mass="1"/></body></worldbody></mujoco>)"));
    world.data = velorin_hl::data::make_data(world.model);
    velorin::simulator::forward_kinematic(world.model, world.data);
    auto& set = world.data.get_mut<ContactSet>();
    ASSERT_EQ(set.active.size(), 4u);

    const ContactRows built(world);
    const auto& rows = built.rows;
    const uint64_t dofs = built.dofs;

    const auto& axes = world.data.get<velorin_core::pipeline::forward::DofWorldAxes>().axes;
    uint64_t friction_rows = 0;
    for (const auto& active : set.active) {
        const Contact& c = set.contacts[active.contact_index];
        ASSERT_EQ(c.collider_a, 0u);
        ASSERT_LT(c.distance, -4e-3f);
        const Vec3 point_b = c.position + c.distance * c.normal;
        for (uint32_t axis = 0; axis < active.axis_count(); ++axis) {
            SCOPED_TRACE(::testing::Message() << "contact " << active.contact_index << ", axis " << axis);
            const uint64_t r = set.rows_of(active)[axis];
            ASSERT_NE(r, velorin_collision::kNoRow);
            const Vec3 u = set.axis_of(active, axis);
            const auto row = rows.row(r);
            for (uint64_t k = 0; k < dofs; ++k) {
                const float* a = &axes[6 * k];
                const Vec3 omega{{a[0], a[1], a[2]}};
                const Vec3 v{{a[3], a[4], a[5]}};
                const float expected = korvane_math::dot(u, v + korvane_math::cross(omega, point_b));
                float value = 0.0f;
                for (size_t e = 0; e < row.indices.size(); ++e) {
                    if (row.indices[e] == k) value = row.values[e];
                }
                EXPECT_NEAR(value, expected, 1e-4f) << "dof " << k;
            }
            const auto& params = rows.params[r];
            if (axis == 0) {
                EXPECT_FALSE(params.friction.has_value());
                continue;
            }
            ++friction_rows;
            ASSERT_TRUE(params.friction.has_value());
            EXPECT_EQ(params.friction->normal_jacobi_index, set.rows_of(active)[0]);
            EXPECT_EQ(params.bounciness, 0.0f);
            EXPECT_EQ(params.force.inv_eff_mass_scale, 1.0f);
            EXPECT_EQ(params.force.inv_eff_mass_add, 0.001f);
            EXPECT_EQ(params.force.position_error, 0.0f);
            EXPECT_EQ(params.lambda_lower_bound, -std::numeric_limits<float>::infinity());
            EXPECT_EQ(params.lambda_upper_bound, std::numeric_limits<float>::infinity());
        }
    }
    EXPECT_GT(friction_rows, 0u);
}

// Each row lists the dofs it moves in ascending order, each once, with b's
// side taken at its own point and a's with the opposite sign: a box on the ground
// (one body's dofs alone) and a box on a box (two bodies' dofs merged), with
// sliding friction alone and with torsional and rolling friction (six rows a contact).
TEST(LoadedContacts, ContactRowsListEachDofOnceInOrderForOneBodyOrTwo) {
    const std::string ground = R"(<geom type="plane" size="5 5 0.1"/>)";
    std::vector<std::string> cases;
    for (const char* condim : {"3", "6"}) {
        const std::string box =
            std::string(R"(<freejoint/><geom type="box" size="0.1 0.1 0.1" mass="1" condim=")") + condim + R"("/>)";
        cases.push_back(ground + R"(<body pos="0 0 0.095" euler="0 0 20">)" + box + "</body>");
        cases.push_back(ground + R"(<body pos="0 0 0.1">)" + box +
                        R"(</body><body pos="0.02 0 0.295" euler="0 0 30">)" + box + "</body>");
    }
    for (const std::string& bodies : cases) {
        SCOPED_TRACE(bodies);
        velorin_fixtures::World world(load_scene("<mujoco><worldbody>" + bodies + "</worldbody></mujoco>"));
        world.data = velorin_hl::data::make_data(world.model);
        velorin::simulator::forward_kinematic(world.model, world.data);
        auto& set = world.data.get_mut<ContactSet>();
        ASSERT_FALSE(set.active.empty());

        const ContactRows built(world);
        const auto& rows = built.rows;
        const uint64_t dofs = built.dofs;

        const auto& axes = world.data.get<velorin_core::pipeline::forward::DofWorldAxes>().axes;
        // Collider c > 0 is the box of free body c, whose dofs are 6 (c - 1) to 6 c - 1.
        const auto owns = [](uint32_t collider, uint64_t dof) { return collider > 0 && dof / 6 == collider - 1; };
        for (const auto& active : set.active) {
            const Contact& c = set.contacts[active.contact_index];
            const Vec3 point_b = c.position + c.distance * c.normal;
            for (uint32_t axis = 0; axis < active.axis_count(); ++axis) {
                SCOPED_TRACE(::testing::Message() << "contact " << active.contact_index << ", axis " << axis);
                const uint64_t r = set.rows_of(active)[axis];
                ASSERT_NE(r, velorin_collision::kNoRow);
                const auto row = rows.row(r);
                for (size_t e = 1; e < row.indices.size(); ++e) EXPECT_LT(row.indices[e - 1], row.indices[e]);
                const Vec3 u = set.axis_of(active, axis);
                for (uint64_t k = 0; k < dofs; ++k) {
                    const float* a = &axes[6 * k];
                    const Vec3 omega{{a[0], a[1], a[2]}};
                    const Vec3 v{{a[3], a[4], a[5]}};
                    // A torsional or rolling axis turns: it takes the angular axis alone.
                    const bool turns = active.is_angular(axis);
                    const auto along = [&](const Vec3& point) {
                        return turns ? korvane_math::dot(u, omega)
                                     : korvane_math::dot(u, v + korvane_math::cross(omega, point));
                    };
                    float expected = 0.0f;
                    if (owns(c.collider_b, k)) expected += along(point_b);
                    if (owns(c.collider_a, k)) expected -= along(c.position);
                    float value = 0.0f;
                    for (size_t e = 0; e < row.indices.size(); ++e) {
                        if (row.indices[e] == k) value = row.values[e];
                    }
                    EXPECT_NEAR(value, expected, 1e-4f) << "dof " << k;
                }
            }
        }
    }
}

// A hard contact's normal row pushes out its depth beyond 0.1 mm at the erp (0.2 / 2 ms = 100 per
// second) and keeps a shallower one as it is, the depth measured from the margin where there is
// one, yielding by 2.5 % of its bodies' inverse weights; a soft contact's row takes its force law
// at its own depth.
TEST(LoadedContacts, AHardContactPushesOutOnlyTheDepthBeyondItsRestingDepth) {
    constexpr float kErpRate = 0.2f / 0.002f;
    struct Case {
        const char* name;
        const char* attributes;
        float height;    // of the box's centre; its half size is 0.1
        float expected;  // NaN: the force law at the contact's own depth
    };
    const float law = std::numeric_limits<float>::quiet_NaN();
    const std::string hard = R"(_hard="true" _bounciness="0" _erp="0.2")";
    const Case cases[] = {
        {"hard, 10 mm deep", hard.c_str(), 0.09f, -kErpRate * (0.01f - 1e-4f)},
        {"hard, 0.05 mm deep", hard.c_str(), 0.09995f, 0.0f},
        {"hard, 5 mm into a 10 mm margin", R"(_hard="true" _bounciness="0" _erp="0.2" margin="0.01")", 0.105f,
         -kErpRate * (0.005f - 1e-4f)},
        {"soft, 10 mm deep", "", 0.09f, law},
        {"soft, 0.05 mm deep", "", 0.09995f, law},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        velorin_fixtures::World world(
            load_scene(std::string(R"(<mujoco><worldbody><geom type="plane" size="5 5 0.1" )") + c.attributes +
                       R"(/><body pos="0 0 )" + std::to_string(c.height) +
                       R"("><freejoint/><geom type="box" size="0.1 0.1 0.1" mass="1" )" + c.attributes +
                       "/></body></worldbody></mujoco>"));
        world.data = velorin_hl::data::make_data(world.model);
        velorin::simulator::forward_kinematic(world.model, world.data);
        const auto& set = world.data.get<ContactSet>();
        ASSERT_EQ(set.active.size(), 4u);
        const ContactRows built(world);
        const bool clamp = world.model.get<velorin_core::model::Options>().safty_damping_clamp;
        for (const auto& active : set.active) {
            const uint64_t r = set.rows_of(active)[0];
            ASSERT_NE(r, velorin_collision::kNoRow);
            const float position_error = built.rows.params[r].force.position_error;
            if (std::isnan(c.expected)) {
                const float distance = set.contacts[active.contact_index].distance;
                const auto own = velorin_core::pipeline::constraints::ranged_force(
                    active.force, {0.0f, std::numeric_limits<float>::infinity()}, clamp, distance, 0.0f, 0.002f);
                EXPECT_FLOAT_EQ(position_error, own.force.position_error);
            } else {
                EXPECT_NEAR(position_error, c.expected, 1e-3f);
                EXPECT_FLOAT_EQ(built.rows.params[r].force.inv_eff_mass_scale, 1.025f);
                EXPECT_EQ(built.rows.params[r].force.inv_eff_mass_add, 0.0f);
            }
        }
    }
}

// Two arms of one free base touch: both sides of each row run through the base's dofs, which
// take b's term at its point minus a's at its own, summed into one entry.
TEST(LoadedContacts, ContactRowsWithinOneArticulationSumTheSharedDofs) {
    const std::string arm =
        R"(<joint type="hinge" axis="0 0 1"/><geom type="box" size="0.06 0.05 0.05" mass="1" condim="6"/>)";
    velorin_fixtures::World world(load_scene(
        R"(<mujoco><worldbody><body pos="0 0 1" euler="10 20 30"><freejoint/>
           <geom type="sphere" size="0.01" mass="1" contype="0" conaffinity="0"/>
           <body pos="0.05 0 0">)" +
        arm + R"(</body><body pos="-0.05 0.01 0">)" + arm + "</body></body></worldbody></mujoco>"));
    world.data = velorin_hl::data::make_data(world.model);
    velorin::simulator::forward_kinematic(world.model, world.data);
    auto& set = world.data.get_mut<ContactSet>();
    ASSERT_FALSE(set.active.empty());
    auto& vel = world.kinematics().vel;
    vel[6] = -1.5f;  // the arms turn against each other
    vel[7] = 1.5f;
    const ContactRows built(world);
    const bool clamp = world.model.get<velorin_core::model::Options>().safty_damping_clamp;
    const auto& scene = world.model.get<velorin_core::model::LowPhyScene>();
    const auto& axes = world.data.get<velorin_core::pipeline::forward::DofWorldAxes>().axes;
    // Whether dof k moves the link: its joint's link is the link or one of its ancestors.
    const auto on_path = [&](uint64_t link, uint64_t k) {
        for (uint64_t l = link; l != 0; l = scene.parent_of(l)) {
            if (scene.dof_to_link[k] == l) return true;
        }
        return false;
    };
    for (const auto& active : set.active) {
        const Contact& c = set.contacts[active.contact_index];
        const uint64_t link_a = velorin_broadphase::owner_link(scene.colliders[c.collider_a]);
        const uint64_t link_b = velorin_broadphase::owner_link(scene.colliders[c.collider_b]);
        ASSERT_NE(link_a, link_b);
        const Vec3 point_b = c.position + c.distance * c.normal;
        for (uint32_t axis = 0; axis < active.axis_count(); ++axis) {
            SCOPED_TRACE(::testing::Message() << "contact " << active.contact_index << ", axis " << axis);
            const uint64_t r = set.rows_of(active)[axis];
            // A turn about the normal or a roll that neither arm's hinge makes, the base's own
            // turns cancelling, moves nothing: its row is dropped.
            if (axis == 0) {
                ASSERT_NE(r, velorin_collision::kNoRow);
            }
            if (r == velorin_collision::kNoRow) continue;
            const auto row = built.rows.row(r);
            for (size_t e = 1; e < row.indices.size(); ++e) EXPECT_LT(row.indices[e - 1], row.indices[e]);
            if (axis == 0) {
                // The normal row's force law takes the approach speed along its own Jacobian.
                float approach = 0.0f;
                for (size_t e = 0; e < row.indices.size(); ++e) approach += row.values[e] * vel[row.indices[e]];
                EXPECT_GT(std::fabs(approach), 0.05f);
                const auto law = velorin_core::pipeline::constraints::ranged_force(
                    active.force, {0.0f, std::numeric_limits<float>::infinity()}, clamp, c.distance, approach, 0.002f);
                EXPECT_NEAR(built.rows.params[r].force.position_error, law.force.position_error,
                            1e-4f * std::max(1.0f, std::fabs(law.force.position_error)));
            }
            const Vec3 u = set.axis_of(active, axis);
            const bool turns = active.is_angular(axis);
            for (uint64_t k = 0; k < built.dofs; ++k) {
                const float* a = &axes[6 * k];
                const Vec3 omega{{a[0], a[1], a[2]}};
                const Vec3 v{{a[3], a[4], a[5]}};
                const auto along = [&](const Vec3& point) {
                    return turns ? korvane_math::dot(u, omega)
                                 : korvane_math::dot(u, v + korvane_math::cross(omega, point));
                };
                float expected = 0.0f;
                if (on_path(link_b, k)) expected += along(point_b);
                if (on_path(link_a, k)) expected -= along(c.position);
                float value = 0.0f;
                for (size_t e = 0; e < row.indices.size(); ++e) {
                    if (row.indices[e] == k) value = row.values[e];
                }
                EXPECT_NEAR(value, expected, 1e-4f) << "dof " << k;
            }
        }
    }
}

// A box on a slide along x, pressed into the floor: no dof moves it along the normal, so its
// contacts get no rows, friction rows included, and it slides on without losing speed.
TEST(LoadedContacts, AContactNoDofCanOpenHasNoRowsAtAll) {
    velorin_fixtures::World world(load_scene(
        R"(<mujoco><worldbody><geom type="plane" size="5 5 0.1"/><body pos="0 0 0.095">
           <joint type="slide" axis="1 0 0"/><geom type="box" size="0.1 0.1 0.1" mass="1"/></body></worldbody></mujoco>)"));
    world.data = velorin_hl::data::make_data(world.model);
    world.kinematics().vel = {1.0f};
    velorin::simulator::forward_kinematic(world.model, world.data);
    auto& set = world.data.get_mut<ContactSet>();
    ASSERT_FALSE(set.active.empty());
    const ContactRows built(world);
    EXPECT_EQ(built.rows.num_rows(), 0u);
    world.step(10);
    EXPECT_FLOAT_EQ(world.kinematics().vel[0], 1.0f);
}

// Two boxes 1 cm apart on the floor with margin 2 cm and gap 2 cm: their
// contact is stored but not active, and still joins them into one island.
TEST(LoadedContacts, AContactWithoutRowsStillJoinsTheIslands) {
    const std::string box = R"(<freejoint/><geom type="box" size="0.1 0.1 0.1" mass="1" margin="0.02" gap="0.02"/>)";
    velorin_fixtures::World world(load_scene(
        R"(<mujoco><worldbody><geom type="plane" size="5 5 0.1" margin="0.02" gap="0.02"/><body pos="0 0 0.1">)" + box +
        R"(</body><body pos="0.21 0 0.1">)" + box + "</body></worldbody></mujoco>"));
    world.data = velorin_hl::data::make_data(world.model);
    world.step(20);
    const auto& set = world.data.get<ContactSet>();
    bool stored = false;
    for (uint64_t k = 0; k < set.contacts.size(); ++k) {
        if (set.contacts[k].collider_a != 1 || set.contacts[k].collider_b != 2) continue;
        stored = true;
        EXPECT_EQ(set.contact_to_active[k], velorin_collision::kNoRow);
    }
    ASSERT_TRUE(stored);
    using namespace velorin_core::pipeline;
    auto workspace = world.run_stages<forward::ForwardKinematic, forward::ComputeDofWorldAxes, union_::UnionStage>();
    const auto& islands = workspace->get<union_::ConstraintIslandHierarchy>();
    ASSERT_EQ(islands.islands.size(), 1u);
    EXPECT_EQ(islands.islands[0].num_articulation, 2u);
}

// Of two boxes resting on the floor, the 5 kg one is lifted and forward
// kinematics rebuilds the contacts: no force of the last solve is reported
// on either box until a step solves the new contacts, which then carry the
// 1 kg box's weight alone.
TEST(LoadedContacts, WrenchesAfterForwardKinematicsBelongToSolvedContacts) {
    SteppedScene world(load_scene(
        R"(<mujoco><worldbody><geom type="plane" size="5 5 0.1"/>
           <body pos="0 0 0.1"><freejoint/><geom type="box" size="0.1 0.1 0.1" mass="5"/></body>
           <body pos="1 0 0.1"><freejoint/><geom type="box" size="0.1 0.1 0.1" mass="1"/></body>
           </worldbody></mujoco>)"));
    world.step(500);
    const uint64_t links[] = {0, 1};
    std::vector<float> out(12);
    ASSERT_TRUE(velorin_collision::ext::fill_link_net_contact_wrenches(world.model, world.data, links, out));
    EXPECT_NEAR(out[2], 5.0f * 9.81f, 0.5f);
    EXPECT_NEAR(out[8], 9.81f, 0.1f);

    world.kinematics().pos[2] += 1.0f;
    velorin::simulator::forward_kinematic(world.model, world.data);
    ASSERT_EQ(world.data.get<ContactSet>().contacts.size(), 4u);
    ASSERT_TRUE(velorin_collision::ext::fill_link_net_contact_wrenches(world.model, world.data, links, out));
    for (size_t k = 0; k < out.size(); ++k) EXPECT_EQ(out[k], 0.0f) << k;

    world.step();
    ASSERT_TRUE(velorin_collision::ext::fill_link_net_contact_wrenches(world.model, world.data, links, out));
    for (size_t k = 0; k < 6; ++k) EXPECT_EQ(out[k], 0.0f) << k;
    EXPECT_NEAR(out[8], 9.81f, 0.1f);
}

}  // namespace
}  // namespace velorin_test
