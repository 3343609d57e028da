/*
 * Compiles the authored body hierarchy into the low-level link tree of the simulator.
 * ApparentBuilder flattens the hierarchy into indexed arrays and computes link inertias,
 * merge_kinematic_tree folds jointless links into the link or world that carries them, the mass
 * and moment checks judge the merged bodies, and LowBuilder emits low links, joints and colliders.
 * CompileLinkTree::build runs these in that order, because later stages index into the arrays of
 * earlier ones. Modules are added to the model after the checks, along with maps from authored
 * links and geometries to their low counterparts.
 */
#include "velorin_hl/compile/linktree.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "korvane_math/spatial/transform.hpp"
#include "velor_log/log.hpp"
#include "velor_utils/format.hpp"
#include "velorin_core/model/centre_moments.hpp"
#include "velorin_core/model/hfield.hpp"
#include "velorin_core/model/options.hpp"
#include "velorin_core/model/scene_builder.hpp"
#include "velorin_core/model/scene_validation.hpp"
#include "velorin_hl/compile/force.hpp"
#include "velorin_hl/compile/options.hpp"
#include "velorin_hl/model/inertial.hpp"
#include "velorin_hl/model/inverse_weight.hpp"
#include "velorin_hl/model/mesh_model_set.hpp"
#include "velorin_mesh_cooking/pipeline/key.hpp"

namespace velorin_hl::compile::linktree {

namespace kvr = korvane_scene_descriptor;
using korvane_math::Mat3;
using korvane_math::Quat;
using korvane_math::Vec3;
using korvane_math::spatial::PluckerTransform;
using kvr::multibody::geom::Geometry;
using kvr::multibody::geom::ShapeType;
using kvr::multibody::joint::JointType;
using model::apparent::ApparentBody;
using model::apparent::ApparentBodyKind;
using model::apparent::ApparentGeometry;
using model::apparent::ApparentJoint;
using model::apparent::ApparentLink;
using model::apparent::FloatingBase;
using model::apparent::kUnassigned;
using model::apparent::LinkOffset;
using model::apparent::LowGeometryMap;
using model::apparent::LowLinkMap;
using velorin_core::model::LowLinkDesc;
using velorin_core::model::LowPhySceneBuilder;
namespace collider = velorin_core::model::collider;

namespace {

using Status = velor_utils::Result<void, CompileError>;

// The free body's two joints: the limit model and friction damping they carry.
constexpr float kFreeLimitStiffness = 2500.0f;
// Goes into coeff[1] next to the stiffness in coeff[0], the same k, d order that
// force::to_force_desc uses.
constexpr float kFreeLimitDamping = 100.0f;
constexpr float kFreeFrictionDamping = 100.0f;

Vec3 to_vec(const kvr::Vec3& v) { return Vec3{{v[0], v[1], v[2]}}; }
Quat to_quat(const kvr::Quat& q) { return Quat{q.x, q.y, q.z, q.w}; }

// a·b: b's frame placed in a's frame.
Pose compose(const Pose& a, const Pose& b) {
    // If a is turned 90 degrees about z and sits at (1, 0, 0), a point at (1, 0, 0) in b's parent
    // frame turns to (0, 1, 0) and lands at (1, 1, 0).
    return {a.rotation * b.rotation, a.translation + a.rotation.rotation_matrix() * b.translation};
}

// Uses the conjugate as the inverse rotation, which holds for unit quaternions; a rotation of
// another length would not cancel in compose(inverse(p), p).
Pose inverse(const Pose& p) {
    const Quat c{-p.rotation.x, -p.rotation.y, -p.rotation.z, p.rotation.w};
    return {c, -(c.rotation_matrix() * p.translation)};
}

// Tests the count as well as the optional, so an empty joint range also counts as jointless.
bool has_joints(const ApparentLink& link) { return link.joints && link.joints->count > 0; }

// ---- the apparent model -------------------------------------------------

bool is_identity_or_absent(const std::optional<kvr::tools::affine_trans::LinearTransform>& transform) {
    return !transform || transform->is_identity();
}

// Flattens the World into ApparentModel. The vectors inertias, about_centers, valid_alone and
// judged grow together with model.links, so one index names the same link in each of them.
// CompileLinkTree::build initialises this struct by position, so the order of the fields matters
// there.
struct ApparentBuilder {
    const kvr::World& world;
    // Null when the model holds no mesh set; the lookup in build_variant_sets turns that into an
    // error rather than a dereference.
    const model::mesh::MeshModelSet* meshes;
    const PreparedCollisionArtifacts& artifacts;
    ApparentModel model;
    // Taken about the link frame's origin, the form that merge_kinematic_tree can move into
    // another frame and add up.
    std::vector<RigidBodyInertia> inertias;
    std::vector<korvane_math::SymMat3> about_centers;  // per link: its inertia about its centre of mass
    std::vector<bool> valid_alone;  // per link: false when only its merged body can be checked
    std::vector<model::inertial::LinkInertia> judged;  // per link: refusal and moment size, for its body to judge
    // Filled before any geometry is added, because add_geometry checks set names against it.
    model::mesh_variant_sets::MeshVariantSets variant_sets;

    // Every set by name (the map orders them bytewise), each mesh with the
    // hulls cooked for it untransformed.
    Status build_variant_sets() {
        for (const auto& [name, set] : world.mesh_variant_sets) {
            std::vector<model::mesh_variant_sets::MeshVariant> variants;
            const std::string set_name = velor_utils::format::quoted(name);
            for (const std::string& mesh : set.meshes) {
                auto source = meshes ? meshes->mesh_source(mesh)
                                     : velor_utils::Result<model::mesh::MeshSourceRef>(velor_utils::error(fmt::format(
                                           model::mesh::kMeshAssetNotLoaded, velor_utils::format::quoted(mesh))));
                if (!source) {
                    return velor_utils::error(
                        CompileError::with_text(CompileErrorKind::MeshNotFound,
                                                fmt::format(kVariantMeshNotFound, set_name, mesh, source.error())));
                }
                // This has to equal the key under which the mesh was cooked: no transform, and
                // false for the flag that add_geom sets for an SDF.
                const velorin_mesh_cooking::pipeline::key::MeshInstanceKey key{
                    mesh, velorin_mesh_cooking::pipeline::key::mesh_transform_key(std::nullopt), false};
                const auto found = artifacts.instance_ids_by_mesh.find(key);
                if (found == artifacts.instance_ids_by_mesh.end()) {
                    return velor_utils::error(CompileError::with_text(CompileErrorKind::MeshCooking,
                                                                      fmt::format(kVariantNotCooked, set_name, mesh)));
                }
                // An entry with no instances means the mesh was cooked but yielded nothing, which
                // is reported differently from a mesh that has no entry.
                if (found->second.empty()) {
                    return velor_utils::error(CompileError::with_text(
                        CompileErrorKind::EmptyMesh, fmt::format(kVariantWithoutMeshes, set_name, mesh)));
                }
                model::mesh_variant_sets::MeshVariant variant{mesh, {}};
                // Hulls of several instances are joined in instance order: instances with 2 and 3
                // hulls give one variant with 5 hull indices.
                for (size_t instance : found->second) {
                    for (size_t hull : artifacts.hull_indices_for_instance(instance))
                        variant.hull_indices.push_back(hull);
                }
                variants.push_back(std::move(variant));
            }
            variant_sets.sets.emplace(name, std::move(variants));
        }
        return {};
    }

    // A geometry that names no variant set passes at once. The set is looked up before the shape
    // and transform checks, so an unknown name is the first thing reported.
    Status validate_geom_shape(const Geometry& geometry) const {
        if (!geometry.mesh_variant_set) return {};
        if (!variant_sets.sets.contains(*geometry.mesh_variant_set)) {
            return scene_error(fmt::format(kUnknownVariantSet, velor_utils::format::debug_name(geometry.name),
                                           *geometry.mesh_variant_set));
        }
        if (!kvr::multibody::geom::takes_mesh_variants(geometry.shape)) {
            return scene_error(std::string(kVariantSetShape));
        }
        // The hulls of a variant set are cooked untransformed, so a transform on the geometry
        // would have no effect on its colliders.
        if (!is_identity_or_absent(geometry.mesh_transform)) {
            return scene_error(fmt::format(kVariantSetTransform, velor_utils::format::debug_name(geometry.name)));
        }
        return {};
    }

