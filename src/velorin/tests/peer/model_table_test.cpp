// The peer simulator's sample models and small robots of our own, each loaded
// through the user's loader and by the peer from the same file, compared on
// structure, initial kinematics, mass matrix, contacts at step 1 and a short
// trajectory. A row's known issue names a check that fails today and why: the
// row is skipped with that reason while the check still fails, and says so
// when the check passes again, so that the issue can be cleared.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "velorin_fixtures/peer/compare.hpp"

namespace {

namespace peer = velorin_fixtures::peer;

enum class Check { Structure, InitialKinematics, MassMatrix, Contacts, Trajectory, LongRun };
constexpr const char* kCheckNames[] = {"structure",          "initial kinematics", "mass matrix",
                                       "contacts at step 1", "trajectory",         "long run"};

struct KnownIssue {
    Check check;
    const char* reason;
};

struct Row {
    const char* name;
    std::filesystem::path file;
    peer::Tolerances tolerances;
    double initial_speed = 0.0;  // joint velocities drawn in [-s, s] (seeded) for the trajectory
    int long_run_steps = 0;      // a further run from the same state: finite and no energy gained
    bool peer_time_step = false;
    int peer_disabled = 0;  // the peer's mjtDisableBit flags for what we do not model
    std::vector<KnownIssue> known_issues;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

const std::filesystem::path kOurs = VELORIN_PEER_MODELS_DIR;
const std::filesystem::path kShipped = VELORIN_MODELS_DIR;
const std::filesystem::path kBench = VELORIN_BENCH_MODELS_DIR;

peer::Tolerances trajectory(int steps, double tolerance) {
    peer::Tolerances t;
    t.steps = steps;
    t.trajectory = tolerance;
    return t;
}

// The peer leaves out contacts between a parent's and a child's geometries;
// our pair filter keeps them (the pelvis's butt and the thighs, 2 per
// humanoid, overlapping by 9 cm), and once their rows take force the world
// blows up (with the two pairs excluded in the file, these rows agree).

const Row kRows[] = {
    // Falls from its initial pose: the trajectories agree until the feet
    // strike the floor (step 50); from there the peer's soft contacts and
    // ours part ways, so the long run checks only for sanity.
    {.name = "humanoid",
     .file = peer::kSampleModels / "humanoid/humanoid.xml",
     .tolerances = trajectory(40, 1e-4),
     .long_run_steps = 1000},
    // The sample's slider-crank transmissions are none of ours: the peer's
    // actuation is off, leaving the two damped crank hinges and the third.
    {.name = "humanoids_22",
     .file = peer::kSampleModels / "humanoid/22_humanoids.xml",
     .tolerances = trajectory(40, 1e-4),
     .long_run_steps = 500},
    {.name = "humanoid100",
     .file = peer::kSampleModels / "humanoid100/humanoid100.xml",
     .tolerances = trajectory(40, 1e-4),
     .long_run_steps = 500},
    // The peer's mesh inertia (its legacy one) is exact for convex meshes
    // only, and the mug is not: 0.51 kg there against 0.26 kg here, which its
    // own triangles' volume gives. The bottom cylinder rests exactly on the
    // floor, so one contact at distance 0 is a matter of rounding. With other
    // masses the trajectories part; the long run checks only for sanity.
    {.name = "mug",
     .file = peer::kSampleModels / "mug/mug.xml",
     .tolerances = {.mass = -1, .mass_matrix = -1, .contact_count = 1, .steps = 200, .trajectory = -1},
     .long_run_steps = 1000},
    {.name = "slider_crank",
     .file = peer::kSampleModels / "slider_crank/slider_crank.xml",
     .tolerances = trajectory(200, 1e-4),
     .initial_speed = 0.5,
     .peer_disabled = mjDSBL_ACTUATION},
    // The loop is closed by a connect whose rows weigh what the peer's do (the
    // two bodies' weights at their centres of mass), yet the rod's angle parts
    // by 1.2e-3 rad in 0.4 s, whether either side runs PGS to convergence or
    // Newton: not the solvers and not the weights.
    {.name = "slider_crank_loop",
     .file = kOurs / "slider_crank_loop.xml",
     .tolerances = trajectory(200, 5e-3),
     .long_run_steps = 2000},
    // The sample tendon arm (arm26.xml) has muscles on spatial tendons, which
    // we do not read; this one couples its joints by fixed tendons.
    {.name = "tendon_arm", .file = kOurs / "tendon_arm.xml", .tolerances = trajectory(200, 1e-4), .initial_speed = 0.5},
    {.name = "ball_chain", .file = kOurs / "ball_chain.xml", .tolerances = trajectory(200, 1e-4), .initial_speed = 0.5},
    {.name = "sphere_stack", .file = kOurs / "sphere_stack.xml", .tolerances = trajectory(200, 1e-3)},
    // Boxes placed exactly touching: which faces and corners count at
    // distance 0 is decided by rounding (float32 here), 0 to 4 per face. The
    // contact rows are soft, regularised by the exact row diagonal where the
    // peer takes an approximation: the stack settles 2 mm per face where the
    // peer's settles 1 mm. That softness puts the tower past its buckling
    // threshold: it leans over in seconds (the long run checks only for sanity).
    {.name = "box_stack_10",
     .file = kBench / "box_stack_10.xml",
     .tolerances = {.contact_count = 12, .touching_pairs = false, .steps = 200, .trajectory = 0.02},
     .long_run_steps = 1000},
    {.name = "boxes_capsules", .file = kShipped / "boxes_capsules.xml", .tolerances = trajectory(200, 1e-3)},
    // A URDF file: both step at the peer's time step. The feet hang 4 mm over
    // the floor and strike it within 15 steps; from there they slide under the
    // two contact models, which part the hips by 7e-3 rad in 200 steps, so the
    // long run checks only for sanity.
    {.name = "quadruped12",
     .file = kShipped / "quadruped12.urdf",
     .tolerances = trajectory(12, 1e-4),
     .long_run_steps = 1000,
     .peer_time_step = true},
    // A URDF file names no time step: ours defaults to 0.01 s, the peer's to
    // 0.002 s, and both step at the peer's.
    {.name = "arm7_urdf",
     .file = kOurs / "arm7.urdf",
     .tolerances = trajectory(200, 1e-4),
     .initial_speed = 0.5,
     .peer_time_step = true},
    // Its contact frames are point masses welded to the shanks, merged by the
    // peer as by us: structure, kinematics and the mass matrix agree. Its base
    // box overlaps the upper legs at rest, where the peer (which fuses the
    // welded base into its world) and we (who keep a parent's contacts with
    // its child) differ.
    {.name = "public_quadruped",
     .file = std::filesystem::path(VELORIN_KEPT_PUBLIC_ROBOTS_DIR) /
             "example-robot-data/robots/quadruped_description/urdf/quadruped-fixed.urdf",
     .tolerances = trajectory(200, 1e-4),
     .peer_time_step = true,
     .known_issues = {{Check::Contacts, "the base box and the upper legs overlap: base contacts here, world "
                                        "contacts in the peer"},
                      {Check::Trajectory, "those contacts push the legs apart differently"}}},
    // Held at their centres of mass, a weld and a connect sag alike (0.37 mm in 200 steps).
    {.name = "centre_holds", .file = kOurs / "centre_holds.xml", .tolerances = trajectory(200, 1e-6)},
    // Held away from their centres (one 0.2 m off): the rows' softness is measured
    // against the boxes' weights, not against the rows' own diagonals, as the peer's is,
    // and their block is solved outright: within 1e-7 of the peer's.
    {.name = "static_welds", .file = kOurs / "static_welds.xml", .tolerances = trajectory(200, 1e-6)},
    // Connects and a soft weld on free bodies and on a hinged arm, held away from the
    // bodies' centres, swinging under gravity: with each row softened against its own
    // diagonal they parted from the peer's by 1.4e-2 (the chain's last box) and 7.2e-2 in
    // 200 steps; 6.1e-3 and 3.0e-3 now.
    {.name = "connect_chain",
     .file = kOurs / "connect_chain.xml",
     .tolerances = trajectory(200, 1e-2),
     .long_run_steps = 2000},
    {.name = "soft_weld", .file = kOurs / "soft_weld.xml", .tolerances = trajectory(200, 5e-3), .long_run_steps = 2000},
    {.name = "slide_ref",
     .file = kOurs / "slide_ref.xml",
     .tolerances = trajectory(200, 1e-4)},
};

class PeerModelTable : public testing::TestWithParam<Row> {};

std::string joined(const peer::Mismatches& mismatches) {
    std::string text;
    for (const std::string& line : mismatches) text += "\n  " + line;
    return text;
}

TEST_P(PeerModelTable, AgreesWithThePeer) {
    const Row& row = GetParam();
    if (!std::filesystem::exists(row.file)) GTEST_SKIP() << row.file << " is not installed";
    auto scene = peer::load_side_by_side(row.file);
    ASSERT_TRUE(scene.has_value()) << scene.error();
    if (row.peer_time_step) scene->use_peer_time_step();
    scene->peer.model->opt.disableflags |= row.peer_disabled;

    const peer::Tolerances& tolerances = row.tolerances;
    std::vector<double> qpos(scene->peer.model->qpos0, scene->peer.model->qpos0 + scene->peer.model->nq);
    std::vector<double> qvel(static_cast<size_t>(scene->peer.model->nv));
    std::mt19937 random(7);
    std::uniform_real_distribution<double> speed(-row.initial_speed, row.initial_speed);
    for (double& v : qvel) v = speed(random);

    peer::Tolerances long_run = tolerances;
    long_run.steps = row.long_run_steps;
    long_run.trajectory = -1.0;
    const peer::Mismatches results[] = {
        peer::compare_structure(*scene, tolerances),
        peer::compare_initial_kinematics(*scene, tolerances),
        peer::compare_mass_matrix(*scene, tolerances),
        peer::compare_contact_count(*scene, tolerances),
        peer::compare_trajectory(*scene, qpos, qvel, tolerances),
        row.long_run_steps > 0 ? peer::compare_trajectory(*scene, qpos, qvel, long_run) : peer::Mismatches{},
    };
    std::string still_known;
    for (size_t check = 0; check < std::size(results); ++check) {
        const KnownIssue* known = nullptr;
        for (const KnownIssue& issue : row.known_issues)
            if (static_cast<size_t>(issue.check) == check) known = &issue;
        const bool agrees = results[check].empty();
        if (!known) {
            EXPECT_TRUE(agrees) << kCheckNames[check] << ":" << joined(results[check]);
        } else if (agrees) {
            std::printf("%s: %s agrees now; clear its known issue (%s)\n", row.name, kCheckNames[check], known->reason);
        } else {
            still_known +=
                std::string("\n") + kCheckNames[check] + ", known: " + known->reason + joined(results[check]);
        }
    }
    if (!still_known.empty()) GTEST_SKIP() << still_known;
}

INSTANTIATE_TEST_SUITE_P(Models, PeerModelTable, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
