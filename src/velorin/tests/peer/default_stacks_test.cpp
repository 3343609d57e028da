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
#include "velorin_collision/contact.hpp"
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
    double drift;                    // bound on the top box's drift over 10 s, m
    double speed;                    // bound on the fastest box at 10 s, m/s
};

void PrintTo(const SolverRow& row, std::ostream* out) { *out << row.name; }

// Newton settles the tower: its rocking dies out within 2 s. The sweeps of PGS and its
// over-relaxed kin leave the tower rocking by a few millimetres (PVSOR by about 8 mm): a run
// of sweeps ends once no row's velocity moves by more than the tolerance, and the velocity
// error it leaves does work on the bodies each step. The peer's PGS topples the same tower
// within 10 s.
const SolverRow kSolvers[] = {{"default", std::nullopt, 0.005, 0.02},
                              {"pgs", SolverType::PGS, 0.005, 0.02},
                              {"pvsor", SolverType::PVSOR, 0.012, 0.06},
                              {"psor", SolverType::PSOR, 0.005, 0.02},
                              {"newton", SolverType::Newton, 0.001, 0.01}};

// Ten boxes in 1 s sink by the sum of their faces' steady depths under their loads
// (EveryFaceSinksByItsOwnLoad), 6.1 mm.
constexpr double kTenTowerSteadySinking = 0.006101;

class TenBoxTower : public testing::TestWithParam<SolverRow> {};

// Ten cubes stand 10 s over their start, having settled by their faces' law in the first second.
TEST_P(TenBoxTower, StandsOverItsBase) {
    peer::SideBySide scene = load(cubes_on_a_plane(tower(10), kBox), "tower");
    const SideBySideSettling s = settle(scene, 9, 10.0, GetParam().ours);
    print(GetParam().name, s);
    EXPECT_LE(s.ours.drift, GetParam().drift);
    EXPECT_LT(s.ours.fastest, GetParam().speed);
    EXPECT_NEAR(s.ours.height_loss, kTenTowerSteadySinking, 0.05 * kTenTowerSteadySinking);
}

INSTANTIATE_TEST_SUITE_P(Solvers, TenBoxTower, testing::ValuesIn(kSolvers),
                         [](const testing::TestParamInfo<SolverRow>& info) { return std::string(info.param.name); });

// Towers of box-shaped convex meshes, where the peer's topple (its mesh pairs touch at one
// point each): ten stand under PGS and Newton, twenty under Newton.
TEST(DefaultStacks, MeshTowersStand) {
    struct Case {
        int count;
        SolverType solver;
        double drift;
    };
    const Case cases[] = {{10, SolverType::PGS, 0.005}, {10, SolverType::Newton, 0.001}, {20, SolverType::Newton, 0.001}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " meshes, solver " + std::to_string(static_cast<int>(c.solver)));
        peer::SideBySide scene = load(cubes_on_a_plane(tower(c.count), kMeshBox), "mesh_tower");
        const SideBySideSettling s = settle(scene, c.count - 1, 10.0, c.solver);
        print("mesh tower", s);
        EXPECT_LE(s.ours.drift, c.drift);
        EXPECT_LT(s.ours.fastest, 0.02);
    }
}

// The steady depth of one contact under the default law: the contact's force f against its
// bodies' inverse weight w balances the reference spring, x = w·f·(1 − d(x)) / (k·d(x)²), with
// k = 1 / (dmax²·t²·ζ²) of the default time constant t = 0.02 s and damping ratio ζ = 1, and
// the impedance d(x) rising from 0.9 to 0.95 over 1 mm along a power-2 curve.
double steady_depth(double inverse_weight, double force) {
    constexpr double d0 = 0.9, dmax = 0.95, width = 0.001, middle = 0.5, power = 2.0;
    const double k = 1.0 / (dmax * dmax * 0.02 * 0.02);
    auto impedance = [&](double x) {
        const double r = std::min(x / width, 1.0);
        const double y = r < middle ? std::pow(r, power) / std::pow(middle, power - 1.0)
                                    : 1.0 - std::pow(1.0 - r, power) / std::pow(1.0 - middle, power - 1.0);
        return d0 + y * (dmax - d0);
    };
    double lo = 0.0, hi = 0.01;
    for (int i = 0; i < 60; ++i) {
        const double x = 0.5 * (lo + hi);
        const double d = impedance(x);
        (x < inverse_weight * force * (1.0 - d) / (k * d * d) ? lo : hi) = x;
    }
    return 0.5 * (lo + hi);
}