    // An empty link marks world geometry. The index is the position the geometry is about to take,
    // and emplace fails on a name already in use, so the duplicate check and the registration are
    // a single step.
    Status add_geometry(const Geometry& geometry, std::optional<uint64_t> link) {
        if (auto ok = validate_geom_shape(geometry); !ok) return ok;
        const uint64_t index = model.geometries.size();
        if (geometry.name && !model.geometry_by_name.emplace(*geometry.name, index).second) {
            return scene_error(fmt::format(kDuplicateGeom, *geometry.name));
        }
        model.geometries.push_back(ApparentGeometry{link, geometry});
        return {};
    }

    // One link; its children come from build_tree.
    Status build_link(const kvr::multibody::link::Link& source, std::optional<uint64_t> parent, uint64_t body,
                      bool free_body, bool static_chain, bool& child_static) {
        const uint64_t index = model.links.size();
        ApparentLink link;
        link.parent = parent;
        // The start is read before the loop below appends the joints, which makes them one
        // contiguous range.
        if (!source.joints.empty()) link.joints = {model.joints.size(), source.joints.size()};
        for (const auto& joint : source.joints) {
            const uint64_t j = model.joints.size();
            if (joint.name && !model.joint_by_name.emplace(*joint.name, j).second) {
                return scene_error(fmt::format(kDuplicateJoint, *joint.name));
            }
            // The low joint index is unknown at this point; LowBuilder::build_link writes it once
            // the low joint exists.
            model.joints.push_back(ApparentJoint{joint, index, kUnassigned});
        }
        RigidBodyInertia inertia = RigidBodyInertia::zero();
        korvane_math::SymMat3 about_center = korvane_math::SymMat3::zero();
        bool alone = true;
        model::inertial::LinkInertia judge{};
        // Tells the children whether everything from the root down to here is fixed. In a fixed
        // body, a jointless root passes true; a hinged child then passes false, and so does a
        // jointless link below the hinge. A link for which this is true skips the inertia
        // computation and keeps a zero inertia.
        child_static = source.joints.empty() && static_chain;
        if (!child_static) {
            // A jointless link never moves by itself: what must be a rigid
            // body is the one it is merged into (or, at a free root, heads).
            using model::inertial::LinkMotion;
            const LinkMotion motion = !source.joints.empty() ? LinkMotion::Jointed
                                      : !parent && free_body ? LinkMotion::FreeRoot
                                                             : LinkMotion::Welded;
            auto computed = model::inertial::compute_link_inertia(source.inertial, source.geoms, 2, meshes, motion);
            if (!computed) {
                const auto& e = computed.error();
                // A failure in one geometry carries that geometry's index and name, which selects
                // the geometry wording in CompileError::display(). Other failures name the link
                // alone.
                if (e.kind == model::inertial::Error::Kind::GeometryError) {
                    return velor_utils::error(CompileError::invalid_inertia(
                        e.message, index, source.name, CompileError::GeometryRef{e.geometry_index, e.geometry_name}));
                }
                return velor_utils::error(CompileError::invalid_inertia(e.display(), index, source.name));
            }
            inertia = computed->about_origin;
            about_center = computed->about_center;
            alone = computed->valid_alone;
            // A refusal is stored instead of returned, because the link may be too small to matter
            // in the body it merges into; judge_link_moments decides that after the merge.
            judge.refusal = std::move(computed->refusal);
            judge.tensor_size = computed->tensor_size;
            // Set when the moments in use differ from the authored ones, which the user is warned
            // about. For authored moments (1, 1, 3) and loaded ones summing to 5.5, the excess is
            // 0.5 and the message shows 100 * 0.5 / 3 = 16.67.
            if (const auto& authored = computed->authored_moments) {
                const Vec3& loaded = computed->loaded_moments;
                const float largest = std::max({(*authored)[0], (*authored)[1], (*authored)[2]});
                const float excess =
                    (loaded[0] + loaded[1] + loaded[2]) - ((*authored)[0] + (*authored)[1] + (*authored)[2]);
                velor_log::warn(kLogTarget, kMomentsBalanced, index,
                                velor_utils::format::quoted(source.name ? std::string_view(*source.name)
                                                                        : std::string_view("<unnamed>")),
                                velor_utils::format::debug(std::span<const float>(authored->data)),
                                fmt::format("{:.2f}", 100.0f * excess / largest),
                                velor_utils::format::debug(std::span<const float>(loaded.data)));
            }
        }
        // Reserve the slot so that children see their parent's index.
        model.links.push_back({});
        // These four pushes match the slot reserved above. Skipping one on some path would shift
        // the inertia data of later links against model.links.
        inertias.push_back(inertia);
        about_centers.push_back(about_center);
        valid_alone.push_back(alone);
        judged.push_back(std::move(judge));
        for (const Geometry& geometry : source.geoms) {
            link.geometries.push_back(model.geometries.size());
            if (auto ok = add_geometry(geometry, index); !ok) return velor_utils::error(ok.error());
        }
        link.name = source.name;
        link.local_rotation = to_quat(source.local_rotation);
        link.body = body;
        link.local_translation = to_vec(source.local_translation);
        link.gravcomp = source.gravcomp;
        link.disable_self_collision = source.disable_self_collision;
        if (source.name && !model.link_by_name.emplace(*source.name, index).second) {
            return scene_error(fmt::format(kDuplicateLink, *source.name));
        }
        // Parents are built before their children, so this slot exists. Children arrive in
        // authored order because build_tree visits them that way.
        if (parent) model.links[*parent].children.push_back(index);
        model.links[index] = std::move(link);
        return {};
    }

    // Depth first, pre-order, with an explicit stack (a chain's depth comes
    // from the file); returns the number of links made.
    velor_utils::Result<uint64_t, CompileError> build_tree(const kvr::multibody::link::Link& root, uint64_t body,
                                                           bool free_body, bool static_chain) {
        // Work still to do for one link. It points into the World's tree, which stays unchanged
        // while the stack is in use.
        struct Pending {
            const kvr::multibody::link::Link* source;
            std::optional<uint64_t> parent;
            bool static_chain;
        };
        const uint64_t start = model.links.size();
        std::vector<Pending> stack{{&root, std::nullopt, static_chain}};
        while (!stack.empty()) {
            // Copied, not referenced: the pop and the pushes below would leave a reference into
            // the stack dangling.
            const Pending next = stack.back();
            stack.pop_back();
            // build_link takes the same value as its own index, so the children pushed below can
            // name it as their parent.
            const uint64_t index = model.links.size();
            bool child_static = false;
            if (auto ok = build_link(*next.source, next.parent, body, free_body, next.static_chain, child_static);
                !ok) {
                return velor_utils::error(ok.error());
            }
            const auto& children = next.source->children;
            // Pushed in reverse so that the first child is popped first. Children A and B come out
            // as A, the whole subtree of A, then B. A parent therefore has a lower index than its
            // descendants, which the forward passes in merge_kinematic_tree and LowBuilder::build
            // rely on.
            for (auto child = children.rbegin(); child != children.rend(); ++child) {
                stack.push_back({&*child, index, child_static});
            }
        }
        return model.links.size() - start;
    }

