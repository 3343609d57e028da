#pragma once
// CompileLinkTree: the scene's bodies, links, joints and geometries as the
// apparent model, and the low-level kinematic tree built from it (jointless
// links merged into their nearest jointed ancestor or the world, one low link
// per joint), installed into the model through the validated scene install.

#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "velorin_hl/compile/plugin.hpp"
#include "velorin_hl/model/apparent.hpp"

namespace velorin_hl::compile::linktree {

using model::apparent::ApparentModel;
using model::apparent::Pose;
using model::apparent::RigidBodyInertia;

inline constexpr std::string_view kDuplicateGeom = "Duplicate geom name '{}' ";
inline constexpr std::string_view kDuplicateJoint = "Duplicate joint name '{}'";
inline constexpr std::string_view kDuplicateLink = "Duplicate link id '{}'";
inline constexpr std::string_view kMocapWithJoints = "assertion failed: !body.mocap";
inline constexpr std::string_view kBallWithRotation =
    "Spherical joint can not be combined with other rotational joints";
inline constexpr std::string_view kTooManyAngular = "The number of angular dof is greater than 3";
inline constexpr std::string_view kMocapChildren = "Mocap link should not have children";
inline constexpr std::string_view kHfieldMissing = "hfield path is not specified";
inline constexpr std::string_view kHfieldNotFound = "hfield not found in kvr assets: {}";
inline constexpr std::string_view kMeshMissing = "mesh path is not specified";
inline constexpr std::string_view kMeshNotFound = "mesh not found in kvr assets: {}";
inline constexpr std::string_view kNoCookedHulls = "missing cooked convex hull indices for mesh geom {}";
inline constexpr std::string_view kNoCookedSdf = "missing cooked SDF octree indices for sdf geom {}";
inline constexpr std::string_view kBadJointAxis = "joint {} needs a finite axis of non-zero length, got {}";
inline constexpr std::string_view kLogTarget = "velorin_hl::compile::linktree";
// Logged once per moving link (on joints of its own, or a free body's root)
// whose moments break the triangle rule within rounding: index, quoted name,
// authored moments, excess in percent of the largest, loaded moments.
inline constexpr std::string_view kMomentsBalanced =
    "link {} ({}): principal moments {} break the triangle inequality by {}% of the largest; loaded as {}";
// Logged once per joint at compile: a ball joint's spring is not applied (its damping is).
inline constexpr std::string_view kBallSpringDropped =
    "ball joint {} has stiffness {}, which is not applied: ball joints have no springs";
inline constexpr std::string_view kVariantMeshNotFound = "mesh variant set {}: source {}: {}";
inline constexpr std::string_view kVariantNotCooked =
    "mesh variant set {}: source {} has no cooked convex hulls; a variant source must be referenced by a collidable "
    "geom (or named in an explicit contact pair) so collision artifacts are cooked";
inline constexpr std::string_view kVariantWithoutMeshes = "mesh variant set {}: source {} contains no canonical meshes";
inline constexpr std::string_view kUnknownVariantSet = "geom {} references unknown mesh variant set '{}'";
inline constexpr std::string_view kVariantSetShape = "mesh variant sets are only supported on primitive or mesh geoms";
inline constexpr std::string_view kVariantSetTransform =
    "geom {} with a mesh variant set must not use a non-identity mesh transform: variant candidates are compiled "
    "model-global without geom-local transforms";
inline constexpr std::string_view kVariantDefaultNotCandidate =
    "internal error: entered unreachable code: mesh geom with a variant set defaults to a candidate";
inline constexpr std::string_view kVariantDefaultSelectable =
    "internal error: entered unreachable code: geom with a variant set has a selectable default";
// An anchor shorter than this gives its link no map offset.
inline constexpr float kNoOffsetBelow = 1e-6f;

struct GeomMergeResult {
    korvane_scene_descriptor::multibody::geom::Geometry geometry;  // pose in its final owner's frame
    uint64_t index = 0;                                            // apparent geometry index
    bool collides = false;
};

struct Stay {
    std::vector<GeomMergeResult> geometries;
    RigidBodyInertia inertia = RigidBodyInertia::zero();
};

struct Merged {
    bool into_world = false;
    uint64_t target = 0;  // a staying apparent link, unless into the world
    Pose offset;          // this link's frame in the target's (or the world's)
};

using LinkMergeResult = std::variant<Stay, Merged>;

struct KinematicTreeMergeResult {
    std::vector<LinkMergeResult> links;
    std::vector<GeomMergeResult> world_geometries;
};

// Which links keep a low link of their own; geometries and mass of the others
// move to their owner. Links are visited from the last index down.
KinematicTreeMergeResult merge_kinematic_tree(const ApparentModel& model, const std::vector<Pose>& world_poses,
                                              const std::vector<RigidBodyInertia>& inertias,
                                              const std::unordered_set<std::string>& contact_pair_names);

struct CompileLinkTree final : PluginImpl<CompileLinkTree> {
    static constexpr std::string_view kTypePath = "velorin_hl::compile::linktree::CompileLinkTree";
    std::vector<PluginDep> deps() const override;
    velor_utils::Result<void, CompileError> build(BuildContext& context) const override;
};

}  // namespace velorin_hl::compile::linktree