// Towers of 1, 2, 5 and 10 after 1 s: every face (the floor's under the bottom box, then
// each box's on the one below) sinks to the steady depth of its load shared by its four
// contacts, against 1/m for the floor's and 2/m between two boxes. The peer's faces carry
// the same law: its floor contacts report our depth, and so do its box-on-box contacts,
// though its boxes overlap twice what those contacts report (their centres come closer by
// 2 × 0.207 mm in the tower of 2): its towers sink further than their contacts' law (the
// tower of ten 11.6 mm in 1 s, ours 6.3 mm, the sum of the steady depths 6.1 mm).
TEST(DefaultStacks, EveryFaceSinksByItsOwnLoad) {
    constexpr double kWeight = 9.81;  // one box, N
    for (const int count : {1, 2, 5, 10}) {
        SCOPED_TRACE(count);
        peer::SideBySide scene = load(cubes_on_a_plane(tower(count), kBox), "sinking");
        const SideBySideSettling s = settle(scene, count - 1, 1.0, std::nullopt);
        print(("tower of " + std::to_string(count)).c_str(), s);
        const std::vector<double> q = scene.our_positions();
        const mjData& peer_data = *scene.peer.data;
        double ours_sum = 0.0, expected_sum = 0.0, peer_sum = 0.0;
        for (int face = 0; face < count; ++face) {
            const double below = face == 0 ? 0.0 : q[7 * (face - 1) + 2] + kHalf;
            const double ours = below - (q[7 * face + 2] - kHalf);
            const double expected = steady_depth(face == 0 ? 1.0 : 2.0, (count - face) * kWeight / 4.0);
            // The peer's contacts between geometry `face` (the floor, then box face − 1) and box `face`.
            double peer_depth = 0.0;
            int peer_contacts = 0;
            for (int c = 0; c < peer_data.ncon; ++c) {
                const mjContact& contact = peer_data.contact[c];
                if (std::min(contact.geom1, contact.geom2) == face && std::max(contact.geom1, contact.geom2) == face + 1) {
                    peer_depth -= contact.dist;
                    ++peer_contacts;
                }
            }
            ASSERT_GT(peer_contacts, 0) << "face " << face;
            peer_depth /= peer_contacts;
            std::printf("  face %d: %.4f mm, steady %.4f mm, the peer's contacts %.4f mm\n", face, 1e3 * ours,
                        1e3 * expected, 1e3 * peer_depth);
            // The tower of ten still rocks by a millimetre at 1 s under PGS, tilting its faces: its
            // faces are held to their sum.
            if (count <= 5) {
                EXPECT_NEAR(ours, expected, 0.1 * expected) << "face " << face;
                EXPECT_NEAR(ours, peer_depth, 0.2 * peer_depth) << "face " << face;
            }
            ours_sum += ours;
            expected_sum += expected;
            peer_sum += peer_depth;
        }
        EXPECT_NEAR(ours_sum, expected_sum, 0.05 * expected_sum);
        EXPECT_NEAR(ours_sum, peer_sum, 0.05 * peer_sum);
        if (count == 1) {
            EXPECT_NEAR(s.ours.height_loss, s.peer.height_loss, 0.2 * s.peer.height_loss);
        }
    }
}

// A pyramid of 4 × 4, 3 × 3, 2 × 2 and one cube keeps its apex within 2 mm for 10 s. (The
// peer's default contact buffer of 100 overflows on its contacts: its side is not compared.)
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