    // Variant sets come first because geometries are checked against them. World geometries take
    // the lowest geometry indices, followed by those of the bodies in order.
    Status build() {
        if (auto ok = build_variant_sets(); !ok) return ok;
        for (const Geometry& geometry : world.hierarchy.geoms) {
            if (auto ok = add_geometry(geometry, std::nullopt); !ok) return ok;
        }
        for (const auto& body : world.hierarchy.bodies) {
            const uint64_t body_index = model.bodies.size();
            // Read before build_tree appends anything. The differences taken afterwards give the
            // body's ranges, which are contiguous because one tree is finished before the next
            // begins.
            const uint64_t joint_start = model.joints.size(), geometry_start = model.geometries.size();
            ApparentBody apparent;
            if (body.free) {
                // The tag carries the index the new floating base is about to take, so it has to
                // be read before the push below.
                apparent.kind = {ApparentBodyKind::Tag::Free, model.floating_bases.size()};
                if (body.free->name) model.floating_base_by_name[*body.free->name] = model.floating_bases.size();
                model.floating_bases.push_back(FloatingBase{body.free->name, body.free->friction_loss,
                                                            body.free->armature, body_index, kUnassigned});
            } else if (!body.link.joints.empty()) {
                if (body.mocap) return scene_error(std::string(kMocapWithJoints));
                apparent.kind.tag = ApparentBodyKind::Tag::Joint;
            }
            // Also true for a mocap body, so the links of its static chain get no computed inertia
            // either.
            const bool fixed = apparent.kind.tag == ApparentBodyKind::Tag::Fixed;
            apparent.root_link = model.links.size();
            auto count = build_tree(body.link, body_index, body.free.has_value(), fixed);
            if (!count) return velor_utils::error(count.error());
            apparent.name = body.link.name;
            apparent.mocap = body.mocap;
            apparent.link_count = *count;
            apparent.joint_start = joint_start;
            apparent.joint_count = model.joints.size() - joint_start;
            apparent.geometry_start = geometry_start;
            apparent.geometry_count = model.geometries.size() - geometry_start;
            if (apparent.name) model.body_by_name[*apparent.name] = body_index;
            model.bodies.push_back(std::move(apparent));
        }
        return {};
    }
};

}  // namespace

// ---- merging of fixed links ---------------------------------------------

KinematicTreeMergeResult merge_kinematic_tree(const ApparentModel& model, const std::vector<Pose>& world_poses,
                                              const std::vector<RigidBodyInertia>& inertias,
                                              const std::unordered_set<std::string>& contact_pair_names) {
    // Starts with each link as a Stay holding its own inertia and geometries, then turns the links
    // that move elsewhere into Merged. The inertias are a separate argument so that
    // CompileLinkTree::build can repeat the merge with point masses in place of some links.
    KinematicTreeMergeResult result;
    result.links.reserve(model.links.size());
    for (const RigidBodyInertia& inertia : inertias) result.links.emplace_back(Stay{{}, inertia});
    for (uint64_t g = 0; g < model.geometries.size(); ++g) {
        const ApparentGeometry& geometry = model.geometries[g];
        const auto& mask = geometry.geometry.collision_mask;
        // A geometry with both masks zero still collides if a contact pair names it; without the
        // second test such a pair would find no colliders.
        const bool collides = mask.collide_group != 0 || mask.collide_with != 0 ||
                              (geometry.geometry.name && contact_pair_names.contains(*geometry.geometry.name));
        GeomMergeResult merged{geometry.geometry, g, collides};
        if (geometry.link) {
            std::get<Stay>(result.links[*geometry.link]).geometries.push_back(std::move(merged));
        } else {
            result.world_geometries.push_back(std::move(merged));
        }
    }
    // The nearest link at or above each link that has joints or is a root;
    // parents come first, so one forward pass (no walk up per link) finds it.
    std::vector<uint64_t> owners(model.links.size());
    for (uint64_t i = 0; i < model.links.size(); ++i) {
        const ApparentLink& link = model.links[i];
        // With a jointed link 0, jointless links 1 and 2 in a chain below it and a jointed link 3
        // at the end, the owners are 0, 0, 0 and 3.
        owners[i] = has_joints(link) || !link.parent ? i : owners[*link.parent];
    }
    // The test runs before the decrement, so the unsigned index ends at 0 and an empty model skips
    // the loop. Geometries are appended behind the owner's own, the highest link index first.
    for (uint64_t i = model.links.size(); i-- > 0;) {
        const uint64_t owner = owners[i];
        bool into_world = false;
        // An owner without joints or a parent is a root. The root of a free or mocap body keeps
        // its links, since that body can move; the root of any other fixed body gives them to the
        // world.
        if (!has_joints(model.links[owner]) && !model.links[owner].parent) {
            const ApparentBody& body = model.bodies[model.links[owner].body];
            into_world = body.kind.tag == ApparentBodyKind::Tag::Fixed && !body.mocap;
        }
        // An owner stays as it is, except the root of a fixed body, which owns itself and still
        // has to move into the world.
        if (owner == i && !into_world) continue;
        // For an owner at x = 1 and a link at x = 3, both unrotated, the offset is x = 2; merged
        // into the world it would be x = 3.
        const Pose offset = into_world ? world_poses[i] : compose(inverse(world_poses[owner]), world_poses[i]);
        // Moved out before the next statement replaces the Stay; afterwards the inertia and
        // geometries would be gone.
        Stay own = std::move(std::get<Stay>(result.links[i]));
        result.links[i] = Merged{into_world, owner, offset};
        const Mat3 r = offset.rotation.rotation_matrix();
        for (GeomMergeResult& g : own.geometries) {
            // Geometry poses are rewritten from the link's frame into the destination frame,
            // orientation by the offset's rotation and position as a point, so the geometry keeps
            // its place in the world.
            g.geometry.orientation = kvr::to_quat(offset.rotation * to_quat(g.geometry.orientation));
            const Vec3 p = r * to_vec(g.geometry.position) + offset.translation;
            g.geometry.position = kvr::Vec3{{p[0], p[1], p[2]}};
        }
        auto& destination = into_world ? result.world_geometries : std::get<Stay>(result.links[owner]).geometries;
        for (GeomMergeResult& g : own.geometries) destination.push_back(std::move(g));
        // Inertia merged into the world is dropped, since the world does not move. Otherwise it is
        // moved into the owner's frame first, because inertias add up only about a common origin.
        if (!into_world) {
            const PluckerTransform placement{r, offset.translation};
            std::get<Stay>(result.links[owner]).inertia += placement.transform_rigid_to_parent(own.inertia);
        }
    }
    return result;
}

namespace {

// ---- the low scene -------------------------------------------------------

struct BuiltAsLowLevel {
    // First of a run of consecutive low links built for one apparent link. With first = 4 and
    // count = 3 the run is 4, 5, 6, and link 6 is the one that carries the inertia, the geometries
    // and the children.
    uint64_t first = 0;
    uint64_t count = 0;
};
struct MocapSlot {
    uint64_t index = 0;
};
using LinkBuildResult = std::variant<std::monostate, Merged, BuiltAsLowLevel, MocapSlot>;

// Packs the two values into coeff[0] and coeff[1] and leaves the force type at its default;
// free_joint unpacks them again.
velorin_core::model::ForceDesc impedance_damping_force(float damping, float impedance) {
    velorin_core::model::ForceDesc out;
    out.coeff[0] = damping;
    out.coeff[1] = impedance;
    return out;
}

// Goes through the same force conversion as the joint limits, so the slot order of coeff agrees
// between contacts and constraints.
collider::PhysMaterial to_material(const kvr::multibody::geom::PhysicsMaterial& material) {
    collider::PhysMaterial out;
    out.force = force::to_force_desc(material.contact_model);
    for (size_t i = 0; i < 3; ++i) out.friction[i] = material.friction[i];
    out.force_mix = material.force_mix;
    out.condim = material.condim;
    return out;
}

// Emits the low scene from the merged tree. results records for each apparent link what it became,
// and geometry_maps which colliders each geometry received; build() turns both into the lookup
// maps of the model. The model is held non-const because low joint indices are written back into
// it.
struct LowBuilder {
    BuildContext& context;
    ApparentModel& model;
    const KinematicTreeMergeResult& merge;
    const model::mesh::MeshModelSet* meshes;
    const model::mesh_variant_sets::MeshVariantSets& variant_sets;
    const velorin_core::model::hfield::HFieldAssets* hfields;
    // Low link 0 stands for the world: world geometries are owned by it, and bodies at the top of
    // the tree hang from it.
    LowPhySceneBuilder builder;
    std::vector<LinkBuildResult> results;
    std::vector<std::optional<LowGeometryMap>> geometry_maps;

