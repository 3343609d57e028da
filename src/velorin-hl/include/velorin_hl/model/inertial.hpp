#pragma once
// A link's rigid-body mass properties from its authored inertial and its
// geometries: per-geometry mass (authored, or density × volume), centre and
// principal moments, combined into one body and overridden field by field by
// the link's own authored values. Values are float32; meshes and compounds
// are summed in double about a point near them.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "korvane_math/spatial/spatial_inertia.hpp"
#include "korvane_scene_descriptor/multibody/geom.hpp"
#include "korvane_scene_descriptor/physics.hpp"
#include "phys_inertia/inertia.hpp"
#include "velor_utils/result.hpp"
#include "velorin_hl/model/mesh_model_set.hpp"

namespace velorin_hl::model::inertial {

using korvane_math::Quat;
using korvane_math::Vec3;
using korvane_math::spatial::RigidBodyInertia;
using korvane_scene_descriptor::multibody::geom::Geometry;

inline constexpr std::string_view kLogTarget = "velorin_hl::model::inertial";
inline constexpr std::string_view kGeometryError = "Geometry index {} ({}): {}";
inline constexpr std::string_view kMassNotPositive = "non-positive mass {}";
inline constexpr std::string_view kPrincipalNotPositive = "non-positive principal inertia [{}]";
inline constexpr std::string_view kDensityNotFinite = "Geometry density must be finite";
inline constexpr std::string_view kDensityNegative = "Geometry density must be non-negative";
inline constexpr std::string_view kInertiaNeedsMass = "authored Geometry inertia requires positive mass";
inline constexpr std::string_view kMeshPathMissing = "mesh path is not specified";
inline constexpr std::string_view kMassNotFinite = "mass must be finite";
inline constexpr std::string_view kCenterNotFinite = "center of mass must be finite";
inline constexpr std::string_view kOrientationNotFinite = "principal orientation must be finite";
inline constexpr std::string_view kOrientationNotUnit = "principal orientation must be a valid unit quaternion";
inline constexpr std::string_view kMomentsNotFinite = "principal moments must be finite";
inline constexpr std::string_view kTriangleInequality = "principal moments must satisfy triangle inequalities";
inline constexpr std::string_view kOriginInertiaNotFinite =
    "inertia about the link origin overflows float32: mass {} at centre of mass {}";
inline constexpr std::string_view kNoTriangles = "canonical mesh must have explicit triangles";
inline constexpr std::string_view kUnusableMesh =
    "mesh {} of geometry {} is open, flat or too thin for a volume; it gets mass 1 and inertia 0.004";
// The unit inertia a mesh without a usable volume gets.
inline constexpr float kFallbackMoment = 0.004f;
inline constexpr float kSphereVolume = 4.1887903f;  // 4π/3
inline constexpr float kTwelfth = 0.083333336f;

struct Error {
    enum class Kind : uint8_t { GeometryError, MassNotPositive, PrincipalInertiaNotPositive, Invalid };
    Kind kind = Kind::Invalid;
    std::string message;  // Invalid: the text; GeometryError: the inner error's text
    float mass = 0.0f;
    Vec3 moments = Vec3::zero();
    uint64_t geometry_index = 0;
    std::optional<std::string> geometry_name;

    static Error invalid(std::string_view text) { return {Kind::Invalid, std::string(text)}; }
    std::string display() const;
};

// What is validated and combined: absolute moments about the centre, in the
// principal frame given by the orientation.
struct ResolvedInertia {
    std::optional<Quat> orientation;
    float mass = 0.0f;
    Vec3 center_of_mass = Vec3::zero();
    Vec3 principal_moments = Vec3::zero();
};

velor_utils::Result<void, Error> validate_resolved_inertia(const ResolvedInertia& inertia, bool allow_zero_mass);

// A part welded into a body that is checked as a whole (a frame link on a
// fixed joint, a dummy root): finite, non-negative mass and moments; a point
// mass or a flat or thin part is a sound piece of a body.
velor_utils::Result<void, Error> validate_welded_inertia(const ResolvedInertia& inertia);

// A whole body about its frame origin, held to the rules of a resolved
// inertia with positive mass, about its centre of mass.
velor_utils::Result<void, Error> validate_rigid_body(const RigidBodyInertia& body);

// Whether validate_rigid_body's refusal of the body names moments that are no
// worse than singular: none below zero by more than rounding, at least one not
// above it (a point mass, points on a line). Such a body can still move as
// part of a tree whose mass matrix is positive definite.
bool is_singular(const RigidBodyInertia& body, const Error& refusal);

// A geometry with the mesh set its mesh asset lives in.
struct ComplexShape {
    const Geometry& geometry;
    const mesh::MeshModelSet* meshes = nullptr;

