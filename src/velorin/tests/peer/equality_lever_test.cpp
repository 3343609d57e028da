// Welds and connects metres from the held body's centre of mass, stepped for a
// second beside the peer and beside our primal Newton solver: the default solver
// must follow Newton's motion step by step (no ringing) and stay near the peer's.
// Soft welds, whose impedance rises with their error, must soften alike however
// the error lines up with the world's axes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "peer/held_box.hpp"
#include "velorin/simulator/step.hpp"
#include "velorin_core/algorithm/impulse_method/solver/common.hpp"
#include "velorin_core/model/options.hpp"
#include "velorin_fixtures/peer/side_by_side.hpp"

namespace {

namespace peer = velorin_fixtures::peer;
using velorin_peer_tests::drift;
using velorin_peer_tests::HeldBox;
using velorin_peer_tests::peer_positions;
using velorin_peer_tests::tilt;

// How much farther the box's origin is from the world origin than at the start.
double radial_drift(const std::vector<double>& qpos, const std::vector<double>& start) {
    return std::hypot(qpos[0], qpos[1], qpos[2]) - std::hypot(start[0], start[1], start[2]);
}

struct LeverRow {
    const char* name;
    HeldBox box;
    double (*measure)(const std::vector<double>& qpos, const std::vector<double>& start);
};

void PrintTo(const LeverRow& row, std::ostream* out) { *out << row.name; }

const LeverRow kLevers[] = {
    // Welded to the world 2 m from the origin, where the weld holds it.
    {"weld_2m", {"2 0 0", "0 0 0", R"(<weld body1="box"/>)"}, drift},
    // Hanging 3.7 m along gravity from a connect at the origin.
    {"connect_3_7m_hanging",
     {"1 2 3", "0 0 0", R"(<connect body1="box" body2="fixed" anchor="-1 -2 -3"/>)", R"(gravity="1 2 3")"},
     radial_drift},
    // Released 37° off the vertical: the pull on the connect changes as it swings.
    {"connect_3_7m_pendulum", {"1 2 -3", "0 0 0", R"(<connect body1="box" body2="fixed" anchor="-1 -2 3"/>)"},
     radial_drift},
};

class EqualityLever : public testing::TestWithParam<LeverRow> {};

// Every step of the second after the first tenth (from rest the drift is too small to
// compare) against Newton's step and the peer's.
TEST_P(EqualityLever, DefaultSolverFollowsNewtonStepByStep) {
    const LeverRow& row = GetParam();
    peer::SideBySide scene = velorin_peer_tests::load_held_box(row.box, row.name, testing::TempDir());
    peer::SideBySide newton = velorin_peer_tests::load_held_box(row.box, row.name, testing::TempDir());
    newton.model.get_mut<velorin_core::model::Options>().solver_type =
        static_cast<uint8_t>(velorin_core::algorithm::impulse_method::solver::common::SolverType::Newton);
    const std::vector<double> start = peer_positions(scene);
    double worst_to_newton = 1.0, worst_to_peer = 1.0;
    for (int i = 1; i <= 500; ++i) {
        scene.step();
        velorin::simulator::step(newton.model, newton.world);
        if (i < 50) continue;
        const double ours = row.measure(scene.our_positions(), start);
        const double converged = row.measure(newton.our_positions(), start);
        const double theirs = row.measure(peer_positions(scene), start);
        ASSERT_GT(converged, 0.0) << "step " << i;
        ASSERT_GT(theirs, 0.0) << "step " << i;
        worst_to_newton = std::max({worst_to_newton, ours / converged, converged / ours});
        worst_to_peer = std::max({worst_to_peer, ours / theirs, theirs / ours});
        if (i % 100 == 0) {
            std::printf("%s at %.1f s: %.4f mm, Newton's %.4f mm, the peer's %.4f mm\n", row.name, 0.002 * i,
                        1e3 * ours, 1e3 * converged, 1e3 * theirs);
        }
    }
    EXPECT_LE(worst_to_newton, 1.2);
    EXPECT_LE(worst_to_peer, 1.5);
}

INSTANTIATE_TEST_SUITE_P(Cases, EqualityLever, testing::ValuesIn(kLevers),
                         [](const testing::TestParamInfo<LeverRow>& info) { return std::string(info.param.name); });

// A soft weld (d0 = 0: no impedance at zero error, full impedance at 1 cm) holds the box
// away from the origin, its centre of mass off its frame's origin so that it also tilts.
// The second case is the first turned 53° about the vertical (gravity's axis): the same
// motion, its error now split over two world axes.
TEST(SoftWeld, SagsAndTiltsAsThePeersAlikeInATurnedWorld) {
    const char* kSoft = R"(<weld body1="box" solimp="0 0.96 0.01"/>)";
    const HeldBox kCases[] = {{"0.5 0 0", "0 0.2 0", kSoft}, {"0.3 0.4 0", "0 0.2 0", kSoft, "", "0 0 53.130102"}};
    double sags[2], tilts[2];
    for (size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(kCases[k].position);
        peer::SideBySide scene = velorin_peer_tests::load_held_box(kCases[k], "soft_weld", testing::TempDir());
        const std::vector<double> start = peer_positions(scene);
        scene.step(500);
        const std::vector<double> ours = scene.our_positions();
        const std::vector<double> theirs = peer_positions(scene);
        sags[k] = drift(ours, start);
        tilts[k] = tilt(ours, start);
        std::printf("soft weld at %s: sags %.3f mm and tilts %.4f deg, the peer's %.3f mm and %.4f deg\n",
                    kCases[k].position, 1e3 * sags[k], tilts[k] * 180.0 / M_PI, 1e3 * drift(theirs, start),
                    tilt(theirs, start) * 180.0 / M_PI);
        EXPECT_LE(sags[k], 1.3 * drift(theirs, start));
        EXPECT_GE(sags[k], drift(theirs, start) / 1.3);
        EXPECT_LE(tilts[k], 1.3 * tilt(theirs, start));
        EXPECT_GE(tilts[k], tilt(theirs, start) / 1.3);
    }
    EXPECT_NEAR(sags[1], sags[0], 0.01 * sags[0]);
    EXPECT_NEAR(tilts[1], tilts[0], 0.01 * tilts[0]);
}

}  // namespace