    Status check_axis(const ApparentJoint& joint, Vec3& unit_axis) {
        const Vec3 axis = to_vec(joint.joint.axis);
        // Scaled by its largest component first, so that no square overflows or underflows.
        const float largest = std::max({std::fabs(axis[0]), std::fabs(axis[1]), std::fabs(axis[2])});
        // Checked apart from the largest component, because std::max can drop a NaN depending on
        // the order of its arguments.
        const bool finite = std::isfinite(axis[0]) && std::isfinite(axis[1]) && std::isfinite(axis[2]);
        if (!finite || largest == 0.0f) {
            return scene_error(fmt::format(kBadJointAxis, velor_utils::format::debug_name(joint.joint.name),
                                           velor_utils::format::debug(std::span<const float>(axis.data))));
        }
        const Vec3 scaled{{axis[0] / largest, axis[1] / largest, axis[2] / largest}};  // 1/largest may overflow
        // For (3e30, 4e30, 0) the scaled vector is (0.75, 1, 0) with norm 1.25, which gives (0.6,
        // 0.8, 0). Squaring the original components would overflow a float.
        unit_axis = (1.0f / korvane_math::norm(scaled)) * scaled;
        return {};
    }

    // Converts one authored joint into a low link description. The parent, frame and inertia are
    // left for build_link, which knows where the joint sits in the chain.
    velor_utils::Result<LowLinkDesc, CompileError> low_joint(const ApparentJoint& apparent) {
        const auto& joint = apparent.joint;
        LowLinkDesc d;
        d.force = force::to_force_desc(joint.limit_force);
        if (joint.spring_damper) {
            const auto& coeff = joint.spring_damper->coeff;
            if (const auto* sd = std::get_if<kvr::force::StiffnessDamping>(&coeff)) {
                d.stiffness = sd->k;
                d.damping = sd->d;
                d.mode = velorin_core::model::SpringMode::Force;
            } else {
                const auto& fd = std::get<kvr::force::FrequencyDampingRatio>(coeff);
                // Frequency and damping ratio become w * w and 2 * z * w: w = 10 and z = 1 give
                // stiffness 100 and damping 20. These are per unit of inertia, hence the
                // Acceleration mode.
                d.stiffness = fd.w * fd.w;
                d.damping = 2.0f * fd.z * fd.w;
                d.mode = velorin_core::model::SpringMode::Acceleration;
            }
            d.target_pos = joint.spring_damper->target_pos;
        }
        const bool ball = joint.type_ == JointType::Ball;
        if (ball) {
            // The damper acts on the three dofs; a spring about a rotation has no one axis here.
            if (d.stiffness != 0.0f) {
                velor_log::warn(kLogTarget, kBallSpringDropped,
                                velor_utils::format::quoted(joint.name ? std::string_view(*joint.name)
                                                                       : std::string_view("<unnamed>")),
                                velor_utils::format::display(d.stiffness));
                d.stiffness = 0.0f;
            }
            d.type = velorin_core::model::JointType::R3;
            // A fixed direction, since a ball joint has no authored axis to check; joint_frame
            // does not use it for a ball either.
            d.axis = Vec3{{0.0f, 0.0f, 1.0f}};
        } else {
            d.type = joint.type_ == JointType::Revolute ? velorin_core::model::JointType::Hinge
                                                        : velorin_core::model::JointType::Slide;
            if (auto ok = check_axis(apparent, d.axis); !ok) return velor_utils::error(ok.error());
        }
        d.armature = joint.armature;
        // The margin and the reference value are ignored for ball joints.
        const float margin = ball ? 0.0f : joint.margin;
        // The margin moves each bound inwards, where its side becomes active.
        // A margin over half of an ordered range keeps both sides active
        // across it, pushing from either side towards its middle: the bounds
        // meet there. An inverted range stays inverted, to be refused.
        d.lower = joint.pos_limit.lower + margin;
        d.upper = joint.pos_limit.upper - margin;
        // Limits of -0.1 and 0.1 with a margin of 0.15 would cross at 0.05 and -0.05, so both
        // become 0. The second condition leaves a range that was authored inverted alone.
        if (d.lower > d.upper && joint.pos_limit.lower <= joint.pos_limit.upper) {
            d.lower = d.upper = 0.5f * (joint.pos_limit.lower + joint.pos_limit.upper);
        }
        d.frictionloss = joint.friction_loss;
        d.frictionloss_damping = joint.friction_damping.damping;
        d.frictionloss_impedance = joint.friction_damping.impedance;
        d.carried_value = ball ? 0.0f : joint.ref_;
        return d;
    }

    // The joint frame at the reference configuration: parallel to the
    // apparent frame, at the joint's anchor.
    PluckerTransform joint_frame(const ApparentJoint& apparent, const Vec3& unit_axis, const Pose& pose,
                                 const Vec3& anchor) {
        const auto& joint = apparent.joint;
        Quat q_ref = Quat::identity();
        Vec3 d = Vec3::zero();
        // Takes the reference value out of the frame. With ref_ = 0.5 the frame is turned by -0.5
        // about the axis, so a joint turn of 0.5 brings the link back to its authored pose. A
        // slide does the same with a shift along its axis.
        if (joint.type_ == JointType::Revolute) q_ref = Quat::from_axis_angle(unit_axis, -joint.ref_);
        if (joint.type_ == JointType::Slide) d = -joint.ref_ * unit_axis;
        const Quat rotation = pose.rotation * q_ref;
        // The anchor is subtracted because the low parent's frame sits at its last joint, not at
        // the apparent origin. With that joint at z = 1, this link at z = 3 and its joint at z =
        // 0.5, the result is 3 + 0.5 - 1 = 2.5.
        const Vec3 translation = pose.translation + pose.rotation.rotation_matrix() * to_vec(joint.pos) - anchor +
                                 rotation.rotation_matrix() * d;
        return {rotation.rotation_matrix(), translation};
    }

    // Returns the index of the new low link and turns a refusal by the builder into a scene error.
    velor_utils::Result<uint64_t, CompileError> add_link(const LowLinkDesc& d) {
        auto added = builder.try_add_link(d);
        if (!added) return scene_error(added.error());
        return *added;
    }

