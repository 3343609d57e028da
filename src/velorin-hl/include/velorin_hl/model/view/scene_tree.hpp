#pragma once
// Views of a compiled model in the author's terms: links, bodies and joints
// found by name or index, their world poses and velocities read from one
// world's data, and per-world writes (dof positions, external forces, mass
// properties, armature, friction loss). A view never changes the model; a
// refused value changes nothing.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvane_math/spatial/spatial_vec.hpp"
#include "korvane_math/spatial/transform.hpp"
#include "velor_utils/result.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/model/model.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_hl/model/apparent.hpp"

namespace velorin_hl::model::geometry {
class GeometryView;
}  // namespace velorin_hl::model::geometry

namespace velorin_hl::model::view {

using apparent::Pose;
using korvane_math::Mat3;
using korvane_math::Quat;
using korvane_math::SymMat3;
using korvane_math::Vec3;
using korvane_math::spatial::PluckerTransform;
using velorin_core::data::InstanceState;

inline constexpr std::string_view kLinkNotFound = "failed to get link by name:{}";
inline constexpr std::string_view kNotMocap = "set_pose_unchecked is only for mocap object";
inline constexpr std::string_view kBaseQuaternionInvalid = "The floating base quaternion is invalid. {}";
inline constexpr std::string_view kJointQuaternionInvalid = "The quaternion of joint '{}' is invalid. {}";
// A quaternion counts as unit when its length is within this of 1.
inline constexpr float kUnitTolerance = 1e-6f;

// The unit quaternion of a rotation matrix as the views report it: w > 0 when
// the trace is positive, else the one with its largest component negative.
Quat pose_quat(const Mat3& m);

// A force on a link: in the link frame when local, else in world axes; the
// application point, when given, in the link frame.
struct ExternalForce {
    std::optional<Vec3> point;
    Vec3 force = Vec3::zero();
    bool local = false;
};

struct DofRange {
    uint64_t first = 0;
    uint64_t length = 0;
    bool operator==(const DofRange&) const = default;
};

class LinkView;
class BodyView;
class JointView;

// The entry of the views: the model with its low scene, apparent model and
// mesh variant sets.
class SceneTreeViewer {
public:
    // "Type not found: {}" when the model lacks one of the three.
    static velor_utils::Result<SceneTreeViewer> create(const velorin_core::model::Model& model);

    const velorin_core::model::Model& model() const { return *model_; }
    const velorin_core::model::LowPhyScene& low_scene() const { return *scene_; }
    const apparent::ApparentModel& apparent() const { return *apparent_; }
    const apparent::MeshVariantSets& mesh_variant_sets() const { return *variant_sets_; }

    velor_utils::Result<LinkView> get_link_by_name(std::string_view name) const;
    velor_utils::Result<JointView> get_joint_by_name(std::string_view name) const;
    // "missing geom :{}" for a name the model does not hold.
    velor_utils::Result<geometry::GeometryView> get_geom_by_name(std::string_view name) const;
    // Indices come from the apparent model; out of range is a caller's bug.
    LinkView link(uint64_t index) const;
    BodyView body(uint64_t index) const;
    JointView joint(uint64_t index) const;

private:
    const velorin_core::model::Model* model_ = nullptr;
    const velorin_core::model::LowPhyScene* scene_ = nullptr;
    const apparent::ApparentModel* apparent_ = nullptr;
    const apparent::MeshVariantSets* variant_sets_ = nullptr;
};

class LinkView {
public:
    LinkView(SceneTreeViewer viewer, uint64_t index) : viewer_(viewer), index_(index) {}

    uint64_t index() const { return index_; }
    const apparent::ApparentLink& link() const { return viewer_.apparent().links[index_]; }
    const apparent::LowLinkMap& low_map() const { return viewer_.apparent().link_low_maps[index_]; }
    bool is_mocap() const { return std::holds_alternative<apparent::LowLinkMap::Mocap>(low_map().target); }
    // Its slot in GlobalTransforms: a mocap slot after all low links, else the
    // last low link of its span.
    uint64_t low_index() const;

