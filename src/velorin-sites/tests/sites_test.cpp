/*
 * Compiles small MJCF scenes with the site plug-in and checks the stored sites, their world poses,
 * dof order and Jacobians. The path is load, compile, then Posed where a state is needed: it
 * creates the data, sets coordinates and runs kinematics and dof axes before a SiteView reads
 * them. Expected values are worked out by hand, except in the last test, which compares the
 * Jacobian with central differences.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "mjcf2kvr/compile.hpp"
#include "velorin_core/pipeline/forward/compute_dof_world_axes.hpp"
#include "velorin_core/pipeline/forward/forward_kinematic.hpp"
#include "velorin_fixtures/stepping.hpp"
#include "velorin_hl/compile/compile.hpp"
#include "velorin_hl/compile/worldbound.hpp"
#include "velorin_hl/data/make_data.hpp"
#include "velorin_sites/builder/compile_sites.hpp"
#include "velorin_sites/model/site.hpp"

namespace {

using korvane_math::Vec3;
using velorin_core::pipeline::forward::ComputeDofWorldAxes;
using velorin_core::pipeline::forward::ForwardKinematic;
using velorin_sites::model::SiteModel;
using velorin_sites::model::SiteView;

korvane_scene_descriptor::World load(std::string_view xml) {
    auto world = mjcf2kvr::load_mjcf_str(xml);
    EXPECT_TRUE(world.has_value());
    return std::move(world).value();
}

// Adds the site plug-in to the default set unless with_sites is false, which gives a model to
// compare against that has no SiteModel.
velorin_core::model::Model compile(const korvane_scene_descriptor::World& world, bool with_sites = true) {
    auto plugins = velorin_hl::compile::default_plugins();
    if (with_sites) plugins.add<velorin_sites::builder::CompileSites>();
    auto model = velorin_hl::compile::compile_world(world, std::move(plugins));
    EXPECT_TRUE(model.has_value()) << (model.has_value() ? "" : model.error().display());
    return std::move(model).value();
}

// A world posed at its initial coordinates, with the dof axes of that pose.
struct Posed {
    explicit Posed(velorin_core::model::Model m) : world(std::move(m)) {
        // Built from world.model, because m has been moved from by now.
        world.data = velorin_hl::data::make_data(world.model);
    }
    // Overwrites the leading coordinates and leaves later ones as they were; q must not be longer
    // than the position vector. Both stages run so that transforms and dof axes belong to the same
    // pose.
    void pose(std::initializer_list<float> q) {
        auto& pos = world.kinematics().pos;
        std::copy(q.begin(), q.end(), pos.begin());
        world.run_stages<ForwardKinematic, ComputeDofWorldAxes>();
    }
    velorin_fixtures::World world;
};

void expect_vec(const Vec3& got, const Vec3& want, float tol = 1e-5f) {
    for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], tol) << k;
}

constexpr std::string_view kTwoBodies = R"(
<mujoco><worldbody>
  <site name="w0" pos="5 0 0"/>
  <body name="a"><joint type="hinge"/><geom size="0.1"/>
    <body name="a1" pos="0 0 1"><joint type="hinge"/><geom size="0.1"/></body></body>
  <body name="b" pos="2 0 0"><joint type="hinge"/><geom size="0.1"/>
    <body name="b1" pos="0 0 1"><joint type="hinge"/><geom size="0.1"/>
      <site name="s" pos="0 0 0.5"/></body></body>
</worldbody></mujoco>)";

TEST(CompileSites, CollectsWorldThenLinkSitesAndGrowsTheWorldBound) {
    auto world = load(kTwoBodies);
    // Set on the loaded scene instead of in the XML, so exactly these components reach the compile
    // step. The order is x, y, z, w.
    world.hierarchy.find_link_mut("b1")->sites[0].orientation = korvane_scene_descriptor::Quat{{2, 0, 0, 0}};
    const auto model = compile(world);
    const SiteModel& sites = model.get<SiteModel>();
    ASSERT_EQ(sites.sites.size(), 2u);
    EXPECT_FALSE(sites.sites[0].parent.has_value());
    EXPECT_EQ(sites.sites[1].parent, std::optional<uint64_t>(3));  // second link of the second body
    EXPECT_EQ(sites.names.at("w0"), 0u);
    EXPECT_EQ(sites.names.at("s"), 1u);
    // A quaternion of norm 2 is not normalised: four times half a turn about x.
    EXPECT_FLOAT_EQ(sites.sites[1].local_rotation(0, 0), 4.0f);
    // With x = 2 and the rest zero, w² + x² − y² − z² is 4 and w² − x² + y² − z² is −4. The
    // unit-quaternion form 1 − 2(y² + z²) would give 1 for the first entry, so the pair tells the
    // two formulas apart.
    EXPECT_FLOAT_EQ(sites.sites[1].local_rotation(1, 1), -4.0f);
    // Body b's spheres at x = 2 with radius 0.1 reach 2.1 in the initial pose, so the 5 comes from
    // site w0.
    EXPECT_FLOAT_EQ(model.get<velorin_hl::compile::worldbound::WorldBound>().max[0], 5.0f);

    // Without sites the bound is the one the world-bound step left.
    const auto plain =
        compile(load(R"(<mujoco><worldbody><body><joint/><geom size="0.1"/></body></worldbody></mujoco>)"));
    const auto bare =
        compile(load(R"(<mujoco><worldbody><body><joint/><geom size="0.1"/></body></worldbody></mujoco>)"), false);
    // The module is present even when the scene has no sites; otherwise this lookup would have
    // nothing to return.
    EXPECT_TRUE(plain.get<SiteModel>().sites.empty());
    EXPECT_EQ(plain.get<velorin_hl::compile::worldbound::WorldBound>().max,
              bare.get<velorin_hl::compile::worldbound::WorldBound>().max);
}

TEST(SiteView, HingeSiteMovesWithItsLinkAndHasTheKnownJacobian) {
    Posed posed(compile(load(R"(
<mujoco><worldbody><site name="w" pos="0 2 0" quat="0 0 0 1"/>
  <body><joint type="hinge" axis="0 0 1"/><geom size="0.1"/><site name="s" pos="1 0 0"/></body>
</worldbody></mujoco>)")));
    posed.pose({0.0f});
    const SiteView site(posed.world.model, posed.world.model.get<SiteModel>().names.at("s"));
    EXPECT_EQ(site.dof_vel_indices(), (std::vector<uint64_t>{0}));
    const std::vector<float> jacobian = site.get_jacobian(posed.world.data);
    // Three angular entries, then three linear ones: one radian per second about z moves the point
    // (1, 0, 0) along +y at unit speed.
    const std::vector<float> expected{0, 0, 1, 0, 1, 0};
    ASSERT_EQ(jacobian.size(), 6u);
    for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(jacobian[i], expected[i], 1e-6f) << i;

    // A quarter turn about z takes the site from (1, 0, 0) to (0, 1, 0). The same view is used
    // again, as it takes the data on each call and keeps no pose.
    posed.pose({1.5707963f});
    expect_vec(site.get_world_transform(posed.world.data).position, Vec3{{0, 1, 0}});

    // A world site: its local transform, no dofs, a Jacobian without columns.
    const SiteView world_site(posed.world.model, 0);
    // Index 0 is site w, because world sites precede link sites.
    const auto pose = world_site.get_world_transform(posed.world.data);
    expect_vec(pose.position, Vec3{{0, 2, 0}});
    EXPECT_FLOAT_EQ(pose.rotation(0, 0), -1.0f);  // half a turn about z
    EXPECT_TRUE(world_site.dof_vel_indices().empty());
    EXPECT_TRUE(world_site.get_jacobian(posed.world.data).empty());
}

TEST(SiteView, MocapSiteFollowsItsMocapPoseWithoutDofs) {
    Posed posed(compile(load(R"(
<mujoco><worldbody><body name="hand" mocap="true" pos="1 2 3" euler="0 0 90">
  <geom size="0.1" contype="0" conaffinity="0"/><site name="s" pos="1 0 0"/></body>
</worldbody></mujoco>)")));
    // The scene has no joint coordinates to set; the call is needed for its kinematics run, which
    // fills the transforms read below.
    posed.pose({});
    const SiteView site(posed.world.model, 0);
    // The 90 degree turn about z maps the local (1, 0, 0) to (0, 1, 0), and adding the body
    // position (1, 2, 3) gives (1, 3, 3).
    expect_vec(site.get_world_transform(posed.world.data).position, Vec3{{1, 3, 3}});
    EXPECT_TRUE(site.dof_vel_indices().empty());
    EXPECT_TRUE(site.get_jacobian(posed.world.data).empty());
}

TEST(SiteView, DofsRunFromTheSiteLinkToTheRootAscendingWithinAJoint) {
    const auto model = compile(load(R"(
<mujoco><worldbody><body><joint type="ball"/><geom size="0.1"/>
  <body pos="0 0 1"><joint type="hinge"/><geom size="0.1"/><site name="s"/></body></body>
</worldbody></mujoco>)"));
    const SiteView site(model, 0);
    // The ball joint of the root body owns dofs 0 to 2 and the hinge owns 3. The site hangs on the
    // hinge's link, so 3 comes first. The list needs the model alone, hence no Posed here.
    EXPECT_EQ(site.dof_vel_indices(), (std::vector<uint64_t>{3, 0, 1, 2}));
}

// Mixes hinges and a slide in one chain, so that columns with and without an angular part are both
// covered. Each joint has one coordinate and one dof, which lets a dof index also serve as an
// index into q.
TEST(SiteView, JacobianMatchesFiniteDifferencesOfTheSitePosition) {
    Posed posed(compile(load(R"(
<mujoco><worldbody><body><joint type="hinge" axis="0 1 0"/><geom size="0.1"/>
  <body pos="0 0 1" euler="0.3 0 0"><joint type="slide" axis="1 0 0"/><geom size="0.1"/>
    <body pos="0.2 0 0.5"><joint type="hinge" axis="1 0 0"/><geom size="0.1"/>
      <site name="s" pos="0.1 0.3 0.2"/></body></body></body>
</worldbody></mujoco>)")));
    const std::vector<float> q{0.4f, 0.2f, -0.7f};
    posed.pose({q[0], q[1], q[2]});
    const SiteView site(posed.world.model, 0);
    const auto dofs = site.dof_vel_indices();
    // Taken before the loop, which poses the same world again and would change the axes and
    // transforms it is computed from.
    const auto jacobian = site.get_jacobian(posed.world.data);
    const float h = 1e-3f;
    for (size_t j = 0; j < dofs.size(); ++j) {
        std::vector<float> plus = q, minus = q;
        // Columns run from the site's link to the root, so column 0 belongs to q[2]; going through
        // dofs[j] keeps column and coordinate paired.
        plus[dofs[j]] += h;
        minus[dofs[j]] -= h;
        posed.pose({plus[0], plus[1], plus[2]});
        const Vec3 p1 = site.get_world_transform(posed.world.data).position;
        posed.pose({minus[0], minus[1], minus[2]});
        const Vec3 p0 = site.get_world_transform(posed.world.data).position;
        // Compares the linear rows, which start at offset 3 of a column. Dividing by 2h = 0.002
        // magnifies float rounding: a position error of 1e-7 becomes 5e-5 in the quotient, so the
        // tolerance is wider than in the other tests.
        for (size_t r = 0; r < 3; ++r) EXPECT_NEAR(jacobian[6 * j + 3 + r], (p1[r] - p0[r]) / (2 * h), 2e-3f) << j;
    }
}

}  // namespace