    Status add_geom(const GeomMergeResult& merged, collider::ColliderOwner owner) {
        const Geometry& g = merged.geometry;
        LowGeometryMap map;
        // Pushed even when the geometry does not collide, so its map still has a material next to
        // an empty collider span.
        map.material = builder.push_material(to_material(g.physics_material));
        // Read before anything is pushed. The colliders of one geometry follow each other, so this
        // start and the count taken at the end describe them fully.
        map.first_collider = builder.scene().colliders.size();
        // Fields shared by the colliders of this geometry are filled in here; callers vary just
        // the shape, the pose and whether the collider is enabled.
        auto push = [&](collider::Shape shape, const Quat& rotation, const Vec3& translation, bool enabled = true) {
            collider::Collider c;
            c.owner = owner;
            c.shape = shape;
            c.material = map.material;
            c.collision_group = g.collision_mask.collide_group;
            c.collision_affinity = g.collision_mask.collide_with;
            c.rotation = rotation;
            c.translation = translation;
            c.priority = g.priority;
            c.margin = g.margin;
            c.gap = g.gap;
            c.enabled = enabled;
            builder.push_collider(c);
        };
        const auto* variant_set = variant_sets.set_of(g);
        const auto default_selection = variant_sets.default_selection(g);
        if (merged.collides) {
            const Quat rotation = to_quat(g.orientation);
            const Vec3 position = to_vec(g.position);
            const auto& s = g.size;
            switch (g.shape) {
                case ShapeType::Sphere:
                    push(collider::shape::Sphere{s[0]}, rotation, position);
                    break;
                case ShapeType::Capsule:
                    // The shape takes size[1] first and size[0] second, the reverse of the
                    // authored order; the cylinder below does the same.
                    push(collider::shape::Capsule{s[1], s[0]}, rotation, position);
                    break;
                case ShapeType::Cylinder:
                    push(collider::shape::Cylinder{s[1], s[0]}, rotation, position);
                    break;
                case ShapeType::Box:
                    push(collider::shape::Cuboid{Vec3{{s[0], s[1], s[2]}}}, rotation, position);
                    break;
                case ShapeType::Ellipsoid:
                    push(collider::shape::Ellipsoid{Vec3{{s[0], s[1], s[2]}}}, rotation, position);
                    break;
                case ShapeType::Plane:
                case ShapeType::InfinitePlane:
                    // The authored size is not used: both plane shapes become an unbounded plane.
                    push(collider::shape::InfinitePlane{}, rotation, position);
                    break;
                case ShapeType::HField: {
                    if (!g.hfield) return scene_error(std::string(kHfieldMissing));
                    // Without height fields this is a default iterator, which must not be
                    // compared. The test below checks the null pointer first, so the comparison is
                    // skipped in that case.
                    const auto found = hfields ? hfields->names.find(*g.hfield)
                                               : std::unordered_map<std::string, size_t>::const_iterator{};
                    if (!hfields || found == hfields->names.end()) {
                        return scene_error(fmt::format(kHfieldNotFound, *g.hfield));
                    }
                    push(collider::shape::HField{found->second}, rotation, position);
                    break;
                }
                case ShapeType::Mesh:
                    if (variant_set) {
                        const auto* mesh = std::get_if<model::geometry::selection::Mesh>(&default_selection);
                        if (mesh == nullptr) return scene_error(std::string(kVariantDefaultNotCandidate));
                        // The default selection picks one variant by its position in the set, and
                        // the colliders built now are that variant's hulls.
                        const auto& variant = (*variant_set)[mesh->ordinal];
                        auto pose = meshes ? meshes->mesh_source_pose(variant.source)
                                           : velor_utils::Result<model::mesh::Pose>(velor_utils::error(""));
                        if (!pose) return scene_error(fmt::format(kMeshNotFound, variant.source));
                        // The source pose is relative to the geometry, so its translation is
                        // turned by the geometry's rotation before being added to the position.
                        const Vec3 offset = rotation.rotation_matrix() * pose->translation;
                        for (size_t hull : variant.hull_indices) {
                            push(collider::shape::ConvexHull{hull}, rotation * pose->rotation, position + offset);
                        }
                        break;
                    }
                    // A mesh without a variant set shares the lookup below with SDF shapes; the
                    // sdf flag then tells the two apart.
                    [[fallthrough]];
                case ShapeType::Sdf: {
                    if (!g.mesh) return scene_error(std::string(kMeshMissing));
                    auto source = meshes ? meshes->mesh_source(*g.mesh)
                                         : velor_utils::Result<model::mesh::MeshSourceRef>(velor_utils::error(""));
                    if (!source) return scene_error(fmt::format(kMeshNotFound, *g.mesh));
                    // The mesh transform applies to the source translation first and the
                    // geometry's rotation second. Swapping them would misplace the colliders of a
                    // scaled or sheared mesh.
                    const Vec3 offset =
                        source->source->translation
                            ? rotation.rotation_matrix() *
                                  to_vec(g.mesh_transform ? g.mesh_transform->matrix() * *source->source->translation
                                                          : *source->source->translation)
                            : Vec3::zero();
                    const bool sdf = g.shape == ShapeType::Sdf;
                    // The flag is part of the key, so the hulls and the SDF of the same mesh are
                    // separate entries.
                    const velorin_mesh_cooking::pipeline::key::MeshInstanceKey key{
                        *g.mesh, velorin_mesh_cooking::pipeline::key::mesh_transform_key(g.mesh_transform), sdf};
                    const auto& artifacts = context.artifacts();
                    const auto found = artifacts.instance_ids_by_mesh.find(key);
                    if (found == artifacts.instance_ids_by_mesh.end()) {
                        return scene_error(sdf ? fmt::format(kNoCookedSdf, velor_utils::format::debug_name(g.name))
                                               : fmt::format(kNoCookedHulls, velor_utils::format::debug_name(g.name)));
                    }
                    for (size_t instance : found->second) {
                        if (sdf) {
                            const auto& cooked = artifacts.instances[instance];
                            // An instance that holds something other than an SDF adds no collider
                            // here.
                            if (const auto* field =
                                    std::get_if<velorin_mesh_cooking::pipeline::artifact::Sdf>(&cooked)) {
                                push(collider::shape::Sdf{field->octree}, rotation, position + offset);
                            }
                        } else {
                            for (size_t hull : artifacts.hull_indices_for_instance(instance)) {
                                push(collider::shape::ConvexHull{hull}, rotation, position + offset);
                            }
                        }
                    }
                    break;
                }
            }
        }
        // Has to follow the shape's own colliders, so that the placeholders end up at the tail of
        // the geometry's span.
        if (merged.collides && variant_set) {
            if (auto ok = add_placeholders(g, *variant_set, default_selection, push); !ok) return ok;
        }
        map.collider_count = builder.scene().colliders.size() - map.first_collider;
        // Stored under the authored geometry index, so the order in which the merge moved
        // geometries around does not matter.
        geometry_maps[merged.index] = map;
        return {};
    }

    // Disabled spheres of radius 0 that give the span room for the set's
    // largest variant, so any variant can switch in per world.
    template <class Push>
    Status add_placeholders(const Geometry& g, const std::vector<model::mesh_variant_sets::MeshVariant>& variants,
                            const model::geometry::ShapeSelection& selection, Push& push) {
        // Starts at 1 so that a primitive always has its collider. With variants of 2 and 5 hulls
        // the room is 5: a default of 2 hulls gets 3 placeholders, and a primitive default gets 4.
        size_t room = 1;
        for (const auto& v : variants) room = std::max(room, v.hull_indices.size());
        size_t used = 0;
        if (const auto* mesh = std::get_if<model::geometry::selection::Mesh>(&selection)) {
            used = variants[mesh->ordinal].hull_indices.size();
        } else if (std::holds_alternative<model::geometry::selection::Primitive>(selection)) {
            used = 1;
        } else {
            return scene_error(std::string(kVariantDefaultSelectable));
        }
        for (size_t k = used; k < room; ++k) {
            push(collider::shape::Sphere{0.0f}, to_quat(g.orientation), to_vec(g.position), false);
        }
        return {};
    }

    Status add_geoms(const std::vector<GeomMergeResult>& geometries, collider::ColliderOwner owner) {
        for (const GeomMergeResult& g : geometries) {
            if (auto ok = add_geom(g, owner); !ok) return ok;
        }
        return {};
    }

