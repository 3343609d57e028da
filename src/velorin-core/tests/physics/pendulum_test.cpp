// Pendulum checks against known answers: the small-angle period and the
// energy of an undamped double pendulum.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "velorin_fixtures/physics_worlds.hpp"
#include "velorin_fixtures/stepping.hpp"

namespace velorin_test {
namespace {

TEST(PendulumPhysics, SmallAnglePeriodMatchesTheory) {
    const float length = 1.0f;
    const float dt = 0.001f;
    World world(pendulum(options_with(dt), length));
    world.kinematics().pos = {0.05f};
    // Times of downward zero crossings of the angle, linearly interpolated.
    std::vector<double> crossings;
    float previous = world.kinematics().pos[0];
    for (int i = 1; i <= 8000 && crossings.size() < 4; ++i) {
        world.step();
        const float q = world.kinematics().pos[0];
        if (previous > 0.0f && q <= 0.0f) crossings.push_back((i - 1 + previous / (previous - q)) * dt);
        previous = q;
    }
    ASSERT_GE(crossings.size(), 3u);
    const double period = (crossings.back() - crossings.front()) / static_cast<double>(crossings.size() - 1);
    // The bob's own inertia (1e-4 about its centre) is part of the pendulum.
    const double expected = 2.0 * std::numbers::pi * std::sqrt((length * length + 1e-4) / (kGravity * length));
    EXPECT_NEAR(period / expected, 1.0, 0.005);
    EXPECT_NEAR(period / (2.0 * std::numbers::pi * std::sqrt(length / kGravity)), 1.0, 0.005);
}

// Kinetic plus potential energy of the double pendulum of double_pendulum().
double energy(const velorin_core::data::DofKinematics& k) {
    const double q1 = k.pos[0], q2 = k.pos[1], w1 = k.vel[0], w2 = k.vel[1];
    // A hinge about y turns the rod (0, 0, −1) to (−sin q, 0, −cos q); only heights matter here.
    const double z1 = -std::cos(q1);
    const double z2 = z1 - std::cos(q1 + q2);
    const double vx1 = -std::cos(q1) * w1, vz1 = std::sin(q1) * w1;
    const double vx2 = vx1 - std::cos(q1 + q2) * (w1 + w2), vz2 = vz1 + std::sin(q1 + q2) * (w1 + w2);
    const double inertia = 1e-4;
    const double kinetic =
        0.5 * (vx1 * vx1 + vz1 * vz1 + vx2 * vx2 + vz2 * vz2) + 0.5 * inertia * (w1 * w1 + (w1 + w2) * (w1 + w2));
    return kinetic + kGravity * (z1 + z2);
}

double max_energy_drift(float dt) {
    World world(double_pendulum(options_with(dt)));
    world.kinematics().pos = {1.2f, -0.6f};
    const double initial = energy(world.kinematics());
    double drift = 0.0;
    const int steps = static_cast<int>(std::lround(10.0 / dt));
    for (int i = 0; i < steps; ++i) {
        world.step();
        drift = std::max(drift, std::fabs(energy(world.kinematics()) - initial));
    }
    return drift;
}

TEST(PendulumPhysics, DoublePendulumEnergyStaysBoundedAndConvergesWithTheStep) {
    const double coarse = max_energy_drift(0.002f);
    const double fine = max_energy_drift(0.001f);
    // Energy scale of the motion: m g L ≈ 10 J.
    EXPECT_LT(coarse, 0.5);
    EXPECT_LT(fine, coarse);
    const double ratio = coarse / fine;
    EXPECT_GT(ratio, 1.5) << coarse << " " << fine;
    EXPECT_LT(ratio, 3.0) << coarse << " " << fine;
}

}  // namespace
}  // namespace velorin_test
