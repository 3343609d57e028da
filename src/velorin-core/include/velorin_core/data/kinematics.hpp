#pragma once
// Per-world kinematic state: generalized coordinates and velocities, and the
// link poses and velocities that forward kinematics derives from them.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "korvane_math/spatial/spatial_vec.hpp"
#include "korvane_math/spatial/transform.hpp"
#include "velor_utils/mem/prefetch.hpp"
#include "velorin_core/data/any_data.hpp"
#include "velorin_core/model/joint.hpp"

namespace velorin_core::model::scene {
class LowPhyScene;
}  // namespace velorin_core::model::scene

namespace velorin_core::data::kinematics {

using korvane_math::spatial::MotionVector;
using korvane_math::spatial::PluckerTransform;

// World transform of every link (index = link), then of every mocap frame
// (index = link count + mocap index). Entry 0 is the world: the identity.
class GlobalTransforms final : public DataImpl<GlobalTransforms> {
public:
    static constexpr std::string_view kTypePath = "velorin_core::data::kinematics::GlobalTransforms";
    GlobalTransforms() = default;
    // Identities for the links, then the mocap poses.
    static GlobalTransforms from_scene(const model::scene::LowPhyScene& scene);

    std::vector<PluckerTransform> transforms;

    void load_buffers() const { velor_utils::load_lists(transforms); }
};

class LinkKinematics final : public DataImpl<LinkKinematics> {
public:
    static constexpr std::string_view kTypePath = "velorin_core::data::kinematics::LinkKinematics";

    // Per link: its frame in the parent link frame, joint motion included. The step's forward
    // kinematics writes it, and joint_velocities, only where a stage reads them
    // (`LowPhyScene::local_link_terms_read`, or articulations solved as trees).
    std::vector<PluckerTransform> local_transforms;
    // Per link: spatial velocity in its own frame about its origin.
    std::vector<MotionVector> velocities;
    // Per link: velocity across its joint (subspace columns x dof velocities), in the link frame.
    std::vector<MotionVector> joint_velocities;

    void load_buffers() const { velor_utils::load_lists(local_transforms, velocities, joint_velocities); }

    // The link's velocity in world coordinates about the world origin:
    // (R ω; R v + p × R ω) with (R, p) the link's world pose.
    static MotionVector get_link_velocity_base(std::span<const MotionVector> velocities, uint64_t link,
                                               const GlobalTransforms& global_transforms);
};

class DofKinematics final : public DataImpl<DofKinematics> {
public:
    static constexpr std::string_view kTypePath = "velorin_core::data::kinematics::DofKinematics";

    std::vector<float> pos;  // num_dof_pos coordinates (ball quaternions x, y, z, w)
    std::vector<float> vel;  // num_dof_vel
    std::vector<float> acc;  // num_dof_vel, of the last solve

    void load_buffers() const { velor_utils::load_lists(pos, vel, acc); }

    // Neutral coordinates: 0 (hinge, slide), (0, 0, 0, 1) (ball), (0, 0, 0) (T3).
    static std::vector<float> get_init_dof_pos(const model::joint::JointSet& joints);
    // Copies values into pos from offset on; fatal when they do not fit.
    void set_pos(uint64_t offset, std::span<const float> values);
};

}  // namespace velorin_core::data::kinematics

namespace velorin_core::data {
using kinematics::DofKinematics;
using kinematics::GlobalTransforms;
using kinematics::LinkKinematics;
}  // namespace velorin_core::data