    // One link; parent_low becomes the low link its children hang from.
    Status build_link(uint64_t c, uint64_t& parent_low) {
        const ApparentLink& link = model.links[c];
        const LinkMergeResult& merged = merge.links[c];
        if (has_joints(link)) {
            // The pose is relative to the apparent parent and the anchor is where the low parent's
            // frame sits within it. Both are corrected below when the parent has joints or was
            // itself merged.
            Vec3 anchor = Vec3::zero();
            Pose pose{link.local_rotation, link.local_translation};
            if (link.parent) {
                const LinkBuildResult& parent = results[*link.parent];
                // Authored position of a link's last joint, where the frame of its last low link
                // lies. A free root has no authored joints and its low frame coincides with the
                // apparent one, hence zero.
                auto last_pos = [&](uint64_t l) {
                    const ApparentLink& p = model.links[l];
                    return has_joints(p) ? to_vec(model.joints[p.joints->start + p.joints->count - 1].joint.pos)
                                         : Vec3::zero();
                };
                // Reads the parent's result, which is set because links are visited in pre-order.
                if (std::holds_alternative<BuiltAsLowLevel>(parent)) {
                    anchor = last_pos(*link.parent);
                } else if (const auto* m = std::get_if<Merged>(&parent)) {
                    if (!m->into_world) anchor = last_pos(m->target);
                    // A merged parent has no low link of its own, so the pose is carried over into
                    // the frame of the link or world that took it in.
                    pose = compose(m->offset, pose);
                } else if (std::holds_alternative<MocapSlot>(parent)) {
                    return scene_error("Mocap link should not have children links");
                }
            }
            int angular = 0;
            bool any_ball = false;
            for (uint64_t j = 0; j < link.joints->count; ++j) {
                const JointType type = model.joints[link.joints->start + j].joint.type_;
                angular += type == JointType::Revolute ? 1 : type == JointType::Ball ? 3 : 0;
                any_ball = any_ball || type == JointType::Ball;
            }
            // Three hinges, or one ball, reach the limit of 3. A ball with a hinge counts 4 and is
            // refused with its own message; slides do not count.
            if (angular > 3) return scene_error(std::string(any_ball ? kBallWithRotation : kTooManyAngular));
            const uint64_t first = builder.scene().links.size();
            uint64_t previous = parent_low;
            // The joints of a link become a chain with one low link each. The first is placed by
            // the link's pose; the later ones start from an identity pose with the previous
            // joint's position as anchor, so joints at z = 1 and z = 3 lie 2 apart.
            for (uint64_t j = 0; j < link.joints->count; ++j) {
                ApparentJoint& joint = model.joints[link.joints->start + j];
                auto d = low_joint(joint);
                if (!d) return velor_utils::error(d.error());
                // Read before add_link, as the index that the joint about to be added will take.
                joint.low_joint = builder.scene().joints.size();
                d->local_transform = joint_frame(joint, d->axis, pose, anchor);
                d->parent = previous;
                const bool last = j + 1 == link.joints->count;
                const Vec3 pos = to_vec(joint.joint.pos);
                std::vector<GeomMergeResult> shifted;
                // The last low link of the chain moves with every joint of the apparent link, so
                // the inertia and the geometries belong to it; the earlier ones are left without
                // either.
                if (last) {
                    const Stay& stay = std::get<Stay>(merged);
                    // The low frame's origin is the joint position, so the inertia is re-expressed
                    // there and the geometries are shifted by the same amount. Changing one
                    // without the other would separate mass from shape.
                    d->inertia = PluckerTransform{Mat3::identity(), pos}.transform_inertia(stay.inertia);
                    shifted = stay.geometries;
                    for (GeomMergeResult& g : shifted) {
                        const Vec3 p = to_vec(g.geometry.position) - pos;
                        g.geometry.position = kvr::Vec3{{p[0], p[1], p[2]}};
                    }
                }
                auto added = add_link(*d);
                if (!added) return velor_utils::error(added.error());
                previous = *added;
                if (last) {
                    if (auto ok = add_geoms(shifted, collider::ColliderOwner::link(previous)); !ok) return ok;
                }
                anchor = pos;
                pose = Pose{};
            }
            results[c] = BuiltAsLowLevel{first, builder.scene().links.size() - first};
            parent_low = previous;
        } else {
            // A jointless link that gets here has a parent, because build() handles jointless
            // roots itself, so the merge has turned it into Merged.
            const Merged& m = std::get<Merged>(merged);
            results[c] = m;
            if (m.into_world) {
                parent_low = 0;
            } else {
                const auto* target = std::get_if<BuiltAsLowLevel>(&results[m.target]);
                if (target == nullptr) return scene_error("ancestor link should be BuiltAsLowLevel");
                // Children hang from the end of the target's run: first = 4 and count = 3 give low
                // link 6.
                parent_low = target->first + target->count - 1;
            }
        }
        return {};
    }

    // Link c and its subtree, pre-order, with an explicit stack.
    Status build_subtree(uint64_t c, uint64_t parent_low) {
        std::vector<std::pair<uint64_t, uint64_t>> stack{{c, parent_low}};
        while (!stack.empty()) {
            // low is a copy that build_link updates, so the children pushed below receive the low
            // link made for this one, not the one it hangs from.
            auto [link, low] = stack.back();
            stack.pop_back();
            if (auto ok = build_link(link, low); !ok) return ok;
            const auto& children = model.links[link].children;
            for (auto child = children.rbegin(); child != children.rend(); ++child) stack.emplace_back(*child, low);
        }
        return {};
    }

    // Used for both halves of a free body, which therefore share armature, friction loss and limit
    // model and differ in type. The caller sets parent, frame and inertia.
    velorin_core::model::LowLinkDesc free_joint(velorin_core::model::JointType type, const FloatingBase& base) {
        LowLinkDesc d;
        d.type = type;
        d.force.force_type = static_cast<int32_t>(velorin_core::model::ForceType::AccelerationSpring);
        d.force.coeff[0] = kFreeLimitStiffness;
        d.force.coeff[1] = kFreeLimitDamping;
        d.axis = Vec3{{0.0f, 0.0f, 1.0f}};
        d.armature = base.armature;
        d.frictionloss = base.friction_loss;
        const auto damping = impedance_damping_force(kFreeFrictionDamping, 0.0f);
        d.frictionloss_damping = damping.coeff[0];
        d.frictionloss_impedance = damping.coeff[1];
        return d;
    }

