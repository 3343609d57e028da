// Contacts whose rows the dofs can hardly move: the fixed-base Solo-12's base hull overlaps its
// shoulders and upper legs at rest, through contacts whose normals lie nearly along the hip
// axes (Jacobian entries of 1e-3 and below). Such a row must stay a soft contact, not an
// almost infinitely stiff spring: from small joint speeds the legs stay slow (the peer keeps
// them below 1.7 rad/s over 2,000 steps), under either solver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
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

class NearNullContacts : public testing::TestWithParam<SolverType> {};

TEST_P(NearNullContacts, FixedBaseQuadrupedStaysSlowFromSmallSpeeds) {
    const std::filesystem::path file =
        std::filesystem::path(VELORIN_URDF_ROBOTS_DIR) / "solo_description/robots/solo12-fixed.urdf";
    auto model = velorin::loader::load_model(file);
    ASSERT_TRUE(model.has_value()) << common_compiler::error::display(model.error());
    // A URDF file names no time step: the peer's 2 ms, at which the overlaps' pushes were seen.
    model->get_mut<velorin_core::model::Options>().timestep = 0.002f;
    model->get_mut<velorin_core::model::Options>().solver_type = static_cast<uint8_t>(GetParam());
    for (unsigned seed = 0; seed < 4; ++seed) {
        velorin_core::data::InstanceState world = velorin_hl::data::make_data(*model);
        std::vector<float>& velocity = world.get_mut<velorin_core::data::DofKinematics>().vel;
        ASSERT_EQ(velocity.size(), 12u);
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> draw(-0.1f, 0.1f);
        for (float& v : velocity) v = draw(random);
        float peak = 0.0f;
        for (int step = 0; step < 300; ++step) {
            ASSERT_TRUE(velorin::simulator::step(*model, world).has_value());
            for (const float v : world.get<velorin_core::data::DofKinematics>().vel) peak = std::max(peak, std::abs(v));
        }
        std::printf("seed %u: peak |qdot| %.3g rad/s\n", seed, peak);
        EXPECT_LT(peak, 5.0f) << "seed " << seed;
    }
}

INSTANTIATE_TEST_SUITE_P(Solvers, NearNullContacts, testing::Values(SolverType::PGS, SolverType::Newton),
                         [](const testing::TestParamInfo<SolverType>& info) {
                             return std::string(solver_type_name(info.param));
                         });

}  // namespace
