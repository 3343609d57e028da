// MJCF models loaded the way users load them (the scene loader, every compile
// plug-in) against the peer simulator's reading of the same model (or of its
// flat twin, for elements the peer does not read): the same body masses and
// initial body poses, the same joint-space inertia of the hinges at the
// initial pose, finite state over a thousand steps; terrain that holds boxes
// at the peer's heights; nested floating bodies refused.

#include <gtest/gtest.h>
#include <mujoco/mujoco.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "korvane_scene_descriptor/schema/debug.hpp"
#include "mjcf2kvr/compile.hpp"
#include "velor_utils/mem/object.hpp"
#include "velorin/loader/scene_loader.hpp"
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

namespace fs = std::filesystem;
const fs::path kSamples = "/usr/share/mujoco/model";
const fs::path kModels = LOADER_MODELS_DIR;

struct PeerModel {
    std::unique_ptr<mjModel, decltype(&mj_deleteModel)> model{nullptr, mj_deleteModel};
    std::unique_ptr<mjData, decltype(&mj_deleteData)> data{nullptr, mj_deleteData};
};

PeerModel peer(const std::filesystem::path& path) {
    char error[1000] = "";
    PeerModel out;
    out.model.reset(mj_loadXML(path.c_str(), nullptr, error, sizeof error));
    EXPECT_NE(out.model, nullptr) << error;
    if (out.model) out.data.reset(mj_makeData(out.model.get()));
    return out;
}

std::optional<Model> ours(const std::filesystem::path& path) {
    auto model = velorin::loader::load_model(path);
    EXPECT_TRUE(model.has_value()) << (model ? "" : common_compiler::error::display(model.error()));
    if (!model) return std::nullopt;
    return std::move(*model);
}

// The peer's error text for a model it refuses; empty when it loads.
std::string peer_refusal(const std::filesystem::path& path) {
    char error[1000] = "";
    std::unique_ptr<mjModel, decltype(&mj_deleteModel)> model{mj_loadXML(path.c_str(), nullptr, error, sizeof error),
                                                             mj_deleteModel};
    return model ? std::string() : std::string(error);
}

// The dense joint-space inertia at the initial pose, as the step computes it.
std::vector<float> inertia_matrix(const Model& model) {
    velorin_core::data::InstanceState data = velorin_hl::data::make_data(model);
    auto& pools = velor_utils::mem::mem_pool();
    auto workspace = velorin_core::data::PipelineData::take(pools, model);
    const velorin_core::pipeline::RunContext context{model, data, *workspace};
    using velorin_core::graph::StageRunner;
    namespace pipeline = velorin_core::pipeline;
    StageRunner<pipeline::forward::ForwardKinematic, pipeline::RunContext>::run(context);
    StageRunner<pipeline::forward::ComputeDofWorldAxes, pipeline::RunContext>::run(context);
    StageRunner<pipeline::inertia_force::ComputeInertiaMatrixBiasForce, pipeline::RunContext>::run(context);
    return data.get<pipeline::inertia_force::InertiaMatrixBiasForce>().inertia_matrix;
}

struct HingeDof {
    uint64_t articulation = 0;
    uint64_t local = 0;  // counted from the articulation's first dof
    int peer = 0;        // the peer's dof index
};