    Status build() {
        // monostate and nullopt mark what has not been visited yet; the passes at the end of this
        // function report any that remain.
        results.assign(model.links.size(), std::monostate{});
        geometry_maps.assign(model.geometries.size(), std::nullopt);
        if (auto ok = add_geoms(merge.world_geometries, collider::ColliderOwner::link(0)); !ok) return ok;
        for (const ApparentBody& body : model.bodies) {
            const uint64_t root = body.root_link;
            const ApparentLink& link = model.links[root];
            switch (body.kind.tag) {
                case ApparentBodyKind::Tag::Fixed:
                    if (body.mocap) {
                        // A mocap body becomes a slot, not a low link, so there would be nothing
                        // for a child to hang from.
                        if (!link.children.empty()) return scene_error(std::string(kMocapChildren));
                        const uint64_t slot = builder.add_mocap(
                            PluckerTransform{link.local_rotation.rotation_matrix(), link.local_translation});
                        results[root] = MocapSlot{slot};
                        if (auto ok = add_geoms(std::get<Stay>(merge.links[root]).geometries,
                                                collider::ColliderOwner::mocap(slot));
                            !ok) {
                            return ok;
                        }
                    } else {
                        // A fixed root makes no low link; its subtree starts from low link 0.
                        results[root] = std::get<Merged>(merge.links[root]);
                        for (uint64_t child : link.children) {
                            if (auto ok = build_subtree(child, 0); !ok) return ok;
                        }
                    }
                    break;
                case ApparentBodyKind::Tag::Free: {
                    FloatingBase& base = model.floating_bases[body.kind.floating_base];
                    const Stay& stay = std::get<Stay>(merge.links[root]);
                    // The authored pose becomes the base's initial coordinates rather
                    // than a link transform, so it is held to the same check here.
                    if (auto refused = velorin_core::model::scene_validation::transform_error(
                            builder.scene().links.size(),
                            PluckerTransform{link.local_rotation.rotation_matrix(), link.local_translation})) {
                        return scene_error(std::move(*refused));
                    }
                    // Index of the translation joint; the rotation joint is added right after it.
                    base.low_joint = builder.scene().joints.size();
                    // A free body is two low links in series: translation hanging from the world,
                    // then rotation. The first keeps an identity frame and no inertia; the second
                    // takes the merged inertia, the geometries and the children, since it moves
                    // with all six dofs.
                    LowLinkDesc translation = free_joint(velorin_core::model::JointType::T3, base);
                    translation.parent = 0;
                    translation.local_transform = PluckerTransform::identity();
                    auto first = add_link(translation);
                    if (!first) return velor_utils::error(first.error());
                    LowLinkDesc rotation = free_joint(velorin_core::model::JointType::R3, base);
                    rotation.parent = *first;
                    rotation.inertia = stay.inertia;
                    auto second = add_link(rotation);
                    if (!second) return velor_utils::error(second.error());
                    results[root] = BuiltAsLowLevel{*first, 2};
                    if (auto ok = add_geoms(stay.geometries, collider::ColliderOwner::link(*second)); !ok) return ok;
                    for (uint64_t child : link.children) {
                        if (auto ok = build_subtree(child, *second); !ok) return ok;
                    }
                    break;
                }
                case ApparentBodyKind::Tag::Joint:
                    if (auto ok = build_subtree(root, 0); !ok) return ok;
                    break;
            }
        }
        std::vector<LowLinkMap> link_maps(model.links.size());
        // Runs forward because a merged link reads the map of its target, which has a lower index
        // and is already filled.
        for (uint64_t i = 0; i < model.links.size(); ++i) {
            const LinkBuildResult& result = results[i];
            if (const auto* built = std::get_if<BuiltAsLowLevel>(&result)) {
                LowLinkMap::Link map{built->first, built->count, std::nullopt};
                const ApparentLink& link = model.links[i];
                if (has_joints(link)) {
                    const Vec3 pos = to_vec(model.joints[link.joints->start + link.joints->count - 1].joint.pos);
                    // The low frame lies at the last joint, so the apparent origin is at -pos in
                    // it. Lengths below the threshold store no offset at all.
                    if (korvane_math::norm(pos) >= kNoOffsetBelow) map.offset = LinkOffset{Mat3::identity(), -pos};
                }
                link_maps[i].target = map;
            } else if (const auto* slot = std::get_if<MocapSlot>(&result)) {
                link_maps[i].target = LowLinkMap::Mocap{slot->index};
            } else if (const auto* m = std::get_if<Merged>(&result)) {
                const LinkOffset own{m->offset.rotation.rotation_matrix(), m->offset.translation};
                if (m->into_world) {
                    // The offset is the link's world pose, since the merge placed it directly in
                    // the world.
                    link_maps[i].target = LowLinkMap::Link{0, 1, own};
                } else {
                    const auto& target = std::get<LowLinkMap::Link>(link_maps[m->target].target);
                    LinkOffset offset = own;
                    if (target.offset) {
                        // Applies the link's own offset first, then the target's. Without
                        // rotation, an own offset of z = 3 and a target offset of z = -1 give z =
                        // 2.
                        offset.rotation = target.offset->rotation * own.rotation;
                        offset.translation = target.offset->rotation * own.translation + target.offset->translation;
                    }
                    link_maps[i].target = LowLinkMap::Link{target.start, target.count, offset};
                }
            } else {
                return scene_error("LinkBuildResult is not set");
            }
        }
        model.link_low_maps = std::move(link_maps);
        std::vector<LowGeometryMap> geometry_low_maps;
        for (const auto& map : geometry_maps) {
            if (!map) return scene_error("LowGeometryMap is not set");
            geometry_low_maps.push_back(*map);
        }
        // The collider total goes along with the maps, so this has to wait until the last collider
        // has been pushed.
        model.set_geom_low_maps(std::move(geometry_low_maps), builder.scene().colliders.size());
        return {};
    }
};

// Staying links with joints, and free roots, need mass.
Status check_masses(const ApparentModel& model, const KinematicTreeMergeResult& merge) {
    for (uint64_t i = 0; i < model.links.size(); ++i) {
        const auto* stay = std::get_if<Stay>(&merge.links[i]);
        if (stay == nullptr) continue;
        const ApparentLink& link = model.links[i];
        const ApparentBody& body = model.bodies[link.body];
        const bool free_root = !link.parent && body.kind.tag == ApparentBodyKind::Tag::Free;
        // Written as a negated comparison so that a NaN mass is refused as well. A mocap root
        // stays too, but needs no mass and is passed over.
        if ((has_joints(link) || free_root) && !(stay->inertia.mass > 0.0f)) {
            return velor_utils::error(CompileError::non_positive_mass(link.name, stay->inertia.mass));
        }
    }
    return {};
}

// A link refused for its own moments stands if they are more than rounding
// for the body it is merged into (its own, when it stays); within rounding,
// the link joins its body as a point mass and the body is checked as a whole.
// Per staying link, `culprits` names such a link, whose refusal is the body's
// if the body fails; `point_masses` gets the inertias the bodies are merged
// from, when any link became a point mass.
Status judge_link_moments(const ApparentModel& model, const KinematicTreeMergeResult& merge,
                          const std::vector<RigidBodyInertia>& inertias,
                          const std::vector<model::inertial::LinkInertia>& judged, std::vector<bool>& valid_alone,
                          std::vector<std::optional<uint64_t>>& culprits,
                          std::optional<std::vector<RigidBodyInertia>>& point_masses) {
    // One slot per link, indexed by the staying body and not by the link that was refused.
    culprits.assign(model.links.size(), std::nullopt);
    for (uint64_t i = 0; i < model.links.size(); ++i) {
        if (!judged[i].refusal) continue;
        std::optional<uint64_t> body = i;
        if (const Merged* m = std::get_if<Merged>(&merge.links[i]))
            body = m->into_world ? std::nullopt : std::optional(m->target);
        if (body) {
            const auto& whole = std::get<Stay>(merge.links[*body]).inertia.inertia;
            // The trace of the merged tensor is the size that the link's own moments are compared
            // with. The negated comparison below also refuses a NaN.
            const float size = whole(0, 0) + whole(1, 1) + whole(2, 2);
            if (!(judged[i].tensor_size <= model::inertial::kPointMassRounding * size)) {
                return velor_utils::error(
                    CompileError::invalid_inertia(judged[i].refusal->display(), i, model.links[i].name));
            }
            // With several refused links in one body, the one with the lowest index is kept as
            // culprit.
            if (!culprits[*body]) culprits[*body] = i;
        }
        // Copied on the first point mass, so an empty optional tells the caller that the merge
        // need not be repeated.
        if (!point_masses) point_masses = inertias;
        // The centre is first_moment divided by mass, so the point mass keeps both while losing
        // its own moments. A link without positive mass becomes zero instead, which avoids the
        // division.
        const RigidBodyInertia& own = inertias[i];
        (*point_masses)[i] = own.mass > 0.0f
                                 ? RigidBodyInertia::from_com(own.mass, (1.0f / own.mass) * own.first_moment,
                                                              korvane_math::SymMat3::zero())
                                 : RigidBodyInertia::zero();
        // Forces check_welded_bodies to look at the body that takes this link in.
        valid_alone[i] = false;
    }
    return {};
}

// A body with a zero principal moment (a point mass, points on a line):
// whether it can move is the built tree's mass matrix's to say. Its refusal if
// it cannot.
struct SingularBody {
    // Apparent index of the staying link, not the low one; check_singular_bodies translates it
    // through link_low_maps.
    uint64_t link = 0;
    CompileError refusal;
};

// A staying link that took in a link which is no rigid body alone (a point
// mass, moments off the triangle rule) is checked as the merged whole. Bodies
// of valid parts are valid and are not checked again; a body that fails only
// for a zero moment goes to `singular` instead.
Status check_welded_bodies(const ApparentModel& model, const KinematicTreeMergeResult& merge,
                           const std::vector<bool>& valid_alone, const std::vector<std::optional<uint64_t>>& culprits,
                           const std::vector<model::inertial::LinkInertia>& judged,
                           std::vector<SingularBody>& singular) {
    // Marks are gathered first, so a body that took in several such links is validated once. Links
    // merged into the world mark nothing.
    std::vector<bool> check(model.links.size(), false);
    for (uint64_t i = 0; i < model.links.size(); ++i) {
        if (valid_alone[i]) continue;
        if (std::holds_alternative<Stay>(merge.links[i])) {
            check[i] = true;
        } else if (const Merged& m = std::get<Merged>(merge.links[i]); !m.into_world) {
            check[m.target] = true;
        }
    }
    for (uint64_t i = 0; i < model.links.size(); ++i) {
        if (!check[i]) continue;
        const RigidBodyInertia& body = std::get<Stay>(merge.links[i]).inertia;
        if (auto valid = model::inertial::validate_rigid_body(body); !valid) {
            // If a link in this body was refused earlier, its refusal is reported, since it points
            // at the input that caused the failure; otherwise the error names the body itself.
            const auto culprit = culprits[i];
            CompileError refusal = culprit ? CompileError::invalid_inertia(judged[*culprit].refusal->display(),
                                                                           *culprit, model.links[*culprit].name)
                                           : CompileError::invalid_inertia(valid.error().display(), i,
                                                                           model.links[i].name);
            // A failure other than a zero moment ends the compile here. A zero moment waits for
            // the mass matrix of the built tree.
            if (!model::inertial::is_singular(body, valid.error())) return velor_utils::error(std::move(refusal));
            singular.push_back({i, std::move(refusal)});
        }
    }
    return {};
}

// The moments about the centre of each free body that is one link as authored: its tensor
// about the frame's origin rounds them away when the centre lies far from the frame.
velorin_core::model::LinkCentreMoments free_body_centre_moments(const ApparentModel& model,
                                                               const KinematicTreeMergeResult& merge,
                                                               const std::vector<RigidBodyInertia>& inertias,
                                                               const std::vector<korvane_math::SymMat3>& about_centers,
                                                               const LowPhySceneBuilder& builder) {
    velorin_core::model::LinkCentreMoments out;
    const std::vector<RigidBodyInertia>& low_inertias = builder.link_inertias();
    for (const ApparentBody& body : model.bodies) {
        if (body.kind.tag != ApparentBodyKind::Tag::Free) continue;
        const uint64_t root = body.root_link;
        const Stay* stay = std::get_if<Stay>(&merge.links[root]);
        const auto* span = std::get_if<LowLinkMap::Link>(&model.link_low_maps[root].target);
        // A count of 2 matches the translation and rotation pair of a free body; bodies that do
        // not fit are left out rather than refused.
        if (stay == nullptr || span == nullptr || span->count != 2 || root >= about_centers.size()) continue;
        // The second low link of the pair is the one that carries the inertia.
        const uint64_t low = span->start + 1;
        // Links merged into the body change its inertia: their moments were not kept apart.
        const RigidBodyInertia& own = inertias[root];
        // The comparison is bitwise against the inertias from before any point mass was
        // substituted, so a body changed by merging or by that substitution does not match and is
        // skipped.
        if (low >= low_inertias.size() || std::memcmp(&stay->inertia, &own, sizeof(RigidBodyInertia)) != 0) continue;
        // The scene may have raised the tensor's moments for float32 to resolve them about the
        // centre; its mass and centre are the body's.
        const RigidBodyInertia& stored = low_inertias[low];
        if (!(stored.mass == own.mass) || !(stored.first_moment == own.first_moment)) continue;
        out.moments.push_back({low, stored, about_centers[root]});
    }
    std::sort(out.moments.begin(), out.moments.end(),
              [](const velorin_core::model::CentreMoment& a, const velorin_core::model::CentreMoment& b) {
                  return a.link < b.link;
              });
    return out;
}

// A point mass, or points on a line, moves as a body where the links around it
// give every dof of its joint inertia: a singular body whose joint the built
// tree's mass matrix cannot tell apart from the others is refused.
Status check_singular_bodies(const ApparentModel& model, const LowPhySceneBuilder& builder,
                             std::vector<SingularBody>& singular) {
    // Without singular bodies the search for degenerate links is not run at all.
    if (singular.empty()) return {};
    for (const uint64_t low : model::degenerate_links(builder.scene(), builder.link_inertias(), builder.armatures())) {
        for (SingularBody& body : singular) {
            const auto* span = std::get_if<LowLinkMap::Link>(&model.link_low_maps[body.link].target);
            // A span with start 4 and count 2 covers low links 4 and 5. Testing low >= start first
            // keeps the unsigned subtraction from wrapping.
            if (span != nullptr && low >= span->start && low - span->start < span->count) {
                return velor_utils::error(std::move(body.refusal));
            }
        }
    }
    return {};
}

}  // namespace

// build() reads the solver Options from the model to construct the scene builder, so that plugin
// has to run first.
std::vector<PluginDep> CompileLinkTree::deps() const { return {dependency<options::CompileSolverOptions>()}; }

// Runs the stages in their required order. Errors up to the singular body check return before this
// function adds any module to the context's model.
velor_utils::Result<void, CompileError> CompileLinkTree::build(BuildContext& context) const {
    const auto* meshes = context.model.try_get<model::mesh::MeshModelSet>();
    ApparentBuilder apparent{context.world, meshes, context.artifacts(), {}, {}, {}, {}, {}, {}};
    if (auto ok = apparent.build(); !ok) return ok;
    // Taken from the authored tree, so the poses stay valid when the merge is repeated and are
    // stored again at the end as the initial poses.
    const std::vector<Pose> poses = model::apparent::compute_link_poses(apparent.model);
    KinematicTreeMergeResult merge =
        merge_kinematic_tree(apparent.model, poses, apparent.inertias, context.contact_pair_geometry_names);
    std::vector<std::optional<uint64_t>> culprits;
    std::optional<std::vector<RigidBodyInertia>> point_masses;
    if (auto ok = judge_link_moments(apparent.model, merge, apparent.inertias, apparent.judged, apparent.valid_alone,
                                     culprits, point_masses);
        !ok) {
        return ok;
    }
    if (point_masses) {
        // Repeated from the start because the first result holds summed inertias, from which one
        // link's share cannot be swapped out. LowBuilder keeps a reference to merge, so this has
        // to be settled before it is made.
        merge = merge_kinematic_tree(apparent.model, poses, *point_masses, context.contact_pair_geometry_names);
    }
    if (auto ok = check_masses(apparent.model, merge); !ok) return ok;
    std::vector<SingularBody> singular;
    if (auto ok = check_welded_bodies(apparent.model, merge, apparent.valid_alone, culprits, apparent.judged, singular);
        !ok) {
        return ok;
    }
    LowBuilder low{context,
                   apparent.model,
                   merge,
                   meshes,
                   apparent.variant_sets,
                   context.model.try_get<velorin_core::model::hfield::HFieldAssets>(),
                   LowPhySceneBuilder(context.model.get<velorin_core::model::Options>()),
                   {},
                   {}};
    if (auto ok = low.build(); !ok) return ok;
    // Checked before anything is inserted: a refused scene leaves the model as it was.
    if (auto refused = low.builder.scene_error(context.model)) return scene_error(std::move(*refused));
    if (auto ok = check_singular_bodies(apparent.model, low.builder, singular); !ok) return ok;
    // Has to come before the moves below, since it reads the link maps, the inertias and the
    // centre tensors that they take away.
    context.model.add_module(
        free_body_centre_moments(apparent.model, merge, apparent.inertias, apparent.about_centers, low.builder));
    // LowBuilder refers to this same model, so from here on just its scene builder may be used.
    context.model.add_module(std::move(apparent.model));
    model::apparent::ApparentLinkInertias link_inertias;
    // Stores the inertias computed for the links, not the point masses that the merge may have
    // used.
    link_inertias.values = std::move(apparent.inertias);
    link_inertias.about_centers = std::move(apparent.about_centers);
    context.model.add_module(std::move(link_inertias));
    context.model.add_module(std::move(apparent.variant_sets));
    // Takes ownership of the scene builder, so anything that reads it, like the checks above, has
    // to be done by now.
    if (auto installed = velorin_core::model::install_scene(context.model, std::move(low.builder)); !installed) {
        return scene_error(installed.error());
    }
    model::apparent::InitialLinkWorldPoses initial;
    // Indexed by apparent link, and covers merged links as well because they were computed before
    // any merging.
    initial.poses = poses;
    context.model.add_module(std::move(initial));
    return {};
}

}  // namespace velorin_hl::compile::linktree
