// Stability over many worlds: a batch of worlds of one scene, each from the
// initial pose with its own seeded random joint velocities, stepped a long
// time by us (in one batch, as the Python module steps it) and by the peer
// from the same inputs, counting the worlds whose state went bad: a
// coordinate or velocity not finite, or beyond the peer's bound of 1e10. The
// peer resets such a world itself, so its count is of the worlds that
// reported a bad position, velocity or acceleration. We may not go bad where
// the peer stays good. A row's known issue skips it, with the counts, while
// we still do.
//
// Slow (a minute): registered under the "Stability" configuration only,
//     ctest --test-dir build -C Stability -L stability --output-on-failure

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <ostream>
#include <random>
#include <span>
#include <vector>

#include "korvane_parallel/fork_join.hpp"
#include "velorin/simulator/step.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/pipeline/constraints/report_model.hpp"
#include "velorin_core/pipeline/constraints/reports.hpp"
#include "velorin_fixtures/peer/side_by_side.hpp"

namespace {

namespace peer = velorin_fixtures::peer;
using korvane_parallel::traits::IndexRange;

struct StabilityRow {
    const char* name;
    std::filesystem::path file;
    double speed;  // every joint velocity drawn in [-speed, speed]
    bool peer_time_step = false;
    int worlds = 1024;
    int steps = 2000;
    const char* known_issue = nullptr;
};

void PrintTo(const StabilityRow& row, std::ostream* out) { *out << row.name; }

const std::filesystem::path kOurs = VELORIN_PEER_MODELS_DIR;

const StabilityRow kRows[] = {
    {.name = "humanoid_speed_0_1",
     .file = peer::kSampleModels / "humanoid/humanoid.xml",
     .speed = 0.1},
    {.name = "humanoid_speed_0_5",
     .file = peer::kSampleModels / "humanoid/humanoid.xml",
     .speed = 0.5},
    // A URDF file names no time step: both at the peer's (0.002 s; ours defaults to 0.01 s).
    {.name = "arm7_urdf_speed_0_5", .file = kOurs / "arm7.urdf", .speed = 0.5, .peer_time_step = true},
    // Its neighbouring links' meshes overlap at rest, 4.6 cm deep, through contacts nearly
    // along the hip axes: each step's contact rows differ much from the last's.
    {.name = "solo12_fixed_speed_0_1",
     .file = std::filesystem::path(VELORIN_URDF_ROBOTS_DIR) / "solo_description/robots/solo12-fixed.urdf",
     .speed = 0.1,
     .peer_time_step = true,
     .worlds = 64},
};

// Initial velocities of every world, in the peer's layout; world w draws from seed w.
std::vector<std::vector<double>> initial_velocities(int worlds, int nv, double speed) {
    std::vector<std::vector<double>> out(static_cast<size_t>(worlds), std::vector<double>(static_cast<size_t>(nv)));
    for (int w = 0; w < worlds; ++w) {
        std::mt19937 random(static_cast<unsigned>(w));
        std::uniform_real_distribution<double> draw(-speed, speed);
        for (double& v : out[static_cast<size_t>(w)]) v = draw(random);
    }
    return out;
}

// The peer's bound on coordinates, velocities and accelerations (mjMAXVAL).
constexpr float kBound = 1e10f;

struct OurCounts {
    int non_finite = 0;
    int beyond_bound = 0;  // finite, but some value beyond kBound
    double mean_sweeps = 0.0;  // unilateral sweeps an island solve takes, over every step of every world
};

// Raises `peak` to the largest finite |v| of `values`.
template <class Values>
void raise_peak(const Values& values, double& peak) {
    for (const auto v : values) {
        const double magnitude = std::abs(static_cast<double>(v));
        if (std::isfinite(magnitude) && magnitude > peak) peak = magnitude;
    }
}

// The smallest, median and largest of the worlds' peak joint speeds.
void print_peaks(const char* name, const char* who, std::vector<double> peaks) {
    std::sort(peaks.begin(), peaks.end());
    std::printf("%s: peak |joint speed| over the worlds %s: min %.3g, median %.3g, max %.3g\n", name, who,
                peaks.front(), peaks[peaks.size() / 2], peaks.back());
}

OurCounts our_bad_worlds(const peer::SideBySide& scene, const std::vector<std::vector<double>>& velocities, int steps,
                         std::vector<double>& peaks) {
    std::vector<velorin_core::data::InstanceState> worlds(velocities.size(), scene.world);
    std::vector<double> sweeps(worlds.size(), 0.0);
    for (size_t w = 0; w < worlds.size(); ++w)
        scene.map.velocities_to_ours(velocities[w], worlds[w].get_mut<velorin_core::data::DofKinematics>().vel);
    korvane_parallel::fork_join::parallel_for_repeated(
        IndexRange{0, worlds.size()}, static_cast<uint64_t>(steps),
        [&](size_t w) {
            const bool stepped = velorin::simulator::step(scene.model, worlds[w]).has_value();
            raise_peak(worlds[w].get<velorin_core::data::DofKinematics>().vel, peaks[w]);
            if (const auto* report = worlds[w].try_get<velorin_core::pipeline::constraints::SolveConstraintsReport>())
                sweeps[w] += report->mean_unilateral_iterations;
            return stepped;
        },
        korvane_parallel::fork_join::kWorldBatchPlan);
    OurCounts counts;
    for (const auto& world : worlds) {
        const auto& dofs = world.get<velorin_core::data::DofKinematics>();
        bool finite = true, bounded = true;
        for (const std::vector<float>* values : {&dofs.pos, &dofs.vel}) {
            for (const float v : *values) {
                finite = finite && std::isfinite(v);
                bounded = bounded && std::abs(v) <= kBound;
            }
        }
        counts.non_finite += !finite;
        counts.beyond_bound += finite && !bounded;
    }
    for (const double sum : sweeps) counts.mean_sweeps += sum / (static_cast<double>(steps) * worlds.size());
    return counts;
}

// The peer prints a warning for each bad world; the counts are what matters here.
void quiet(const char*) {}

int peer_bad_worlds(const mjModel& model, const std::vector<std::vector<double>>& velocities, int steps,
                    std::vector<double>& peaks) {
    using Data = std::unique_ptr<mjData, decltype(&mj_deleteData)>;
    std::vector<Data> worlds;
    for (const auto& qvel : velocities) {
        worlds.emplace_back(mj_makeData(&model), mj_deleteData);
        std::copy(qvel.begin(), qvel.end(), worlds.back()->qvel);
    }
    void (*previous)(const char*) = mju_user_warning;
    mju_user_warning = quiet;
    korvane_parallel::fork_join::parallel_for_repeated(
        IndexRange{0, worlds.size()}, static_cast<uint64_t>(steps),
        [&](size_t w) {
            mj_step(&model, worlds[w].get());
            raise_peak(std::span<const double>(worlds[w]->qvel, static_cast<size_t>(model.nv)), peaks[w]);
            return true;
        },
        korvane_parallel::fork_join::kWorldBatchPlan);
    mju_user_warning = previous;
    int bad = 0;
    for (const Data& d : worlds) {
        bad +=
            d->warning[mjWARN_BADQPOS].number + d->warning[mjWARN_BADQVEL].number + d->warning[mjWARN_BADQACC].number >
            0;
    }
    return bad;
}

class PeerStability : public testing::TestWithParam<StabilityRow> {};

TEST_P(PeerStability, NoMoreBadWorldsThanThePeer) {
    const StabilityRow& row = GetParam();
    if (!std::filesystem::exists(row.file)) GTEST_SKIP() << row.file << " is not installed";
    auto scene = peer::load_side_by_side(row.file);
    ASSERT_TRUE(scene.has_value()) << scene.error();
    if (row.peer_time_step) scene->use_peer_time_step();
    // The solve's statistics, for the sweeps printed below; they change no motion.
    scene->model.get_mut<velorin_core::pipeline::constraints::ConstraintsReportModel>().enabled = true;
    const auto velocities = initial_velocities(row.worlds, scene->map.nv, row.speed);
    std::vector<double> our_peaks(velocities.size(), 0.0);
    std::vector<double> peer_peaks(velocities.size(), 0.0);
    const OurCounts ours = our_bad_worlds(*scene, velocities, row.steps, our_peaks);
    const int theirs = peer_bad_worlds(*scene->peer.model, velocities, row.steps, peer_peaks);
    const int our_bad = ours.non_finite + ours.beyond_bound;
    std::printf("%s: of %d worlds after %d steps, %d bad here (%d not finite, %d beyond 1e10), %d in the peer\n",
                row.name, row.worlds, row.steps, our_bad, ours.non_finite, ours.beyond_bound, theirs);
    print_peaks(row.name, "here", our_peaks);
    std::printf("%s: %.1f unilateral sweeps an island solve here (mean)\n", row.name, ours.mean_sweeps);
    print_peaks(row.name, "in the peer", peer_peaks);
    if (row.known_issue != nullptr) {
        if (our_bad <= theirs) {
            std::printf("%s: no more bad worlds than the peer now; clear its known issue (%s)\n", row.name,
                        row.known_issue);
        } else {
            GTEST_SKIP() << "known: " << row.known_issue << ": " << our_bad << " bad worlds here, " << theirs
                         << " in the peer";
        }
    }
    EXPECT_LE(our_bad, theirs);
}

INSTANTIATE_TEST_SUITE_P(Batches, PeerStability, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<StabilityRow>& info) { return std::string(info.param.name); });

}  // namespace
