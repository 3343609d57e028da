// A URDF arm in a ROS-style package with STL meshes named by package URIs:
// it loads from disk with its mesh assets, and through the scene loader
// (meshes cooked) it compiles and steps, the first step's joint speeds
// checked against the known answer.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "urdf2kvr/load.hpp"
#include "velorin/loader/scene_loader.hpp"
#include "velorin/simulator/step.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/options.hpp"
#include "velorin_hl/data/make_data.hpp"

namespace {

namespace fs = std::filesystem;

constexpr const char kTetrahedron[] =
    "solid t\n"
    "facet normal 0 0 -1\nouter loop\nvertex 0 0 0\nvertex 0 0.1 0\nvertex 0.1 0 0\nendloop\nendfacet\n"
    "facet normal 0 -1 0\nouter loop\nvertex 0 0 0\nvertex 0.1 0 0\nvertex 0 0 0.1\nendloop\nendfacet\n"
    "facet normal -1 0 0\nouter loop\nvertex 0 0 0\nvertex 0 0 0.1\nvertex 0 0.1 0\nendloop\nendfacet\n"
    "facet normal 1 1 1\nouter loop\nvertex 0.1 0 0\nvertex 0 0.1 0\nvertex 0 0 0.1\nendloop\nendfacet\n"
    "endsolid t\n";

// A base fixed to the world and two links on hinges about y, each a unit
// mass half a metre out along x from its joint. Every link states its inertia.
constexpr const char kArm[] = R"(<robot name="arm">
  <link name="world"/>
  <joint name="mount" type="fixed"><parent link="world"/><child link="base"/></joint>
  <link name="base">
    <inertial><mass value="5"/><inertia ixx="0.1" ixy="0" ixz="0" iyy="0.1" iyz="0" izz="0.1"/></inertial>
    <visual><geometry><mesh filename="package://arm_pkg/meshes/part.stl"/></geometry></visual>
  </link>
  <link name="upper">
    <inertial><origin xyz="0.5 0 0"/><mass value="1"/>
      <inertia ixx="0.01" ixy="0" ixz="0" iyy="0.01" iyz="0" izz="0.01"/></inertial>
    <visual><geometry><mesh filename="package://arm_pkg/meshes/part.stl" scale="2 2 2"/></geometry></visual>
    <collision><geometry><mesh filename="package://arm_pkg/meshes/part.stl"/></geometry></collision>
  </link>
  <link name="fore">
    <inertial><origin xyz="0.5 0 0"/><mass value="1"/>
      <inertia ixx="0.01" ixy="0" ixz="0" iyy="0.01" iyz="0" izz="0.01"/></inertial>
    <collision><geometry><mesh filename="package://arm_pkg/meshes/part.stl"/></geometry></collision>
  </link>
  <joint name="shoulder" type="revolute">
    <parent link="base"/><child link="upper"/><axis xyz="0 1 0"/>
    <limit lower="-3" upper="3" effort="10" velocity="1"/>
  </joint>
  <joint name="elbow" type="revolute">
    <parent link="upper"/><child link="fore"/><origin xyz="1 0 0"/><axis xyz="0 1 0"/>
    <limit lower="-3" upper="3" effort="10" velocity="1"/>
  </joint>
</robot>)";

class UrdfArm : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("urdf2kvr-arm-" + std::to_string(::getpid()));
        fs::create_directories(root_ / "arm_pkg/meshes");
        fs::create_directories(root_ / "arm_pkg/urdf");
        write(root_ / "arm_pkg/package.xml", "<package><name>arm_pkg</name></package>");
        write(root_ / "arm_pkg/meshes/part.stl", kTetrahedron);
        write(root_ / "arm_pkg/urdf/arm.urdf", kArm);
    }
    void TearDown() override { fs::remove_all(root_); }

    static void write(const fs::path& path, const char* text) { std::ofstream(path) << text; }

    fs::path root_;
};

TEST_F(UrdfArm, LoadsWithItsPackageMeshes) {
    auto world = urdf2kvr::load_urdf_file(root_ / "arm_pkg/urdf/arm.urdf", common_compiler::FileLoader{});
    ASSERT_TRUE(world.has_value()) << common_compiler::error::display(world.error());
    // One mesh asset for the three uses, its path relative to the URDF's folder.
    ASSERT_EQ(world->assets.meshes.size(), 1u);
    const auto& mesh = world->assets.meshes.at("package://arm_pkg/meshes/part.stl");
    EXPECT_EQ(std::get<korvane_scene_descriptor::mesh::mesh_source::Path>(mesh.source).path, "../meshes/part.stl");
    std::vector<std::optional<std::string>> meshes;
    for (const auto& body : world->hierarchy.bodies) {
        korvane_scene_descriptor::multibody::link::walk_links(body.link, [&](const auto& link) {
            for (const auto& geom : link.geoms) meshes.push_back(geom.mesh);
            return true;
        });
    }
    EXPECT_EQ(meshes, (std::vector<std::optional<std::string>>(4, "package://arm_pkg/meshes/part.stl")));
}

TEST_F(UrdfArm, StepsToThePendulumAnswer) {
    auto model = velorin::loader::load_model(root_ / "arm_pkg/urdf/arm.urdf");
    ASSERT_TRUE(model.has_value()) << common_compiler::error::display(model.error());
    velorin_core::data::InstanceState data = velorin_hl::data::make_data(*model);
    ASSERT_TRUE(velorin::simulator::step(*model, data).has_value());
    const auto& dofs = data.get<velorin_core::data::DofKinematics>();
    ASSERT_EQ(dofs.vel.size(), 2u);
    // Both links straight out along x: the shoulder carries gravity's torque
    // of both masses, m g (0.5 + 1.5), through the arm's inertia about it;
    // the elbow's joint-space coupling follows from the 2 x 2 mass matrix.
    const double g = 9.81, dt = model->get<velorin_core::model::Options>().timestep;
    const double m11 = 0.01 + 0.25 + 0.01 + 2.25, m12 = 0.01 + 0.25 + 0.5, m22 = 0.01 + 0.25;
    const double t1 = g * 2.0, t2 = g * 0.5;  // torques about +y of weights at x = 0.5 and 1.5
    const double det = m11 * m22 - m12 * m12;
    const double a1 = (m22 * t1 - m12 * t2) / det, a2 = (m11 * t2 - m12 * t1) / det;
    EXPECT_NEAR(dofs.vel[0], a1 * dt, 1e-3 * std::abs(a1 * dt));
    EXPECT_NEAR(dofs.vel[1], a2 * dt, 1e-3 * std::abs(a1 * dt));
    for (int i = 0; i < 20; ++i) velorin::simulator::step(*model, data);
    EXPECT_GT(dofs.pos[0], 0.01f);  // falling under gravity
    for (int i = 0; i < 1000; ++i) velorin::simulator::step(*model, data);
    for (const float v : dofs.pos) EXPECT_TRUE(std::isfinite(v));
}

}  // namespace