    PluckerTransform get_transform_from_low(const InstanceState& data) const;
    Pose get_pose(const InstanceState& data) const;
    // The pose moved to the link's centre of mass (the world's inertia when overridden).
    Pose get_com_pose(const InstanceState& data) const;
    // World angular velocity, then the world velocity of the link origin; zeros for a mocap link.
    std::array<float, 6> get_vel(const InstanceState& data) const;
    velor_utils::Result<void> set_pose_unchecked(InstanceState& data, const Pose& pose) const;
    // Ignored for a mocap link.
    void add_external_force(InstanceState& data, const ExternalForce& force) const;
    // A pure moment, in the link frame when local, else in world axes; ignored for a mocap link.
    void add_external_torque(InstanceState& data, const Vec3& torque, bool local) const;

    bool override_mass(InstanceState& data, float mass) const;
    bool override_center_of_mass(InstanceState& data, const Vec3& com) const;
    // (Ixx, Iyy, Izz, Ixy, Ixz, Iyz) about the centre of mass, link axes.
    bool override_inertia(InstanceState& data, const std::array<float, 6>& tensor) const;
    // Principal moments and the rotation from principal to link axes.
    bool override_principal_inertia(InstanceState& data, const Vec3& moments, const Quat& rotation) const;
    // True when applied or nothing given; false (nothing written) for a mocap
    // link, a link merged into the world, an invalid mass or centre, or a centre
    // that leaves a dof of the world's tree without inertia.
    bool override_mass_properties(InstanceState& data, std::optional<float> mass, std::optional<Vec3> com,
                                  std::optional<SymMat3> about_com) const;

private:
    // Whether adding `change` to this link's body of `bodies` (the world's low link inertias)
    // makes a dof that had inertia lose it.
    bool gives_a_dof_no_inertia(const InstanceState& data,
                                const std::vector<korvane_math::spatial::RigidBodyInertia>& bodies,
                                const korvane_math::spatial::RigidBodyInertia& change) const;

    SceneTreeViewer viewer_;
    uint64_t index_;
};

// Links below a start link, for the sensor builders: the current link's
// children in order; once they are exhausted the walk ends at the stop link,
// else climbs to the parent and goes on with the siblings after the link it
// came from. Started at the stop link it yields exactly that link's children.
class DescendentLinksIter {
public:
    DescendentLinksIter(SceneTreeViewer viewer, uint64_t start, uint64_t stop)
        : viewer_(viewer), current_(start), stop_(stop) {}

    std::optional<LinkView> next();

private:
    SceneTreeViewer viewer_;
    uint64_t current_;
    uint64_t stop_;
    size_t position_ = 0;  // among the current link's children
    bool done_ = false;
};

class BodyView {
public:
    BodyView(SceneTreeViewer viewer, uint64_t index) : viewer_(viewer), index_(index) {}

    const apparent::ApparentBody& body() const { return viewer_.apparent().bodies[index_]; }
    Pose get_pose(const InstanceState& data) const { return viewer_.link(body().root_link).get_pose(data); }
    // The body's coordinates (floating base first); (0, 0) with neither base nor joints.
    DofRange dof_pos_indices() const;
    DofRange dof_vel_indices() const;
    DofRange joint_dof_pos_indices() const;
    DofRange joint_dof_vel_indices() const;
    // Every quaternion (base and ball joints) unit, then every value finite.
    velor_utils::Result<void> check_dof_pos(std::span<const float> values, bool include_floating_base) const;
    // check_dof_pos, then the write; writes nothing on error.
    velor_utils::Result<void> set_dof_pos(InstanceState& data, std::span<const float> values,
                                          bool include_floating_base) const;
    velor_utils::Result<void> set_dof_pos_unchecked(InstanceState& data, std::span<const float> values,
                                                    bool include_floating_base) const;

private:
    const apparent::FloatingBase* floating_base() const;
    DofRange range(bool positions, bool with_base) const;

    SceneTreeViewer viewer_;
    uint64_t index_;
};

class JointView {
public:
    JointView(SceneTreeViewer viewer, uint64_t index) : viewer_(viewer), index_(index) {}

    const apparent::ApparentJoint& joint() const { return viewer_.apparent().joints[index_]; }
    // A value that is not finite or is below zero is ignored.
    void set_armature_override(InstanceState& data, float value) const;
    void set_frictionloss_override(InstanceState& data, float value) const;

private:
    SceneTreeViewer viewer_;
    uint64_t index_;
};

}  // namespace velorin_hl::model::view
