// A stack of ten identical boxes placed exactly on one another, loaded as a
// user loads it (every compile plug-in) and stepped beside the peer with each
// solver: by symmetry nothing pushes it sideways, so the top box must stay
// over the bottom one. A biased contact manifold, friction basis or solve
// order shows as a drift that grows; rounding and an unconverged sweep only
// jostle it, as they jostle the peer's.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <ostream>

#include "velorin_core/algorithm/impulse_method/solver/common.hpp"
#include "velorin_core/model/options.hpp"
#include "velorin_fixtures/peer/side_by_side.hpp"

namespace {

namespace peer = velorin_fixtures::peer;
using velorin_core::algorithm::impulse_method::solver::common::SolverType;

const std::filesystem::path kStack = std::filesystem::path(VELORIN_PEER_MODELS_DIR) / "box_stack_stiff.xml";

struct SolverRow {
    const char* name;
    SolverType ours;
    int peer;      // mjtSolver
    double bound;  // of the top box's drift, m
};

void PrintTo(const SolverRow& row, std::ostream* out) { *out << row.name; }

// Newton solves each step to convergence: only rounding moves the stack (the
// float32 poses leave 2 of the 4 floor corners touching at step 1). PGS stops
// at 100 sweeps, and its unconverged impulses jostle the stack by millimetres
// on both sides (the peer's by up to 8 mm in 12 s); a lean grows past both.
const SolverRow kSolvers[] = {{"pgs", SolverType::PGS, mjSOL_PGS, 0.01},
                              {"newton", SolverType::Newton, mjSOL_NEWTON, 0.001}};

constexpr int kSteps = 2500;  // 5 s
constexpr int kTop = 9;       // the top box's free joint, in the peer's layout

// The top box's horizontal distance from the vertical through its start.
double drift(const double* qpos) {
    const double* top = qpos + 7 * kTop;
    return std::hypot(top[0], top[1]);
}

class BoxStackUpright : public testing::TestWithParam<SolverRow> {};

TEST_P(BoxStackUpright, TopBoxStaysOverTheBottomOne) {
    auto scene = peer::load_side_by_side(kStack);
    ASSERT_TRUE(scene.has_value()) << scene.error();
    scene->model.get_mut<velorin_core::model::Options>().solver_type = static_cast<uint8_t>(GetParam().ours);
    scene->peer.model->opt.solver = GetParam().peer;

    double ours_max = 0.0;
    double peer_max = 0.0;
    double ours_height = 0.0;
    for (int step = 0; step < kSteps; ++step) {
        scene->step();
        const auto qpos = scene->our_positions();
        ours_max = std::max(ours_max, drift(qpos.data()));
        peer_max = std::max(peer_max, drift(scene->peer.data->qpos));
        ours_height = qpos[7 * kTop + 2];
    }
    std::printf("%s: the top box's largest drift in %d steps: %.3g m here, %.3g m in the peer\n", GetParam().name,
                kSteps, ours_max, peer_max);
    // Still a stack (no box slid off or tipped over): the top box near its resting height.
    EXPECT_NEAR(ours_height, scene->peer.data->qpos[7 * kTop + 2], 0.01);
    EXPECT_LT(ours_max, std::max(GetParam().bound, peer_max));
}

INSTANTIATE_TEST_SUITE_P(Solvers, BoxStackUpright, testing::ValuesIn(kSolvers),
                         [](const testing::TestParamInfo<SolverRow>& info) { return std::string(info.param.name); });

}  // namespace
