// A free body whose geometry sits off its frame is solved in its centre's velocity:
// the mass block and bias force taken there are those of the joint's velocities,
// and its constraint rows carry over to every one of its six columns.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/scene.hpp"
#include "velorin/simulator/step.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_core/pipeline/inertia_force/centre_basis.hpp"
#include "velorin_core/pipeline/inertia_force/inertia_matrix_bias_force.hpp"

namespace {

using velorin_core::pipeline::inertia_force::CentredBodies;
using velorin_core::pipeline::inertia_force::CentredBody;
using velorin_core::pipeline::inertia_force::InertiaMatrixBiasForce;

// T maps the joint's velocities to the centre's: u = v + B ω.
std::vector<double> centre_map(const CentredBody& body) {
    std::vector<double> t(36, 0.0);
    for (int i = 0; i < 6; ++i) t[6 * i + i] = 1.0;
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) t[6 * i + 3 + k] = body.shift[3 * i + k];
    return t;
}

// A box turned and spinning, its geometry 3.7 m off its frame: Tᵀ M_c T is the joint's block
// as the step forms it about the frame, and Tᵀ b_c its bias less the force that swings the
// centre along ω × (ω × r) at zero joint acceleration (the centre's own step stands for it).
TEST(CentreBasis, GivesTheJointsMassMatrixAndBiasForce) {
    const auto model = velorin_test::loaded_model(
        R"(<mujoco><worldbody><body name="b" pos="0 0 2" quat="0.9 0.3 -0.2 0.1"><freejoint/>
        <geom type="box" size="0.1 0.2 0.05" pos="3 -2 1" quat="0.8 0 0.6 0"/></body></worldbody></mujoco>)");
    auto world = velorin_hl::data::make_data(model);
    std::vector<float>& vel = world.get_mut<velorin_core::data::DofKinematics>().vel;
    const float start[6] = {0.5f, -0.3f, 0.2f, 2.0f, -1.0f, 3.0f};
    for (int d = 0; d < 6; ++d) vel[d] = start[d];
    velorin::simulator::step(model, world);

    const auto& bodies = world.get<CentredBodies>().bodies;
    ASSERT_EQ(bodies.size(), 1u);
    const CentredBody& body = bodies[0];
    const auto& inertia = world.get<InertiaMatrixBiasForce>();
    const auto& articulation = model.get<velorin_core::model::LowPhyScene>().articulations[body.articulation];
    ASSERT_EQ(articulation.dof_count, 6u);
    const float* block = inertia.inertia_matrix.data() + inertia.block_offsets[body.articulation];
    const std::vector<double> t = centre_map(body);
    double largest = 0.0;
    for (int i = 0; i < 36; ++i) largest = std::max(largest, std::fabs(static_cast<double>(block[i])));
    double centre_bias[6];
    for (int k = 0; k < 6; ++k) centre_bias[k] = body.bias[k] + (k < 3 ? body.swing[k] : 0.0f);
    for (int r = 0; r < 6; ++r) {
        double bias = 0.0;
        for (int k = 0; k < 6; ++k) bias += t[6 * k + r] * centre_bias[k];
        EXPECT_NEAR(bias, inertia.bias_force[body.dof + r], 1e-4 * (1.0 + std::fabs(bias))) << "bias " << r;
        for (int c = 0; c < 6; ++c) {
            double m = 0.0;
            for (int k = 0; k < 6; ++k)
                for (int l = 0; l < 6; ++l) m += t[6 * k + r] * body.mass_block[6 * k + l] * t[6 * l + c];
            EXPECT_NEAR(m, block[6 * r + c], 1e-5 * largest) << "entry " << r << ", " << c;
        }
    }
}

// A body at its centre, or with its frame within a tenth of its radius of gyration (6 mm for
// this sphere), is solved in its joint's velocities as it always was; one farther off is centred.
TEST(CentreBasis, CentresABodyWhoseFrameLiesOffItsCentre) {
    const struct {
        const char* geom_pos;
        bool centred;
    } cases[] = {{"0 0 0", false}, {"0.005 0 0", false}, {"0.02 0 0", true}, {"0.3 -0.2 0.1", true}, {"2 0 0", true}};
    for (const auto& c : cases) {
        const auto model = velorin_test::loaded_model(
            std::string(R"(<mujoco><worldbody><body name="b" pos="3 0 2"><freejoint/><geom type="sphere" size="0.1" pos=")") +
            c.geom_pos + R"("/></body></worldbody></mujoco>)");
        auto world = velorin_hl::data::make_data(model);
        velorin::simulator::step(model, world);
        EXPECT_EQ(world.get<CentredBodies>().bodies.size(), c.centred ? 1u : 0u) << c.geom_pos;
    }
}

// Rows over world dofs: a row reaching a body gets all six of its columns, turn entries
// J_t − J_s B; other columns pass as they are, in ascending order.
TEST(CentreBasis, RowsReachEveryColumnOfTheBody) {
    CentredBody body;
    body.dof = 2;
    const float b[9] = {0.0f, 1.0f, 2.0f, -1.0f, 0.0f, 0.5f, 3.0f, 0.0f, 0.0f};
    for (int i = 0; i < 9; ++i) body.shift[i] = b[i];
    const std::vector<CentredBody> bodies{body};
    struct Case {
        std::vector<uint64_t> columns;
        std::vector<float> values;
        std::vector<std::pair<uint64_t, float>> expected;
    };
    const Case cases[] = {
        // Off the body: unchanged.
        {{0, 1, 9}, {1.0f, 2.0f, 3.0f}, {{0, 1.0f}, {1, 2.0f}, {9, 3.0f}}},
        // A shift entry alone: J_s = (0, 2, 0), turns −2·(−1, 0, 0.5).
        {{3}, {2.0f}, {{2, 0.0f}, {3, 2.0f}, {4, 0.0f}, {5, 2.0f}, {6, 0.0f}, {7, -1.0f}}},
        // Shift and turn entries with columns either side.
        {{1, 2, 6, 8},
         {5.0f, 1.0f, 1.0f, 4.0f},
         {{1, 5.0f}, {2, 1.0f}, {3, 0.0f}, {4, 0.0f}, {5, 0.0f}, {6, 0.0f}, {7, -2.0f}, {8, 4.0f}}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<uint64_t, float>> got;
        velorin_core::pipeline::inertia_force::row_to_centre(
            c.columns, c.values, bodies, [&](uint64_t column, float value) { got.emplace_back(column, value); });
        EXPECT_EQ(got, c.expected);
    }
}

}  // namespace
