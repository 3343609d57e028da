// Smooth dynamics of one world: forward kinematics, the mass matrix (composite
// rigid bodies) and the bias forces (recursive Newton–Euler), against the same
// quantities of the peer simulator on the same tree (a floating torso with four
// limbs of six hinges: 30 dofs, 26 links).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "bench_main.hpp"
#include "korvane_math/spatial/spatial_inertia.hpp"
#include "velor_utils/mem/object.hpp"
#include "velorin_core/data/builder.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/options.hpp"
#include "velorin_core/model/scene_builder.hpp"
#include "velorin_core/pipeline/forward/compute_dof_world_axes.hpp"
#include "velorin_core/pipeline/forward/forward_kinematic.hpp"
#include "velorin_core/pipeline/inertia_force/compute_inertia_matrix_bias_force.hpp"

#ifdef VELORIN_HAVE_PEER
#include <mujoco/mujoco.h>
#endif

namespace {

using korvane_math::SymMat3;
using korvane_math::Vec3;
using korvane_math::spatial::PluckerTransform;
using korvane_math::spatial::RigidBodyInertia;
using velorin_core::model::JointType;

constexpr int kLimbs = 4;
// Four limbs of six hinges give 24 dofs and 24 links; the two base links add 6 dofs and 2 links,
// which makes 30 and 26.
constexpr int kLimbJoints = 6;
const Vec3 kLimbRoots[kLimbs] = {
    {{0.2f, 0.15f, 0.0f}}, {{0.2f, -0.15f, 0.0f}}, {{-0.2f, 0.15f, 0.0f}}, {{-0.2f, -0.15f, 0.0f}}};
// Joints cycle through y, x and z, so each limb goes through the three axes twice.
const Vec3 kAxes[3] = {{{0, 1, 0}}, {{1, 0, 0}}, {{0, 0, 1}}};

// Builds the tree link by link with one reused descriptor, so a field keeps its value until it is
// set again. The floating base is two links: a translation placed at z = 1, then a ball joint that
// carries the torso's mass.
velorin_core::model::Model velorin_tree() {
    velorin_core::model::LowPhySceneBuilder b(2);
    velorin_core::model::LowLinkDesc d;
    d.type = JointType::T3;
    d.local_transform = PluckerTransform{korvane_math::Mat3::identity(), Vec3{{0, 0, 1}}};
    const uint64_t t = b.add_link(d);
    d.type = JointType::R3;
    d.parent = t;
    d.local_transform = PluckerTransform::identity();
    // The symmetric matrix is given as xx, xy, xz, yy, yz, zz, so this is the diagonal (0.3, 0.3,
    // 0.2) that the peer's model also uses.
    d.inertia = RigidBodyInertia::from_com(10.0f, Vec3::zero(), SymMat3{{0.3f, 0, 0, 0.3f, 0, 0.2f}});
    const uint64_t torso = b.add_link(d);
    for (int limb = 0; limb < kLimbs; ++limb) {
        uint64_t parent = torso;
        for (int j = 0; j < kLimbJoints; ++j) {
            d.type = JointType::Hinge;
            d.parent = parent;
            d.axis = kAxes[j % 3];
            // The first link of a limb sits at its root on the torso. The later ones sit 0.3 along
            // x from their parent, which puts the centre of mass at 0.15, halfway along the link.
            d.local_transform =
                PluckerTransform{korvane_math::Mat3::identity(), j == 0 ? kLimbRoots[limb] : Vec3{{0.3f, 0, 0}}};
            d.inertia = RigidBodyInertia::from_com(1.0f, Vec3{{0.15f, 0, 0}}, SymMat3{{0.01f, 0, 0, 0.02f, 0, 0.02f}});
            // Each new link becomes the parent of the next, which makes the limb a chain; the next
            // limb starts from the torso again.
            parent = b.add_link(d);
        }
    }
    velorin_core::model::Model model;
    model.add_module(velorin_core::model::Options{});
    // The call that installs the scene is itself the condition, so it runs in each build type, and
    // a failure aborts before anything is measured.
    if (!velorin_core::model::install_scene(model, std::move(b))) std::abort();
    return model;
}

// A fixed, non-trivial state: joint angles and rates from a smooth pattern.
template <class Pos, class Vel>
void fill_state(Pos&& set_pos, Vel&& set_vel, int n_hinges) {
    // Both simulators are filled through this function, so their hinges get the same values. For i
    // = 2 the angle is 0.3 * sin(1.4) = 0.296 and the rate is 0.5 * cos(2.6) = -0.428.
    for (int i = 0; i < n_hinges; ++i) {
        set_pos(i, 0.3f * std::sin(0.7f * static_cast<float>(i)));
        set_vel(i, 0.5f * std::cos(1.3f * static_cast<float>(i)));
    }
}

void BM_VelorinSmoothDynamics(benchmark::State& state) {
    const velorin_core::model::Model model = velorin_tree();
    velorin_core::data::InstanceState data = velorin_core::data::LowDataBuilder::build(model);
    auto& dofs = data.get_mut<velorin_core::data::DofKinematics>();
    // A quaternion holds the half angle, so 0.2 here stands for a turn of 0.4 rad.
    const float s = std::sin(0.2f), c = std::cos(0.2f);
    dofs.pos[0] = 0.1f;
    // Positions 0 to 2 are the translation, 3 to 6 the quaternion with w last, and hinges start at
    // 7. Velocities have three angular entries instead of four, so hinge rates start at 6.
    dofs.pos[3] = s;  // ball quaternion: 0.4 rad about x
    dofs.pos[6] = c;
    fill_state([&](int i, float v) { dofs.pos[7 + i] = v; }, [&](int i, float v) { dofs.vel[6 + i] = v; },
               kLimbs * kLimbJoints);
    dofs.vel[3] = 0.2f;
    // One workspace serves all iterations, so creating it is not part of the timing.
    velorin_core::data::PipelineData workspace;
    velor_utils::mem::ObjectPools& pools = velor_utils::mem::mem_pool();
    const velorin_core::pipeline::RunContext context{model, data, workspace};
    // No iteration integrates the state, so each one computes from the same positions and
    // velocities. The stages must keep this order, as the later ones use the poses and axes of the
    // earlier ones.
    for (auto _ : state) {
        velorin_core::pipeline::forward::ForwardKinematic::run(context);
        velorin_core::pipeline::forward::ComputeDofWorldAxes::run(context);
        velorin_core::pipeline::inertia_force::ComputeInertiaMatrixBiasForce::run_with_mems(context, pools);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_VelorinSmoothDynamics);

// The three stages one at a time, to see where the time goes.
void BM_VelorinStage(benchmark::State& state) {
    const velorin_core::model::Model model = velorin_tree();
    velorin_core::data::InstanceState data = velorin_core::data::LowDataBuilder::build(model);
    auto& dofs = data.get_mut<velorin_core::data::DofKinematics>();
    // Only the hinges are set here; the base stays as the builder left it, unlike in
    // BM_VelorinSmoothDynamics.
    fill_state([&](int i, float v) { dofs.pos[7 + i] = v; }, [&](int i, float v) { dofs.vel[6 + i] = v; },
               kLimbs * kLimbJoints);
    velorin_core::data::PipelineData workspace;
    velor_utils::mem::ObjectPools& pools = velor_utils::mem::mem_pool();
    const velorin_core::pipeline::RunContext context{model, data, workspace};
    // One full pass before the loop gives the workspace and the state valid results, so a later
    // stage timed alone finds its inputs in place.
    velorin_core::pipeline::forward::ForwardKinematic::run(context);
    velorin_core::pipeline::forward::ComputeDofWorldAxes::run(context);
    velorin_core::pipeline::inertia_force::ComputeInertiaMatrixBiasForce::run_with_mems(context, pools);
    for (auto _ : state) {
        // The argument picks the stage: 0 is forward kinematics, 1 the dof axes, and 2 the mass
        // matrix and bias forces.
        switch (state.range(0)) {
            case 0:
                velorin_core::pipeline::forward::ForwardKinematic::run(context);
                break;
            case 1:
                velorin_core::pipeline::forward::ComputeDofWorldAxes::run(context);
                break;
            default:
                velorin_core::pipeline::inertia_force::ComputeInertiaMatrixBiasForce::run_with_mems(context, pools);
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_VelorinStage)->Arg(0)->Arg(1)->Arg(2);

#ifdef VELORIN_HAVE_PEER
// Writes the same tree as velorin_tree() in the peer's format, using the shared limb constants. A
// change to masses, inertias or link lengths has to be made in both places to keep the comparison
// fair.
std::string peer_xml() {
    std::string xml =
        "<mujoco><option gravity=\"0 0 -9.81\" timestep=\"0.002\"/><worldbody>"
        "<body pos=\"0 0 1\"><freejoint/><inertial pos=\"0 0 0\" mass=\"10\" diaginertia=\"0.3 0.3 0.2\"/>";
    const char* axes[3] = {"0 1 0", "1 0 0", "0 0 1"};
    char buffer[256];
    for (int limb = 0; limb < kLimbs; ++limb) {
        for (int j = 0; j < kLimbJoints; ++j) {
            const Vec3 p = j == 0 ? kLimbRoots[limb] : Vec3{{0.3f, 0, 0}};
            std::snprintf(buffer, sizeof buffer,
                          "<body pos=\"%g %g %g\"><joint type=\"hinge\" axis=\"%s\"/>"
                          "<inertial pos=\"0.15 0 0\" mass=\"1\" diaginertia=\"0.01 0.02 0.02\"/>",
                          p[0], p[1], p[2], axes[j % 3]);
            xml += buffer;
        }
        // The bodies of a limb are nested, so its six tags are closed together before the next
        // limb opens. That makes the limbs siblings under the torso, whose own tag is closed last.
        for (int j = 0; j < kLimbJoints; ++j) xml += "</body>";
    }
    xml += "</body></worldbody></mujoco>";
    return xml;
}

void BM_PeerSmoothDynamics(benchmark::State& state) {
    // mj_loadXML reads from a path, so the generated text goes through a file first.
    const std::string path = "/tmp/velorin_dynamics_bench_peer.xml";
    if (FILE* f = std::fopen(path.c_str(), "w")) {
        const std::string xml = peer_xml();
        std::fwrite(xml.data(), 1, xml.size(), f);
        std::fclose(f);
    }
    char error[1000] = "";
    mjModel* m = mj_loadXML(path.c_str(), nullptr, error, sizeof error);
    if (m == nullptr) {
        state.SkipWithError(error);
        return;
    }
    mjData* d = mj_makeData(m);
    // The same base pose as in BM_VelorinSmoothDynamics, with the quaternion entries in the peer's
    // order.
    const float s = std::sin(0.2f), c = std::cos(0.2f);
    d->qpos[0] = 0.1;
    d->qpos[3] = c;  // w first
    d->qpos[4] = s;
    fill_state([&](int i, float v) { d->qpos[7 + i] = v; }, [&](int i, float v) { d->qvel[6 + i] = v; },
               kLimbs * kLimbJoints);
    d->qvel[3] = 0.2;
    for (auto _ : state) {
        // The order follows the data: body poses, then centre-of-mass quantities, which both the
        // mass matrix and the velocities need. The 0 passed to mj_rne leaves accelerations out, so
        // the result is the bias force alone.
        mj_kinematics(m, d);
        mj_comPos(m, d);
        mj_crb(m, d);
        mj_comVel(m, d);
        mj_rne(m, d, 0, d->qfrc_bias);
        benchmark::ClobberMemory();
    }
    mj_deleteData(d);
    mj_deleteModel(m);
}
BENCHMARK(BM_PeerSmoothDynamics);
#endif

}  // namespace

VELORIN_BENCHMARK_MAIN()
