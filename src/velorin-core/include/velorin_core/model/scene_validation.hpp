#pragma once
// The one check of a kinematic tree and its options, run once when a scene is
// installed into a model (and on each link description as it is added), so
// that no stage has to re-check sizes or values in its loops. Every refusal
// names the link, joint, collider or option and the value.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "korvane_math/spatial/spatial_inertia.hpp"
#include "korvane_math/spatial/transform.hpp"
#include "velorin_core/model/collider.hpp"
#include "velorin_core/model/options.hpp"
#include "velorin_core/model/scene.hpp"

namespace velorin_core::model {
class Model;
}  // namespace velorin_core::model

namespace velorin_core::model::scene_validation {

// Axes and rotations may be off unit length or orthonormality by this much.
inline constexpr float kUnitTolerance = 1e-4f;
inline constexpr uint64_t kMaxIterations = 1'000'000;
// A link's inertia is stored about its origin in float32, so the inertia about
// the centre of mass is known only to this many float32 roundings of the terms
// it is rebuilt from: a diagonal entry within that of zero is accepted.
inline constexpr double kInertiaRoundings = 8.0;

// References between the tables of a scene.
inline constexpr std::string_view kParentNotBefore = "link {}: parent {} does not come before it";
inline constexpr std::string_view kJointOutside = "link {}: joint {} is outside the {} joints";
inline constexpr std::string_view kCoordinatesOutside = "joint {}: {} coordinates from {} are outside the {} positions";
inline constexpr std::string_view kDofsOutside = "joint {}: {} dofs from {} are outside the {} dofs";
inline constexpr std::string_view kSubspaceSize = "scene: {} motion-subspace values for {} dofs, expected {}";
inline constexpr std::string_view kPerJointSize = "scene: {} {} for {} joints";
inline constexpr std::string_view kPerDofSize = "scene: {} {} for {} dofs";
inline constexpr std::string_view kLimitOutside = "joint {}: limit {} is outside the {} limits";
inline constexpr std::string_view kInertiasSize = "scene: {} link inertias for {} links";
inline constexpr std::string_view kColliderOwnerOutside = "collider {}: owner {} {} is outside the {} {}s";
inline constexpr std::string_view kColliderMaterialOutside = "collider {}: material {} is outside the {} materials";
inline constexpr std::string_view kColliderAssetOutside = "collider {}: {} {} is outside the {} {}";
// A body without joints is welded to its parent: its geometries keep the
// body's pose, which nothing else checks.
inline constexpr std::string_view kColliderPoseNotFinite =
    "collider {}: pose {} {} in the frame of its {} {} is not finite";
// A mocap frame is no link: its fixed pose is checked on its own.
inline constexpr std::string_view kMocapPoseNotFinite = "mocap {}: pose {} {} in the world is not finite";

// Values of one link and its joint.
inline constexpr std::string_view kJointType =
    "link {}: joint type {} is not one of hinge (0), slide (1), ball (2), translation (3)";
inline constexpr std::string_view kTransformNotFinite = "link {}: local transform {} is not finite";
inline constexpr std::string_view kNotRotation = "link {}: local rotation {} is not a rotation (tolerance {})";
inline constexpr std::string_view kAxisNotUnit = "link {}: joint axis {} is not a unit vector (tolerance {})";
inline constexpr std::string_view kMass = "link {}: mass {} is not finite and positive";
// Zero is accepted: a point mass moves where the links around it give its
// joint inertia, which the step's factor of the mass matrix tells.
inline constexpr std::string_view kInertia =
    "link {}: rotational inertia about the centre of mass {} is not finite with non-negative diagonal";
inline constexpr std::string_view kLimitOrder = "link {}: limit lower {} is not at most upper {}";
inline constexpr std::string_view kForceType =
    "link {}: limit force type {} is not one of hard (0), force spring (1), acceleration spring (2), impedance "
    "spring (3)";
inline constexpr std::string_view kNonNegative = "link {}: {} {} is not finite and non-negative";
inline constexpr std::string_view kFinite = "link {}: {} {} is not finite";

// Constraint rows on deep articulations. The rows are solved against the
// articulation's dense float32 mass matrix, whose condition grows with the fourth
// power of the depth: a chain of 0.1 m hinged links at its limits diverges from
// about 120 links on, so joints with rows are refused on deeper articulations.
inline constexpr uint64_t kMaxDepthWithRows = 100;
inline constexpr std::string_view kRowsTooDeep =
    "link {}: joint {} on an articulation {} dofs deep; joint limits and friction loss are supported on "
    "articulations up to {} dofs deep";

// Articulations too large to step: each world holds an articulation's dense
// mass matrix (its lower triangle, float32), so one of 100,000 dofs would ask
// for 20 GB at its first step. Refused when the scene is installed instead.
inline constexpr uint64_t kMaxMassMatrixEntries = uint64_t{1} << 28;
inline constexpr std::string_view kMassMatrixTooLarge =
    "link {}: its articulation moves {} dofs, whose mass matrix of {} entries is more than the {} a world holds";

// Options.
inline constexpr std::string_view kOptionTimestep = "option timestep {} is not finite and positive";
inline constexpr std::string_view kOptionIterations = "option max_iterations {} is outside [1, {}]";
inline constexpr std::string_view kOptionTolerance = "option tolerance {} is not finite and non-negative";
inline constexpr std::string_view kOptionSolver =
    "option solver_type {} is not one of PGS (0), PVSOR (1), PSOR (2), Newton (3)";
inline constexpr std::string_view kOptionRelaxation = "option relaxation {} is outside [0, 2]";
inline constexpr std::string_view kOptionGravity = "option gravity {} is not finite";
inline constexpr std::string_view kOptionLongAxis = "option collider_long_axis {} is not 0, 1 or 2";

// The values of one link and its joint, wherever they come from (a link
// description, or the tables of a finished scene).
struct LinkValues {
    uint64_t link = 0;
    uint8_t joint_type = 0;  // the raw value, which may lie outside JointType
    korvane_math::Vec3 axis;
    korvane_math::spatial::PluckerTransform local_transform;
    std::optional<korvane_math::spatial::RigidBodyInertia> inertia;  // absent: virtual link
    std::optional<float> lower, upper;                               // a limited joint's range
    std::optional<int32_t> force_type;                               // of its limit
    float stiffness = 0.0f;
    float damping = 0.0f;
    float armature = 0.0f;
    float frictionloss = 0.0f;
    float frictionloss_damping = 0.0f;
    float frictionloss_impedance = 0.0f;
};

// A link's pose relative to its parent: finite, with a rotation part.
std::optional<std::string> transform_error(uint64_t link, const korvane_math::spatial::PluckerTransform& transform);

// The first value of the link that is refused, as its message.
std::optional<std::string> link_error(const LinkValues& values);

// The first option that is refused, as its message.
std::optional<std::string> options_error(const options::Options& options);

// The first broken reference or refused value of a finished scene (links in
// order), then of its options; collider asset ids are checked against the
// model's asset tables where the model holds them.
std::optional<std::string> scene_error(const scene::LowPhyScene& scene, const Model& model,
                                       std::span<const korvane_math::spatial::RigidBodyInertia> inertias,
                                       std::span<const float> armatures, std::span<const float> friction_losses,
                                       uint64_t material_count);

}  // namespace velorin_core::model::scene_validation
