// The peer simulator's sample models compiled by us and by the peer: the same
// body masses and initial body poses, the same joint-space inertia of the hinges at the initial
// pose; the humanoid keeps finite state over a thousand steps.

#include <gtest/gtest.h>
#include <mujoco/mujoco.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "mjcf2kvr/compile.hpp"
#include "velor_utils/mem/object.hpp"
#include "velorin/simulator/step.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/data/pipeline_data.hpp"
#include "velorin_core/graph/stage.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_core/pipeline/forward/compute_dof_world_axes.hpp"
#include "velorin_core/pipeline/forward/forward_kinematic.hpp"
#include "velorin_core/pipeline/inertia_force/compute_inertia_matrix_bias_force.hpp"
#include "velorin_core/pipeline/inertia_force/inertia_matrix_bias_force.hpp"
#include "velorin_core/pipeline/run_context.hpp"
#include "velorin_hl/compile/compile.hpp"
#include "velorin_hl/data/make_data.hpp"
#include "velorin_hl/model/apparent.hpp"

namespace {

namespace apparent = velorin_hl::model::apparent;
using velorin_core::model::Model;

// Absolute path of an installed sample set; both tests skip when a model they need is absent from
// it.
const std::filesystem::path kSamples = "/usr/share/mujoco/model";

// Owns the peer's model and the data made from it. Members are destroyed in reverse order of
// declaration, so the data goes before the model; keep data declared last.
struct PeerModel {
    std::unique_ptr<mjModel, decltype(&mj_deleteModel)> model{nullptr, mj_deleteModel};
    std::unique_ptr<mjData, decltype(&mj_deleteData)> data{nullptr, mj_deleteData};
};

// Loads a model with the peer. A failed load is recorded with the parser's message and gives back
// two null pointers, so the caller has to test model before using either. EXPECT is used because
// ASSERT needs a function that returns void.
PeerModel peer(const std::filesystem::path& path) {
    char error[1000] = "";
    PeerModel out;
    out.model.reset(mj_loadXML(path.c_str(), nullptr, error, sizeof error));
    EXPECT_NE(out.model, nullptr) << error;
    if (out.model) out.data.reset(mj_makeData(out.model.get()));
    return out;
}

// Takes the file through two compilers: MJCF text to a World, then the World to a simulator Model.
// A failure in either is recorded with its own message and ends in nullopt, so the caller must
// check before it dereferences.
std::optional<Model> ours(const std::filesystem::path& path) {
    auto world = mjcf2kvr::load_mjcf_file(path);
    EXPECT_TRUE(world.has_value()) << (world ? "" : common_compiler::error::display(world.error()));
    if (!world) return std::nullopt;
    auto model = velorin_hl::compile::compile_world(*world);
    EXPECT_TRUE(model.has_value()) << (model ? "" : model.error().display());
    if (!model) return std::nullopt;
    return std::move(*model);
}

// The dense joint-space inertia at the initial pose, as the step computes it.
std::vector<float> inertia_matrix(const Model& model) {
    // Freshly made data holds the initial pose, and no step runs on it here, so the matrix belongs
    // to the same pose as the peer's.
    velorin_core::data::InstanceState data = velorin_hl::data::make_data(model);
    auto& pools = velor_utils::mem::mem_pool();
    auto workspace = velorin_core::data::PipelineData::take(pools, model);
    const velorin_core::pipeline::RunContext context{model, data, *workspace};
    using velorin_core::graph::StageRunner;
    namespace pipeline = velorin_core::pipeline;
    // The stage order matters: the kinematics come first, the world axes of the dofs next, and the
    // inertia matrix last. The result is left in data, from which it is copied out below because
    // data dies with this function.
    StageRunner<pipeline::forward::ForwardKinematic, pipeline::RunContext>::run(context);
    StageRunner<pipeline::forward::ComputeDofWorldAxes, pipeline::RunContext>::run(context);
    StageRunner<pipeline::inertia_force::ComputeInertiaMatrixBiasForce, pipeline::RunContext>::run(context);
    return data.get<pipeline::inertia_force::InertiaMatrixBiasForce>().inertia_matrix;
}

// Ties one hinge's place in our per-articulation blocks to its row and column in the peer's single
// matrix.
struct HingeDof {
    uint64_t articulation = 0;
    uint64_t local = 0;  // counted from the articulation's first dof
    int peer = 0;        // the peer's dof index
};

// Returns void so that ASSERT can be used here. A failed ASSERT leaves only this function, so the
// calling loop still goes on to its next file, and the trace names the file in each failure.
void expect_same_physics(const std::filesystem::path& path) {
    SCOPED_TRACE(path.string());
    const PeerModel theirs = peer(path);
    const std::optional<Model> model = ours(path);
    // Both loaders have already recorded why they failed; this only prevents a null dereference.
    if (!theirs.model || !model) return;
    const mjModel* m = theirs.model.get();
    const auto& app = model->get<apparent::ApparentModel>();
    const auto& inertias = model->get<apparent::ApparentLinkInertias>();
    const auto& poses = model->get<apparent::InitialLinkWorldPoses>().poses;
    mjData* d = theirs.data.get();
    // Fills in the body poses and the mass matrix read below. Data from mj_makeData starts at the
    // model's reference position, which is the initial pose.
    mj_forward(m, d);
    // Bodies pair up in document order (the world body is the peer's first);
    // named ones must also agree by name.
    ASSERT_EQ(app.links.size(), static_cast<std::size_t>(m->nbody - 1));
    // Peer body b is our link b - 1, since body 0 is the world. The size check above has to abort,
    // because this loop indexes our lists by the peer's count.
    for (int b = 1; b < m->nbody; ++b) {
        const std::size_t link = static_cast<std::size_t>(b - 1);
        const char* name = mj_id2name(m, mjOBJ_BODY, b);
        const std::string label = name ? name : "body " + std::to_string(b);
        if (name) {
            EXPECT_EQ(app.links[link].name, name);
        }
        // The tolerance is relative: a mass of 2 may differ by 0.0002, while a body with zero mass
        // must match exactly.
        EXPECT_NEAR(inertias.values[link].mass, m->body_mass[b], 1e-4 * m->body_mass[b]) << label;
        // The body frame in the world at the initial pose (quaternions w-first there, w-last here).
        const apparent::Pose& pose = poses[link];
        // Positions are packed three to a body, so body 2 starts at index 6; quaternions are
        // packed four to a body.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(pose.translation[k], d->xpos[3 * b + k], 1e-5) << label;
        const double dot = pose.rotation.w * d->xquat[4 * b] + pose.rotation.x * d->xquat[4 * b + 1] +
                           pose.rotation.y * d->xquat[4 * b + 2] + pose.rotation.z * d->xquat[4 * b + 3];
        // q and -q are the same rotation, so the dot product of two equal unit quaternions may be
        // 1 or -1; hence the absolute value.
        EXPECT_NEAR(std::abs(dot), 1.0, 1e-5) << label;
    }

    const auto& scene = model->get<velorin_core::model::LowPhyScene>();
    const auto& articulations = scene.articulations.articulations;
    // Hinges pair up in document order too.
    std::vector<const apparent::ApparentJoint*> our_hinges;
    for (const apparent::ApparentJoint& joint : app.joints)
        if (joint.joint.type_ == korvane_scene_descriptor::multibody::joint::JointType::Revolute)
            our_hinges.push_back(&joint);
    std::vector<HingeDof> hinges;
    for (int j = 0; j < m->njnt; ++j) {
        // Joints of other kinds are left out, so just the hinge rows and columns of the matrices
        // are compared.
        if (m->jnt_type[j] != mjJNT_HINGE) continue;
        ASSERT_LT(hinges.size(), our_hinges.size());
        // The number of hinges paired so far is also the index of our next one. This holds only
        // while each hinge adds exactly one entry below, that is, while its dof lies in exactly
        // one articulation.
        const apparent::ApparentJoint& ours_joint = *our_hinges[hinges.size()];
        if (const char* name = mj_id2name(m, mjOBJ_JOINT, j)) {
            EXPECT_EQ(ours_joint.joint.name, name);
        }
        const uint64_t dof = scene.joints[ours_joint.low_joint].dof_vel_index;
        // Finds the articulation whose dof range holds this dof. With dof_start 6 and dof_count
        // 27, dof 12 falls inside and becomes local index 6.
        for (uint64_t a = 0; a < articulations.size(); ++a) {
            const auto& art = articulations[a];
            if (dof >= art.dof_start && dof < art.dof_start + art.dof_count)
                hinges.push_back({a, dof - art.dof_start, m->jnt_dofadr[j]});
        }
    }
    // Catches hinges that only our model has, which the loop over the peer's joints can't notice.
    EXPECT_EQ(hinges.size(), our_hinges.size());
    // Without a hinge the comparison below would run zero times and pass with worst at 0.
    ASSERT_FALSE(hinges.empty());

    // The peer stores qM in a sparse form; mj_fullM expands it to a dense nv by nv matrix, which
    // this buffer must be large enough to hold.
    std::vector<mjtNum> full(static_cast<std::size_t>(m->nv) * m->nv);
    mj_fullM(m, full.data(), d->qM);
    const std::vector<float> mass = inertia_matrix(*model);
    double worst = 0;
    for (const HingeDof& r : hinges) {
        for (const HingeDof& c : hinges) {
            const double want = full[static_cast<std::size_t>(r.peer) * m->nv + c.peer];
            // Stays 0 for hinges of different articulations, for which we store no entry. The
            // peer's value must then be close to zero too.
            double got = 0;
            if (r.articulation == c.articulation) {
                const auto& art = articulations[r.articulation];
                // Each articulation has its own dense square block, starting at its offset. With
                // dof_count 27, local row 2 and column 5 lie 2 * 27 + 5 = 59 entries into the
                // block.
                got = mass[art.mass_matrix_offset + r.local * art.dof_count + c.local];
            }
            // The error is relative for entries above 1 and absolute below: 50.02 against 50
            // counts as 0.0004, while 0.01 against 0 counts as 0.01. This keeps near-zero entries
            // from blowing up the ratio.
            worst = std::max(worst, std::abs(got - want) / std::max(1.0, std::abs(want)));
        }
    }
    EXPECT_LT(worst, 1e-3);
}

TEST(PeerPhysics, MassesPosesAndHingeInertiaMatchThePeer) {
    for (const char* file : {"humanoid/humanoid.xml", "humanoid/22_humanoids.xml", "humanoid100/humanoid100.xml",
                             "slider_crank/slider_crank.xml"}) {
        // The first absent file ends the whole test as skipped, so the files after it aren't
        // compared.
        if (!std::filesystem::exists(kSamples / file)) GTEST_SKIP() << "sample models are not installed";
        expect_same_physics(kSamples / file);
    }
}

// Checks numerical stability only; nothing is compared with the peer here.
TEST(PeerPhysics, HumanoidStepsAThousandTimes) {
    const std::filesystem::path path = kSamples / "humanoid/humanoid.xml";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "sample models are not installed";
    const std::optional<Model> model = ours(path);
    ASSERT_TRUE(model.has_value());
    velorin_core::data::InstanceState data = velorin_hl::data::make_data(*model);
    // The same data is passed to each step, so the state builds up over the whole run. Positions
    // and velocities are examined once, after the last step.
    for (int i = 0; i < 1000; ++i) velorin::simulator::step(*model, data);
    const auto& dofs = data.get<velorin_core::data::DofKinematics>();
    for (const float v : dofs.pos) ASSERT_TRUE(std::isfinite(v));
    for (const float v : dofs.vel) ASSERT_TRUE(std::isfinite(v));
}

}  // namespace
