// The first towers a user stacks, on default contacts, options, time step and
// solver, loaded by us and by the peer from one MJCF text and stepped side by
// side: cubes of 10 cm and 1 kg placed exactly on one another over a plane, and
// a square pyramid of them. Each contact carries its share of a body's load, so
// each face sinks by its own load: a stack settles as the peer's does, stands
// under every solver and keeps its top box over the bottom one.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "velorin_core/algorithm/impulse_method/solver/common.hpp"
#include "velorin_core/model/options.hpp"
#include "velorin_fixtures/peer/side_by_side.hpp"

namespace {

namespace peer = velorin_fixtures::peer;
using velorin_core::algorithm::impulse_method::solver::common::SolverType;

constexpr double kHalf = 0.05;  // the cubes' half extent

// A free cube per centre over the plane z = 0, with nothing but the defaults.
std::string cubes_on_a_plane(const std::vector<std::array<double, 3>>& centres, const char* geom) {
    std::string bodies;
    for (const auto& c : centres) {
        bodies += "<body pos=\"" + std::to_string(c[0]) + " " + std::to_string(c[1]) + " " + std::to_string(c[2]) +
                  "\"><freejoint/>" + geom + "</body>";
    }
    return R"(<mujoco><asset><mesh name="cube" vertex="-.05 -.05 -.05 .05 -.05 -.05 .05 .05 -.05 -.05 .05 -.05 )"
           R"(-.05 -.05 .05 .05 -.05 .05 .05 .05 .05 -.05 .05 .05"/></asset><worldbody>)"
           R"(<geom type="plane" size="5 5 0.1"/>)" +
           bodies + "</worldbody></mujoco>";
}

const char* const kBox = R"(<geom type="box" size="0.05 0.05 0.05" mass="1"/>)";
const char* const kMeshBox = R"(<geom type="mesh" mesh="cube" mass="1"/>)";

std::vector<std::array<double, 3>> tower(int count) {
    std::vector<std::array<double, 3>> centres;
    for (int k = 0; k < count; ++k) centres.push_back({0.0, 0.0, kHalf + 2.0 * kHalf * k});
    return centres;
}

// Layers of n × n, (n − 1) × (n − 1), … cubes, each on the gaps of the one below,
// 2 mm apart side by side; the apex last.
std::vector<std::array<double, 3>> pyramid(int base) {
    constexpr double pitch = 2.0 * kHalf + 0.002;
    std::vector<std::array<double, 3>> centres;
    for (int layer = 0; layer < base; ++layer) {
        const int n = base - layer;
        const double start = -0.5 * pitch * (n - 1);
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                centres.push_back({start + pitch * i, start + pitch * j, kHalf + 2.0 * kHalf * layer});
            }
        }
    }
    return centres;
}

peer::SideBySide load(const std::string& mjcf, const std::string& name) {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("velorin_" + name + "_" + std::to_string(::getpid()) + ".xml");
    std::ofstream(file) << mjcf;
    auto scene = peer::load_side_by_side(file);
    std::filesystem::remove(file);
    if (!scene) throw std::runtime_error(scene.error());
    return std::move(*scene);
}

// What a tower did: the top box's height loss after 1 s and its largest horizontal
// drift, and the fastest box at the end, on each side.
struct Settling {
    double height_loss = 0.0;
    double drift = 0.0;
    double fastest = 0.0;
};

struct SideBySideSettling {
    Settling ours;
    Settling peer;
};

double speed(const double* qvel, int body) {
    const double* v = qvel + 6 * body;
    return std::hypot(v[0], v[1], v[2]);
}