void expect_same_physics(const std::filesystem::path& path, const std::filesystem::path& peer_path) {
    SCOPED_TRACE(path.string());
    const PeerModel theirs = peer(peer_path);
    const std::optional<Model> model = ours(path);
    if (!theirs.model || !model) return;
    const mjModel* m = theirs.model.get();
    const auto& app = model->get<apparent::ApparentModel>();
    const auto& inertias = model->get<apparent::ApparentLinkInertias>();
    const auto& poses = model->get<apparent::InitialLinkWorldPoses>().poses;
    mjData* d = theirs.data.get();
    mj_forward(m, d);
    // Bodies pair up in document order (the world body is the peer's first);
    // named ones must also agree by name.
    ASSERT_EQ(app.links.size(), static_cast<std::size_t>(m->nbody - 1));
    for (int b = 1; b < m->nbody; ++b) {
        const std::size_t link = static_cast<std::size_t>(b - 1);
        const char* name = mj_id2name(m, mjOBJ_BODY, b);
        const std::string label = name ? name : "body " + std::to_string(b);
        if (name) {
            EXPECT_EQ(app.links[link].name, name);
        }
        EXPECT_NEAR(inertias.values[link].mass, m->body_mass[b], 1e-4 * m->body_mass[b]) << label;
        // The body frame in the world at the initial pose (quaternions w-first there, w-last here).
        const apparent::Pose& pose = poses[link];
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(pose.translation[k], d->xpos[3 * b + k], 1e-5) << label;
        const double dot = pose.rotation.w * d->xquat[4 * b] + pose.rotation.x * d->xquat[4 * b + 1] +
                           pose.rotation.y * d->xquat[4 * b + 2] + pose.rotation.z * d->xquat[4 * b + 3];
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
        if (m->jnt_type[j] != mjJNT_HINGE) continue;
        ASSERT_LT(hinges.size(), our_hinges.size());
        const apparent::ApparentJoint& ours_joint = *our_hinges[hinges.size()];
        if (const char* name = mj_id2name(m, mjOBJ_JOINT, j)) {
            EXPECT_EQ(ours_joint.joint.name, name);
        }
        const uint64_t dof = scene.joints[ours_joint.low_joint].dof_vel_index;
        for (uint64_t a = 0; a < articulations.size(); ++a) {
            const auto& art = articulations[a];
            if (dof >= art.dof_start && dof < art.dof_start + art.dof_count)
                hinges.push_back({a, dof - art.dof_start, m->jnt_dofadr[j]});
        }
    }
    EXPECT_EQ(hinges.size(), our_hinges.size());
    if (hinges.empty()) return;

    std::vector<mjtNum> full(static_cast<std::size_t>(m->nv) * m->nv);
    mj_fullM(m, full.data(), d->qM);
    const std::vector<float> mass = inertia_matrix(*model);
    double worst = 0;
    for (const HingeDof& r : hinges) {
        for (const HingeDof& c : hinges) {
            const double want = full[static_cast<std::size_t>(r.peer) * m->nv + c.peer];
            double got = 0;
            if (r.articulation == c.articulation) {
                const auto& art = articulations[r.articulation];
                got = mass[art.mass_matrix_offset + r.local * art.dof_count + c.local];
            }
            worst = std::max(worst, std::abs(got - want) / std::max(1.0, std::abs(want)));
        }
    }
    EXPECT_LT(worst, 1e-3);
}

struct PeerCase {
    const char* name;
    fs::path ours;
    fs::path peer;  // the same model as the peer reads it
};

std::vector<PeerCase> peer_cases() {
    std::vector<PeerCase> out;
    for (const char* file : {"humanoid/humanoid.xml", "humanoid/22_humanoids.xml", "humanoid100/humanoid100.xml",
                             "slider_crank/slider_crank.xml"}) {
        if (fs::exists(kSamples / file)) out.push_back({file, kSamples / file, kSamples / file});
    }
    // The peer reads no <attach>, no scene documents and no URDF inside MJCF:
    // each of those has a flat MJCF twin.
    out.push_back({"attach twice", kModels / "attach/two_arms.xml", kModels / "attach/two_arms_flat.xml"});
    out.push_back(
        {"robot includes", kModels / "includes/two_robots.kvrx.json", kModels / "includes/two_robots_flat.xml"});
    out.push_back({"inline 2x3 ramp", kModels / "ramp/ramp_inline.xml", kModels / "ramp/ramp_file.xml"});
    out.push_back({"2x3 ramp file", kModels / "ramp/ramp_file.xml", kModels / "ramp/ramp_file.xml"});
    return out;
}