    velor_utils::Result<float, Error> compute_volume() const;
    // Per unit mass in the geometry frame; capsules and cylinders along Y.
    velor_utils::Result<phys_inertia::Inertia, Error> compute_inertia() const;
};

// A mesh geometry's own mass properties per unit mass in the geometry frame
// (the mesh's placement and mesh transform applied), or nothing when the mesh
// is open, flat or too thin for a volume.
velor_utils::Result<std::optional<phys_inertia::Inertia>, Error> usable_mesh_inertia(const Geometry& geometry,
                                                                                     const mesh::MeshModelSet* meshes);

// The volume of a closed, usable mesh (more than 1e-8 of its largest extent
// cubed), else nothing.
velor_utils::Result<std::optional<float>, Error> compute_valid_mesh_model_volume(
    const mesh::MeshModelSet& meshes, std::string_view mesh_name,
    const std::optional<mesh::LinearTransform>& mesh_transform);

// The link's mass properties, not yet held to a rigid body's rules; shape_axis
// 0, 1 or 2 is the axis along which capsules, cylinders and planes lie.
velor_utils::Result<ResolvedInertia, Error> resolve_inertial_attrs(
    const korvane_scene_descriptor::physics::Inertia& link_inertial, std::span<const Geometry> geometries,
    uint64_t shape_axis, const mesh::MeshModelSet* meshes);

// The link's inertia about its frame origin, a valid rigid body (or none).
velor_utils::Result<RigidBodyInertia, Error> compute_inertial_attrs(
    const korvane_scene_descriptor::physics::Inertia& link_inertial, std::span<const Geometry> geometries,
    uint64_t shape_axis, const mesh::MeshModelSet* meshes);

struct LinkInertia {
    RigidBodyInertia about_origin;
    // The rotational inertia about the centre of mass, which the tensor about
    // the origin rounds away when the centre lies far from the origin.
    korvane_math::SymMat3 about_center = korvane_math::SymMat3::zero();
    bool valid_alone = true;  // false: only the body it is welded into can be checked
    // Set when the link's own moments are what refuses it: the refusal holds
    // unless they are within rounding of a point mass for the body the link
    // ends up in (tensor_size is their largest magnitude).
    std::optional<Error> refusal;
    float tensor_size = 0.0f;
    // Set when the moving link's moments were raised onto the triangle rule:
    // the authored moments, for the loader's warning.
    std::optional<Vec3> authored_moments;
    Vec3 loaded_moments = Vec3::zero();
};

// Positive principal moments whose largest exceeds the sum of the other two
// by at most this share of it are a file's rounding or a CAD export's error.
inline constexpr float kTriangleRounding = 0.05f;

// Such moments with the two smaller raised by half the excess each, so that
// they sum to the largest; nothing for moments that keep the triangle rule or
// break it by more.
std::optional<Vec3> balance_moments(const Vec3& moments);

// Moments up to this share of a body's inertia (the trace about its origin,
// its mass times its size squared) are rounding: such a part is a point mass.
inline constexpr float kPointMassRounding = 1e-6f;

// How a link moves: on joints of its own, as the root of a free body (which
// its jointless links are welded to), or only with the link it is welded to.
enum class LinkMotion { Jointed, FreeRoot, Welded };

// As compute_inertial_attrs; a free root or welded link whose own values are
// no rigid body passes validate_welded_inertia instead and is marked for its
// body's check. A link refused for its finite moments alone comes back with
// the refusal, for its body to judge. A jointed link or free root whose
// moments break the triangle rule within rounding loads with them balanced.
velor_utils::Result<LinkInertia, Error> compute_link_inertia(
    const korvane_scene_descriptor::physics::Inertia& link_inertial, std::span<const Geometry> geometries,
    uint64_t shape_axis, const mesh::MeshModelSet* meshes, LinkMotion motion);

}  // namespace velorin_hl::model::inertial