// Steps both sides `seconds`; the body whose drift and height count is `top`.
SideBySideSettling settle(peer::SideBySide& scene, int top, double seconds, std::optional<SolverType> solver) {
    if (solver) scene.model.get_mut<velorin_core::model::Options>().solver_type = static_cast<uint8_t>(*solver);
    const double dt = scene.peer.model->opt.timestep;
    const int steps = static_cast<int>(std::lround(seconds / dt));
    const int second = static_cast<int>(std::lround(1.0 / dt));
    const std::vector<double> start = scene.our_positions();
    const double* top_start = start.data() + 7 * top;
    SideBySideSettling out;
    auto track = [&](const double* qpos, Settling& s, int step) {
        const double* q = qpos + 7 * top;
        s.drift = std::max(s.drift, std::hypot(q[0] - top_start[0], q[1] - top_start[1]));
        if (step == second) s.height_loss = top_start[2] - q[2];
    };
    for (int step = 1; step <= steps; ++step) {
        scene.step();
        track(scene.our_positions().data(), out.ours, step);
        track(scene.peer.data->qpos, out.peer, step);
    }
    const std::vector<double> velocities = scene.our_velocities();
    for (int body = 0; body <= top; ++body) {
        out.ours.fastest = std::max(out.ours.fastest, speed(velocities.data(), body));
        out.peer.fastest = std::max(out.peer.fastest, speed(scene.peer.data->qvel, body));
    }
    return out;
}

void print(const char* what, const SideBySideSettling& s) {
    std::printf("%s: height loss after 1 s %.3f mm (peer %.3f), top drift %.3f mm (peer %.3f), fastest %.2g m/s\n",
                what, 1e3 * s.ours.height_loss, 1e3 * s.peer.height_loss, 1e3 * s.ours.drift, 1e3 * s.peer.drift,
                s.ours.fastest);
}

struct SolverRow {
    const char* name;
    std::optional<SolverType> ours;  // none: the loaded default
};

void PrintTo(const SolverRow& row, std::ostream* out) { *out << row.name; }

const SolverRow kSolvers[] = {{"default", std::nullopt},
                              {"pgs", SolverType::PGS},
                              {"pvsor", SolverType::PVSOR},
                              {"psor", SolverType::PSOR},
                              {"newton", SolverType::Newton}};

class TenBoxTower : public testing::TestWithParam<SolverRow> {};

// Ten cubes stand 10 s over their start, settling as far as the peer's in the first second.
TEST_P(TenBoxTower, StandsAndSettlesAsThePeers) {
    peer::SideBySide scene = load(cubes_on_a_plane(tower(10), kBox), "tower");
    const SideBySideSettling s = settle(scene, 9, 10.0, GetParam().ours);
    print(GetParam().name, s);
    EXPECT_LE(s.ours.drift, 0.001);
    EXPECT_LT(s.ours.fastest, 0.01);
    EXPECT_GT(s.ours.height_loss, s.peer.height_loss / 1.2);
    EXPECT_LT(s.ours.height_loss, s.peer.height_loss * 1.2);
}

INSTANTIATE_TEST_SUITE_P(Solvers, TenBoxTower, testing::ValuesIn(kSolvers),
                         [](const testing::TestParamInfo<SolverRow>& info) { return std::string(info.param.name); });

// One box rests as deep as the peer's, and towers of 2, 5 and 10 sink as far in 1 s:
// each face's depth follows the load it carries, not its lever arm to the centre.
TEST(DefaultStacks, SinkAsFarAsThePeers) {
    for (const int count : {1, 2, 5, 10}) {
        SCOPED_TRACE(count);
        peer::SideBySide scene = load(cubes_on_a_plane(tower(count), kBox), "sinking");
        const SideBySideSettling s = settle(scene, count - 1, 1.0, std::nullopt);
        print(("tower of " + std::to_string(count)).c_str(), s);
        EXPECT_GT(s.ours.height_loss, s.peer.height_loss / 1.2);
        EXPECT_LT(s.ours.height_loss, s.peer.height_loss * 1.2);
    }
}

// A pyramid of 4 × 4, 3 × 3, 2 × 2 and one cube keeps its apex within 2 mm for 10 s.
TEST(DefaultStacks, PyramidOfBoxesStands) {
    const std::vector<std::array<double, 3>> centres = pyramid(4);
    peer::SideBySide scene = load(cubes_on_a_plane(centres, kBox), "pyramid");
    const int apex = static_cast<int>(centres.size()) - 1;
    const SideBySideSettling s = settle(scene, apex, 10.0, std::nullopt);
    print("pyramid", s);
    EXPECT_LE(s.ours.drift, 0.002);
    EXPECT_LT(s.ours.fastest, 0.01);
}

}  // namespace