TEST(PeerPhysics, MassesPosesAndHingeInertiaMatchThePeer) {
    for (const PeerCase& c : peer_cases()) {
        SCOPED_TRACE(c.name);
        expect_same_physics(c.ours, c.peer);
    }
}

TEST(PeerPhysics, EveryModelStepsAThousandTimes) {
    for (const PeerCase& c : peer_cases()) {
        SCOPED_TRACE(c.name);
        const std::optional<Model> model = ours(c.ours);
        ASSERT_TRUE(model.has_value());
        velorin_core::data::InstanceState data = velorin_hl::data::make_data(*model);
        for (int i = 0; i < 1000; ++i) ASSERT_TRUE(velorin::simulator::step(*model, data));
        const auto& dofs = data.get<velorin_core::data::DofKinematics>();
        for (const float v : dofs.pos) ASSERT_TRUE(std::isfinite(v));
        for (const float v : dofs.vel) ASSERT_TRUE(std::isfinite(v));
    }
}

// Three boxes dropped on a ramp rising along x rest on it as the peer's rest
// on the height-field file; the inline samples, in the file's layout, are the
// same terrain.
TEST(PeerPhysics, RampHoldsBoxesWhereThePeerHoldsThem) {
    PeerModel theirs = peer(kModels / "ramp/ramp_file.xml");
    ASSERT_NE(theirs.model, nullptr);
    for (int i = 0; i < 3000; ++i) mj_step(theirs.model.get(), theirs.data.get());
    std::vector<std::vector<float>> rests;
    for (const char* file : {"ramp/ramp_file.xml", "ramp/ramp_inline.xml"}) {
        SCOPED_TRACE(file);
        const std::optional<Model> model = ours(kModels / file);
        ASSERT_TRUE(model.has_value());
        velorin_core::data::InstanceState data = velorin_hl::data::make_data(*model);
        for (int i = 0; i < 3000; ++i) ASSERT_TRUE(velorin::simulator::step(*model, data));
        const auto& pos = data.get<velorin_core::data::DofKinematics>().pos;
        ASSERT_EQ(pos.size(), 21u);
        rests.push_back({pos[2], pos[9], pos[16]});
        // The peer's boxes creep down the slope, so the boxes are compared by
        // their height above the ramp (x + 3) / 6 under them.
        for (int box = 0; box < 3; ++box) {
            const double ramp = (pos[7 * box] + 3.0) / 6.0;
            const double peer_ramp = (theirs.data->qpos[7 * box] + 3.0) / 6.0;
            EXPECT_NEAR(pos[7 * box + 2] - ramp, theirs.data->qpos[7 * box + 2] - peer_ramp, 0.006) << "box " << box;
        }
    }
    ASSERT_EQ(rests.size(), 2u);
    for (int box = 0; box < 3; ++box) EXPECT_NEAR(rests[0][box], rests[1][box], 1e-4) << "box " << box;
    // Rising along x: each box higher than the one before.
    EXPECT_LT(rests[0][0], rests[0][1]);
    EXPECT_LT(rests[0][1], rests[0][2]);
}

// A floating body anywhere below another body would be welded to it: refused
// as the peer refuses the direct case, through frames and replicates too.
TEST(PeerPhysics, NestedFloatingBodiesAreRefused) {
    EXPECT_FALSE(peer_refusal(kModels / "nested_free/direct.xml").empty());
    for (const char* file : {"nested_free/direct.xml", "nested_free/in_frame.xml", "nested_free/in_replicate.xml"}) {
        SCOPED_TRACE(file);
        auto model = velorin::loader::load_model(kModels / file);
        ASSERT_FALSE(model);
        // Replicated copies carry their suffix; the enclosing body is named with its file.
        const std::string text = common_compiler::error::display(model.error());
        EXPECT_TRUE(text.starts_with("a nested body can not float: Some(\"loose")) << text;
        EXPECT_NE(text.find("below the body Some(\"base\") at line: 3 in: " + (kModels / file).string()),
                  std::string::npos)
            << text;
    }
}

}  // namespace
