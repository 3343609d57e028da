// The upper body with nub hands of the public robot collection (25 dofs, URDF
// with mesh collision and no floor), loaded as a user loads it: its links start
// overlapping their neighbours' meshes in over a hundred contacts, and its joint
// limits are stiff impedance springs at the file's 10 ms step. It must step 10 s
// under every solver with finite coordinates and velocities. The collection lives
// outside the repository (VELORIN_PUBLIC_ROBOTS_DIR); without it the test is skipped.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "common_compiler/error.hpp"
#include "velorin/loader/scene_loader.hpp"
#include "velorin/simulator/step.hpp"
#include "velorin_core/algorithm/impulse_method/solver/common.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/options.hpp"
#include "velorin_hl/data/make_data.hpp"

namespace {

using velorin_core::algorithm::impulse_method::solver::common::solver_type_name;
using velorin_core::algorithm::impulse_method::solver::common::SolverType;

bool all_finite(const std::vector<float>& values) {
    for (const float v : values) {
        if (!std::isfinite(v)) return false;
    }
    return true;
}

class PublicRobotHand : public testing::TestWithParam<SolverType> {};

TEST_P(PublicRobotHand, StepsTenSecondsWithFiniteState) {
    const std::filesystem::path file = std::filesystem::path(VELORIN_PUBLIC_ROBOTS_DIR) /
                                       "example-robot-data/robots/alex_description/urdf/alex_nub_hands.urdf";
    if (!std::filesystem::exists(file)) GTEST_SKIP() << "no " << file;
    auto model = velorin::loader::load_model(file);
    ASSERT_TRUE(model.has_value()) << common_compiler::error::display(model.error());
    model->get_mut<velorin_core::model::Options>().solver_type = static_cast<uint8_t>(GetParam());
    const float dt = model->get<velorin_core::model::Options>().timestep;
    velorin_core::data::InstanceState world = velorin_hl::data::make_data(*model);
    const int steps = static_cast<int>(std::lround(10.0f / dt));
    for (int step = 1; step <= steps; ++step) {
        ASSERT_TRUE(velorin::simulator::step(*model, world).has_value()) << "step " << step;
        const auto& kinematics = world.get<velorin_core::data::DofKinematics>();
        ASSERT_TRUE(all_finite(kinematics.vel) && all_finite(kinematics.pos)) << "step " << step;
    }
}

INSTANTIATE_TEST_SUITE_P(Solvers, PublicRobotHand,
                         testing::Values(SolverType::PGS, SolverType::PVSOR, SolverType::PSOR, SolverType::Newton),
                         [](const testing::TestParamInfo<SolverType>& info) {
                             return std::string(solver_type_name(info.param));
                         });

}  // namespace
