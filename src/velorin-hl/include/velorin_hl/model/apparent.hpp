#pragma once
// The apparent model: the scene's bodies, links, joints and geometries as the
// author wrote them, with name lookups and maps to the low-level scene (which
// merges jointless links and splits multi-joint links). Indices are stable for
// the model's life; an index not yet assigned holds kUnassigned.

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "korvane_math/spatial/spatial_inertia.hpp"
#include "korvane_math/vec.hpp"
#include "korvane_scene_descriptor/multibody/geom.hpp"
#include "korvane_scene_descriptor/multibody/joint.hpp"
#include "velor_utils/result.hpp"
#include "velorin_core/model/overridable.hpp"
#include "velorin_core/plugin/module.hpp"
#include "velorin_hl/model/mesh_variant_sets.hpp"

namespace velorin_hl::model::apparent {

using korvane_math::Mat3;
using korvane_math::Quat;
using korvane_math::Vec3;
using korvane_math::spatial::RigidBodyInertia;

inline constexpr uint64_t kUnassigned = std::numeric_limits<uint64_t>::max();
inline constexpr std::string_view kJointNotFound = "Joint name: '{}' not found in the model";

struct Pose {
    Quat rotation = Quat::identity();
    Vec3 translation = Vec3::zero();
};

struct ApparentBodyKind {
    enum class Tag : uint8_t { Fixed, Free, Joint };
    Tag tag = Tag::Fixed;
    uint64_t floating_base = kUnassigned;  // Free only
};

struct ApparentBody {
    std::optional<std::string> name;  // the root link's
    ApparentBodyKind kind;
    bool mocap = false;
    uint64_t root_link = 0;
    uint64_t link_count = 0;
    uint64_t joint_start = 0, joint_count = 0;
    uint64_t geometry_start = 0, geometry_count = 0;
};

struct JointRange {
    uint64_t start = 0;
    uint64_t count = 0;
};

struct ApparentLink {
    std::optional<uint64_t> parent;  // always a smaller index
    std::optional<JointRange> joints;
    std::vector<uint64_t> children;
    std::vector<uint64_t> geometries;
    std::optional<std::string> name;
    Quat local_rotation = Quat::identity();
    uint64_t body = 0;
    Vec3 local_translation = Vec3::zero();
    float gravcomp = 0.0f;
    bool disable_self_collision = false;
};

struct ApparentJoint {
    korvane_scene_descriptor::multibody::joint::Joint joint;
    uint64_t link = 0;
    uint64_t low_joint = kUnassigned;
};

struct FloatingBase {
    std::optional<std::string> name;
    float friction_loss = 0.0f;
    float armature = 0.0f;
    uint64_t body = 0;
    uint64_t low_joint = kUnassigned;  // the first of the body's two
};

struct ApparentGeometry {
    std::optional<uint64_t> link;  // absent: attached to the world
    korvane_scene_descriptor::multibody::geom::Geometry geometry;
};

// Rotation R and translation t from the apparent link's frame to its low link's.
struct LinkOffset {
    Mat3 rotation = Mat3::identity();
    Vec3 translation = Vec3::zero();
};

struct LowLinkSpan {
    uint64_t start = 0;
    uint64_t count = 0;  // the apparent frame rides on the last of the span
    std::optional<LinkOffset> offset;
};

struct LowMocapSlot {
    uint64_t index = 0;
};

struct LowLinkMap {
    using Link = LowLinkSpan;
    using Mocap = LowMocapSlot;
    std::variant<Link, Mocap> target;

    // R·p + t for a link with an offset; p otherwise.
    Vec3 transform_point_to_low(const Vec3& p) const;
};

struct LowGeometryMap {
    uint64_t first_collider = 0;
    uint64_t collider_count = 0;  // placeholders included
    uint64_t material = 0;
};

class ApparentModel final : public velorin_core::plugin::ModuleImpl<ApparentModel> {
public:
    static constexpr std::string_view kTypePath = "velorin_hl::model::apparent::ApparentModel";

    std::vector<ApparentBody> bodies;
    std::vector<ApparentLink> links;
    std::vector<LowLinkMap> link_low_maps;
    std::vector<ApparentGeometry> geometries;  // world-level first
    std::vector<LowGeometryMap> geometry_low_maps;
    std::vector<uint64_t> collider_geometries;  // per low collider
    std::vector<ApparentJoint> joints;
    std::vector<FloatingBase> floating_bases;
    std::unordered_map<std::string, uint64_t> body_by_name;
    std::unordered_map<std::string, uint64_t> link_by_name;
    std::unordered_map<std::string, uint64_t> geometry_by_name;
    std::unordered_map<std::string, uint64_t> floating_base_by_name;
    std::unordered_map<std::string, uint64_t> joint_by_name;

    velor_utils::Result<const ApparentJoint*> get_joint_by_name(std::string_view name) const;
    // Stores the maps and points every collider of each span back at its geometry.
    void set_geom_low_maps(std::vector<LowGeometryMap> maps, uint64_t collider_count);
};

using mesh_variant_sets::MeshVariant;
using mesh_variant_sets::MeshVariantSets;

// Per apparent link, before merging; links of a static chain hold zeros. A
// world overriding a link's mass properties holds its own copy.
class ApparentLinkInertias final : public velorin_core::model::OverridableImpl<ApparentLinkInertias> {
public:
    static constexpr std::string_view kTypePath = "velorin_hl::model::inertial::ApparentLinkInertias";
    std::vector<RigidBodyInertia> values;  // about each link's origin
    // The rotational inertia of each link about its centre of mass, kept
    // beside `values`: a float32 tensor about an origin metres from the centre
    // rounds it away. Empty: taken from `values`.
    std::vector<korvane_math::SymMat3> about_centers;

    korvane_math::SymMat3 about_center(uint64_t link) const;
    void set(uint64_t link, const RigidBodyInertia& about_origin, const korvane_math::SymMat3& about_center);
};

// The world pose of every apparent link at compile time.
class InitialLinkWorldPoses final : public velorin_core::plugin::ModuleImpl<InitialLinkWorldPoses> {
public:
    static constexpr std::string_view kTypePath = "velorin_hl::model::link::InitialLinkWorldPoses";
    std::vector<Pose> poses;
};

// q_P·q_local (not renormalised) and t_P + R(q_P)·t_local, parents first.
std::vector<Pose> compute_link_poses(const ApparentModel& model);

}  // namespace velorin_hl::model::apparent
