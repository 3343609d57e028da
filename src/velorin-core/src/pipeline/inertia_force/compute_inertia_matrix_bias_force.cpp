#include "velorin_core/pipeline/inertia_force/compute_inertia_matrix_bias_force.hpp"

#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "korvane_math/lane_arrays.hpp"
#include "velor_utils/fatal.hpp"
#include "velor_utils/slice.hpp"
#include "velorin_core/algorithm/articulated_body.hpp"
#include "velorin_core/algorithm/forward_kinematics.hpp"
#include "velorin_core/algorithm/world_frame_dynamics.hpp"
#include "velorin_core/data/dynamics.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/data/pipeline_data.hpp"
#include "velorin_core/model/centre_moments.hpp"
#include "velorin_core/model/checked.hpp"
#include "velorin_core/model/joint.hpp"
#include "velorin_core/model/link.hpp"
#include "velorin_core/model/options.hpp"
#include "velorin_core/model/overridable.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_core/pipeline/forward/dof_world_axes.hpp"
#include "velorin_core/pipeline/inertia_force/centre_basis.hpp"
#include "velorin_core/pipeline/inertia_force/inertia_matrix_bias_force.hpp"

namespace velorin_core::pipeline::inertia_force {

namespace {

using korvane_math::Vec3;
using korvane_math::spatial::RigidBodyInertia;

inline constexpr std::string_view kBlockOutsideStorage = "mass-matrix block {}..{} outside the storage of {}";

// The centre-of-mass terms of the link inertias last read, and the bodies that may be solved
// about their centres, kept with the inertias and the model they came from and formed again
// only when those change.
class CentroidTable {
public:
    void refresh(const model::Model& model, const model::LowPhyScene& scene,
                 std::span<const RigidBodyInertia> inertias) {
        const uint64_t uid = model.contains<model::ModelUid>() ? model.uid() : 0;
        const bool same = uid == model_uid && source.size() == inertias.size() &&
                          (inertias.empty() || std::memcmp(source.data(), inertias.data(), inertias.size_bytes()) == 0);
        if (same) return;
        model_uid = uid;
        source.assign(inertias.begin(), inertias.end());
        algorithm::world_frame::link_centroids(inertias, centroid_values);
        const model::LinkCentreMoments* exact = model.try_get<model::LinkCentreMoments>();
        find_centre_candidates({scene, centroid_values, inertias,
                                exact != nullptr ? std::span<const model::CentreMoment>(exact->moments)
                                                 : std::span<const model::CentreMoment>()},
                               candidate_values);
    }
    std::span<const algorithm::world_frame::LinkCentroid> centroids() const { return centroid_values; }
    std::span<const CentreCandidate> candidates() const { return candidate_values; }

private:
    uint64_t model_uid = 0;
    std::vector<RigidBodyInertia> source;
    std::vector<algorithm::world_frame::LinkCentroid> centroid_values;
    std::vector<CentreCandidate> candidate_values;
};

// Per world, for a world with link inertias of its own.
class LinkCentroids final : public data::DataImpl<LinkCentroids> {
public:
    static constexpr std::string_view kTypePath = "velorin_core::pipeline::inertia_force::LinkCentroids";
    CentroidTable table;
};

// Per thread, in the step's workspace, for the worlds that read the model's inertias: the
// worlds of a batch share one table (the model's), and a world carries none of its own.
class ModelLinkCentroids final : public data::PipelineDataImpl<ModelLinkCentroids> {
public:
    static constexpr std::string_view kTypePath = "velorin_core::pipeline::inertia_force::ModelLinkCentroids";
    CentroidTable table;
};

// Per thread, in the step's workspace: the world-frame pass's tables, kept between steps.
class SmoothDynamicsTables final : public data::PipelineDataImpl<SmoothDynamicsTables> {
public:
    static constexpr std::string_view kTypePath = "velorin_core::pipeline::inertia_force::SmoothDynamicsTables";
    algorithm::world_frame::SmoothDynamicsScratch scratch;
};

// Adds each joint's armature to the diagonal entries of its dofs (those of a waiting block
// where the pass kept them).
void add_armature(const model::LowPhyScene& scene, const model::JointArmatures& armatures,
                  InertiaMatrixBiasForce& output) {
    // Most models have none: one pass over the values, four lanes at a time.
    if (!korvane_math::lane_arrays::any_nonzero(armatures.values)) return;
    std::vector<float>& inertia_matrix = output.inertia_matrix;
    velor_utils::slice::check(0, scene.articulations.size(), output.block_offsets.size());
    uint64_t k = 0;
    for (size_t a = 0; a < scene.articulations.size(); ++a) {
        const model::Articulation& articulation = scene.articulations[a];
        const uint64_t n = articulation.dof_count;
        const bool waits = algorithm::articulated_body::block_waits(articulation);
        const uint64_t offset = waits ? 0 : output.block_offsets[a];
        if (!waits && (offset > inertia_matrix.size() || n * n > inertia_matrix.size() - offset)) {
            velor_utils::fatal(fmt::format(kBlockOutsideStorage, offset, offset + n * n, inertia_matrix.size()));
        }
        float* block = inertia_matrix.data() + offset;
        for (uint64_t j = articulation.joint_start; j < articulation.joint_start + articulation.joint_count; ++j) {
            const float armature = model::checked(armatures.values, k);
            ++k;
            // Adding zero would leave the diagonal entries as they are.
            if (armature == 0.0f) continue;
            const model::Joint& joint = scene.joints[j];
            const uint64_t first = joint.dof_vel_index - articulation.dof_start;
            for (uint64_t l = first; l < first + joint.dof_count(); ++l) {
                if (waits) {
                    model::checked(output.waiting.diagonal, articulation.dof_start + l) += armature;
                } else {
                    block[l * n + l] += armature;
                }
            }
        }
    }
}

// Which blocks the pass writes this step: all but the waiting ones, whose terms it keeps.
bool mark_written_blocks(const model::LowPhyScene& scene, InertiaMatrixBiasForce& output) {
    output.block_written.resize(scene.articulations.size());
    bool any_waiting = false;
    for (size_t a = 0; a < scene.articulations.size(); ++a) {
        const bool waits = algorithm::articulated_body::block_waits(scene.articulations[a]);
        output.block_written[a] = waits ? 0 : 1;
        any_waiting = any_waiting || waits;
    }
    return any_waiting;
}

}  // namespace

void ComputeInertiaMatrixBiasForce::run_with_mems(const RunContext& context, velor_utils::mem::ObjectPools& pools) {
    const model::Model& model = context.model;
    data::InstanceState& data = context.data;
    const Vec3 gravity = model::options::effective_gravity(model.get<model::Options>(), data);
    InertiaMatrixBiasForce* present = data.try_get_mut<InertiaMatrixBiasForce>();
    InertiaMatrixBiasForce& output = present != nullptr ? *present : data.insert(InertiaMatrixBiasForce{});
    const model::LowPhyScene& scene = model.modules().query_ref<model::LowPhyScene>();
    const model::LinkInertias* own_inertias = data.try_get<model::LinkInertias>();
    const model::LinkInertias& link_inertias =
        own_inertias != nullptr ? *own_inertias : model.modules().query_ref<model::LinkInertias>();
    CentroidTable* centroids = nullptr;
    if (own_inertias != nullptr) {
        LinkCentroids* kept = data.try_get_mut<LinkCentroids>();
        centroids = kept != nullptr ? &kept->table : &data.insert(LinkCentroids{}).table;
    } else {
        centroids = &context.pipeline.ensure<ModelLinkCentroids>().table;
    }
    const model::JointArmatures& armatures = model::overridable<model::JointArmatures>(model, data);
    auto [dof_kinematics, global_transforms, dynamics] =
        data.query<const data::DofKinematics&, const data::GlobalTransforms&, const data::DynamicsData&>();

    // The ForwardKinematic stage, which this stage follows, leaves the world poses
    // and the dof world axes; a world stepped by hand may lack the axes.
    const forward::DofWorldAxes* written_axes = data.try_get<forward::DofWorldAxes>();
    std::optional<velor_utils::mem::Guard<std::vector<float>>> formed_axes;
    std::span<const float> world_axes;
    if (written_axes != nullptr && written_axes->axes.size() == 6 * scene.num_dof_vel) {
        world_axes = written_axes->axes;
    } else {
        formed_axes.emplace(pools.take<std::vector<float>>());
        algorithm::forward_kinematics::compute_world_dof_axes(scene, global_transforms, **formed_axes);
        world_axes = **formed_axes;
    }

    lay_out_block_storage(scene, output);
    output.bias_force.resize(scene.num_dof_vel);
    const bool any_waiting = mark_written_blocks(scene, output);
    if (any_waiting) output.waiting.resize(scene.num_dof_vel);
    // The link forces are all zero unless one was added since the last clear (the clearing
    // stage trusts the same flag): a world from memory then does not fetch their lines.
    const std::span<const korvane_math::spatial::ForceVector> external_forces =
        dynamics.has_external_force ? std::span<const korvane_math::spatial::ForceVector>(dynamics.external_forces)
                                    : std::span<const korvane_math::spatial::ForceVector>();
    centroids->refresh(model, scene, link_inertias.values);
    const algorithm::world_frame::SmoothDynamicsInput input{centroids->centroids(),
                                                            global_transforms.transforms,
                                                            world_axes,
                                                            dof_kinematics.vel,
                                                            external_forces,
                                                            gravity};
    algorithm::world_frame::smooth_dynamics(scene, input,
                                            {output.inertia_matrix, output.bias_force,
                                             any_waiting ? &output.waiting : nullptr, output.block_offsets},
                                            context.pipeline.ensure<SmoothDynamicsTables>().scratch);
    add_armature(scene, armatures, output);
    CentredBodies* centred = data.try_get_mut<CentredBodies>();
    if (centred == nullptr) centred = &data.insert(CentredBodies{});
    find_centred_bodies({scene, centroids->candidates(), global_transforms.transforms, world_axes, dof_kinematics.vel,
                         external_forces, armatures.values, gravity},
                        centred->bodies);
}

}  // namespace velorin_core::pipeline::inertia_force
