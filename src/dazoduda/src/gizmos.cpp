/*
 * Draws debug shapes for the physics model, its instances and the scene's cameras into one shared
 * Gizmos buffer. The buffer is cleared at the start of the frame, then separate update systems add
 * bodies, joints, colliders, sites and camera frustums, as GizmosSettings selects. The body system
 * also switches on the model's report flags, since contact forces and broad-phase boxes are read
 * from data the simulator fills in. Entity tags tell the joint, collider and site systems what to
 * draw, and the entity's Transform tells them where. Missing resources or reports mean that a
 * shape is left out or drawn from a fallback.
 */
#include "dazoduda/gizmos.hpp"

#include <algorithm>

#include "dazoduda/command.hpp"
#include "render_toolkit/camera.hpp"
#include "render_toolkit/gizmos.hpp"
#include "render_toolkit/render_utils/camera_modes.hpp"
#include "velor_app/render/components.hpp"
#include "velor_log/log.hpp"
#include "velor_utils/fatal.hpp"
#include "velorin/simulator/velorin.hpp"
#include "velorin_broadphase/impls/model.hpp"
#include "velorin_broadphase/impls/plugin.hpp"
#include "velorin_collision/contact.hpp"
#include "velorin_collision/low/model.hpp"
#include "velorin_hl/compile/worldbound.hpp"
#include "velorin_hl/model/mesh_model_set.hpp"
#include "velorin_hl/model/view/scene_tree.hpp"

namespace dazoduda::gizmos {

namespace {

using korvane_math::Quat;
using korvane_math::Vec3;
using render_toolkit::Arrow;

constexpr std::string_view kLogTarget = "dazoduda::gizmos";
constexpr float kQuarterTurn = 1.5707964f;

std::array<float, 4> opaque(const std::array<float, 3>& rgb) { return {rgb[0], rgb[1], rgb[2], 1.0f}; }

// A pose from a transform's rotation (scale ignored) and translation.
struct Pose {
    Quat rotation;
    Vec3 translation;
    // Rotates first and then translates, so local points must be relative to the pose's own
    // origin. With no rotation and a translation of (2, 0, 0), the local point (1, 0, 0) lands at
    // (3, 0, 0).
    Vec3 at(const Vec3& local) const { return translation + rotation.rotation_matrix() * local; }
};
// Normalises the rotation so that it cannot scale the shape: (0, 0, 0, 2) has norm 2 and becomes
// (0, 0, 0, 1). A zero quaternion would divide by zero, so it becomes the identity; a NaN norm
// also fails the comparison and ends there.
Pose pose_of(const render_toolkit::Transform& t) {
    const Quat& q = t.rotation;
    const float n = q.norm();
    return {n > 0.0f ? Quat{q.x / n, q.y / n, q.z / n, q.w / n} : Quat::identity(), t.translation};
}

// Only ever sets flags and never clears them, so a report stays on in the model after its gizmo is
// switched off. The contact part comes before the broad-phase check, so it still works in a model
// without a broad phase.
void switch_reports_on(const GizmosSettings& s, velorin_core::model::Model& model) {
    if (s.draw_contacts) {
        if (auto* contacts = model.try_get_mut<velorin_collision::low::model::ContactModel>()) {
            contacts->contact_forces = true;
        }
    }
    auto* broad_phase = model.try_get_mut<velorin_broadphase::impls::model::BroadPhaseModel>();
    if (broad_phase == nullptr) return;
    // The collider boxes need the pairs for their colours as well as the workspace, so this branch
    // asks for both and covers what the next one would set.
    if (s.draw_collider_aabbs) {
        broad_phase->report_flags.pairs = true;
        broad_phase->report_flags.workspace = true;
    } else if (s.draw_bounding_volumes || s.draw_bvh || s.draw_bp_grid) {
        broad_phase->report_flags.pairs = true;
    }
}

void draw_contacts(const GizmosSettings& s, const velorin_core::data::InstanceState& data,
                   render_toolkit::Gizmos& out) {
    const auto* set = data.try_get<velorin_collision::ContactSet>();
    if (set == nullptr) return;
    const auto* report = data.try_get<velorin_collision::ContactReport>();
    // Points into the report, so it is valid only as long as the instance data is left alone. It
    // stays null when there is no report or the report has no forces.
    const auto* forces = report && report->forces ? &report->forces->force : nullptr;
    for (size_t i = 0; i < set->active.size(); ++i) {
        // The active list refers to contacts by index, while the forces are lined up with the
        // active list itself. Hence the force is looked up with i and the contact with
        // contact_index.
        const velorin_collision::Contact& contact = set->contacts[set->active[i].contact_index];
        // Without a force for this entry the arrow falls back to the contact normal, which is not
        // scaled. With one, a force of (0, 0, 50) and a scale of 0.01 give an arrow 0.5 long.
        const Vec3 d = forces && i < forces->size() ? (*forces)[i] * s.contact_scale : contact.normal;
        out.arrow({contact.position, contact.position + d, s.contact_color});
    }
}

// Draws each collider's world box, coloured by what the broad phase paired it with. Yellow is
// paired with a plane, red with something else, and green is unpaired. A pair is only a candidate
// from the broad phase, so red does not prove that the shapes touch.
void draw_collider_bounds(const velorin_core::model::Model& model, const velorin_core::data::InstanceState& data,
                          DrawGizmosCache& cache, render_toolkit::Gizmos& out) {
    const auto* workspace = data.try_get<velorin_broadphase::impls::plugin::BroadPhaseWorkspace>();
    const auto* broad_phase = model.try_get<velorin_broadphase::impls::model::BroadPhaseModel>();
    if (workspace == nullptr || broad_phase == nullptr) return;
    // The cache is shared by the instances drawn in a frame, so both sets are emptied here;
    // otherwise one instance's pairs would colour the next one's boxes.
    cache.contact_colliders.clear();
    cache.plane_contact_colliders.clear();
    const auto& planes = broad_phase->plane_colliders;
    const auto is_plane = [&](uint32_t c) { return std::find(planes.begin(), planes.end(), c) != planes.end(); };
    for (const auto& [a, b] : workspace->pairs) {
        // The partner of the plane is recorded, not the plane. With planes {0} and pairs (0, 3)
        // and (3, 4), the plane set becomes {3} and the contact set {0, 3, 4}, so box 3 is yellow
        // and box 4 is red.
        if (is_plane(a)) cache.plane_contact_colliders.insert(b);
        else if (is_plane(b)) cache.plane_contact_colliders.insert(a);
        cache.contact_colliders.insert(a);
        cache.contact_colliders.insert(b);
    }
    for (uint32_t j = 0; j < workspace->world_boxes.size(); ++j) {
        const auto& box = workspace->world_boxes[j];
        // The entry is empty for a collider that has no box; the index still counts, because j is
        // also the collider's number in the two sets.
        if (!box) continue;
        // Yellow has to be tested first, since a collider paired with a plane is in the contact
        // set too.
        const auto& color = cache.plane_contact_colliders.contains(j) ? kYellow
                            : cache.contact_colliders.contains(j)     ? kRed
                                                                      : kGreen;
        // The cuboid takes a centre and half extents: a box from (0, 0, 0) to (2, 4, 6) gives (1,
        // 2, 3) for both.
        out.cuboid({0.5f * (box->min + box->max), korvane_math::Quat::identity(), 0.5f * (box->max - box->min), color});
    }
}

// Node bounds by tree depth (red at the root, green from depth 5 on), the
// nodes' own bounding volumes, and the grid's cell lines.
void draw_broad_phase_structure(const GizmosSettings& s, const velorin_core::model::Model& model,
                                const velorin_broadphase::impls::plugin::BroadPhaseWorkspace& workspace,
                                render_toolkit::Gizmos& out) {
    const auto cuboid = [&](const velorin_broadphase::WorldBox& box, const std::array<float, 4>& color) {
        out.cuboid({0.5f * (box.min + box.max), Quat::identity(), 0.5f * (box.max - box.min), color});
    };
    if (s.draw_bvh) {
        const auto& scene = model.get<velorin_core::model::LowPhyScene>();
        for (size_t j = 0; j < workspace.nodes.size(); ++j) {
            const auto& bound = workspace.nodes[j].subtree;
            if (!bound) continue;
            uint64_t depth = 1;  // a mocap frame hangs from the world
            if (j < scene.links.size()) {
                depth = 0;
                // Walks up the parents and counts the steps. The depth limit ends the walk even if
                // the parent indices form a loop, and a parent outside the list stops it as well.
                for (auto p = scene.links[j].parent; p && *p < scene.links.size() && depth < scene.links.size();
                     p = scene.links[*p].parent) {
                    ++depth;
                }
            }
            // Depth 2 gives e = 0.4 and the colour (0.6, 0.4, 0). The clamp keeps both channels
            // within 0 to 1 for deeper links.
            const float e = std::min(float(depth) / 5.0f, 1.0f);
            cuboid(*bound, {1.0f - e, e, 0.0f, 1.0f});
        }
    }
    if (s.draw_bounding_volumes) {
        for (const auto& node : workspace.nodes) {
            if (node.self) cuboid(*node.self, s.bounding_volume_color);
        }
    }
    if (s.draw_bp_grid && workspace.grid) {
        const auto& g = *workspace.grid;
        // The grid's two axes (a, b) in increasing order, the dropped one at 0.
        const size_t a = g.axis == 0 ? 1 : 0, b = g.axis == 2 ? 1 : 2;
        const auto point = [&](float u, float v) {
            Vec3 p = Vec3::zero();
            p[a] = u;
            p[b] = v;
            return p;
        };
        const float a0 = g.origin[0], a1 = g.extent_end[0], b0 = g.origin[1], b1 = g.extent_end[1];
        // The bound is inclusive because n cells have n + 1 edges: from 0 to 10 with 5 cells, the
        // lines fall at 0, 2, 4, 6, 8 and 10.
        for (uint64_t i = 0; i <= g.u_count; ++i) {
            const float u = a0 + float(i) * (a1 - a0) / float(g.u_count);
            out.line({point(u, b0), point(u, b1), kRed});
        }
        for (uint64_t k = 0; k <= g.v_count; ++k) {
            const float v = b0 + float(k) * (b1 - b0) / float(g.v_count);
            out.line({point(a0, v), point(a1, v), kRed});
        }
    }
}

// The kinematic chain parent centre of mass -> joint point -> child centre
// of mass, and each link's centre-of-mass velocities growing with the
// square of the speed.
void draw_links(const GizmosSettings& s, const velorin_core::model::Model& model,
                const velorin_core::data::InstanceState& data, render_toolkit::Gizmos& out) {
    auto viewer = velorin_hl::model::view::SceneTreeViewer::create(model);
    // A model the viewer cannot be created for draws no links, and the remaining gizmos carry on.
    if (!viewer) return;
    const auto& links = viewer->apparent().links;
    std::vector<Vec3> coms(links.size());
    for (uint64_t i = 0; i < links.size(); ++i) {
        const auto link = viewer->link(i);
        coms[i] = link.get_com_pose(data).translation;
        // A mocap link has no pose read for it here, so its origin is taken as the world's.
        const Vec3 origin = link.is_mocap() ? Vec3::zero() : link.get_pose(data).translation;
        if (s.draw_hierarchy) {
            out.arrow({origin, coms[i], kGreen});
            // Centres of mass are filled in as the loop goes, so a parent's is usable only if its
            // index is lower than i. The test keeps a zero placeholder from being drawn as a
            // parent.
            if (links[i].parent && *links[i].parent < i) out.line({coms[*links[i].parent], origin, kGreen});
        }
        if (s.draw_velocity) {
            // The first three values are the angular velocity and the last three the linear
            // velocity at the link's origin.
            const std::array<float, 6> vel = link.get_vel(data);
            const Vec3 w{{vel[0], vel[1], vel[2]}};
            // Moves the linear velocity from the origin to the centre of mass. With w = (0, 0, 2),
            // the centre 1 along x and no linear part, u is (0, 2, 0), and its arrow below is 2 *
            // 2 = 4 long. The angular arrow is 2 * 0.1 * 2 = 0.4 long.
            const Vec3 u = Vec3{{vel[3], vel[4], vel[5]}} + korvane_math::cross(w, coms[i] - origin);
            out.arrow({coms[i], coms[i] + u * korvane_math::norm(u), kPurple});
            out.arrow({coms[i], coms[i] + w * (0.1f * korvane_math::norm(w)), kOlive});
        }
    }
}

}  // namespace

// Handles the gizmos that come from the simulator's own state, once for each tagged entity that
// shows an instance. The cache is required even when collider boxes are off.
void on_body_gizmos(velor_app::World& world) {
    auto* sim = world.resource_mut<velorin::simulator::Velorin>();
    const auto* settings = world.resource<GizmosSettings>();
    auto* out = world.resource_mut<render_toolkit::Gizmos>();
    auto* cache = world.resource_mut<DrawGizmosCache>();
    if (sim == nullptr || settings == nullptr || out == nullptr || cache == nullptr || sim->model() == nullptr) return;
    const GizmosSettings& s = *settings;
    // Done before the early return and before the entity loop, so the reports are requested even
    // when no tagged entity exists yet.
    switch_reports_on(s, *sim->model_mut());
    if (s.draw_axes) {
        // The slight lift keeps the x and y arrows off anything drawn at exactly z = 0.
        const Vec3 origin{{0.0f, 0.0f, 0.001f}};
        for (int axis = 0; axis < 3; ++axis) {
            std::array<float, 4> color{0.0f, 0.0f, 0.0f, 1.0f};
            // Uses the axis number as the colour channel, so x is red, y is green and z is blue.
            color[size_t(axis)] = 1.0f;
            out->arrow({origin, origin + Vec3::unit(axis), color});
        }
    }
    // The axes are already drawn by now, so they do not belong in this test. A new per-instance
    // option must be added here, or it will do nothing when it is the only one switched on.
    if (!s.draw_init_bound && !s.draw_contacts && !s.draw_collider_aabbs && !s.draw_hierarchy && !s.draw_velocity &&
        !s.draw_bvh && !s.draw_bounding_volumes && !s.draw_bp_grid) {
        return;
    }
    const velorin_core::model::Model& model = *sim->model();
    for (const velor_app::Entity e : world.with<command::SyncSceneVisualFromPhysics, MultibodyGizmos>()) {
        const uint64_t instance = world.get<command::SyncSceneVisualFromPhysics>(e)->instance;
        // The entity's index may not match the simulator's current instances, so one that is out
        // of range is skipped rather than read.
        if (instance >= sim->instances().size()) continue;
        const velorin_core::data::InstanceState& data = sim->instances()[instance].data;
        if (s.draw_init_bound) {
            const auto& bound = model.get<velorin_hl::compile::worldbound::WorldBound>();
            // The sphere passes through the corners of the bound, as its radius is half the
            // diagonal: (0, 0, 0) to (2, 4, 4) has a diagonal of 6, giving radius 3 around (1, 2,
            // 2). The bound belongs to the model, so it is the same for each instance.
            out->sphere({0.5f * (bound.min + bound.max), korvane_math::Quat::identity(),
                         0.5f * korvane_math::norm(bound.max - bound.min), kGreen, 32});
        }
        if (s.draw_hierarchy || s.draw_velocity) draw_links(s, model, data, *out);
        if (s.draw_contacts) draw_contacts(s, data, *out);
        if (s.draw_collider_aabbs) draw_collider_bounds(model, data, *cache, *out);
        if (s.draw_bvh || s.draw_bounding_volumes || s.draw_bp_grid) {
            // The workspace is absent until the broad phase has reported it, and then this
            // instance simply has no structure drawn.
            if (const auto* w = data.try_get<velorin_broadphase::impls::plugin::BroadPhaseWorkspace>()) {
                draw_broad_phase_structure(s, model, *w, *out);
            }
        }
    }
}

// Draws one arrow per tagged joint, along the joint's axis turned into world space by the entity's
// rotation.
void joint_gizmos(velor_app::World& world) {
    const auto* settings = world.resource<GizmosSettings>();
    auto* out = world.resource_mut<render_toolkit::Gizmos>();
    if (settings == nullptr || out == nullptr || !settings->draw_joints) return;
    for (const velor_app::Entity e : world.with<render_toolkit::Transform, JointGizmosTag>()) {
        const auto& pose = *world.get<render_toolkit::Transform>(e);
        const auto& tag = *world.get<JointGizmosTag>(e);
        // Ball and free joints have no single axis to show.
        if (tag.kind == JointGizmosTag::Ball || tag.kind == JointGizmosTag::Free) continue;
        const Vec3 axis = pose.rotation.rotation_matrix() * tag.axis;
        if (tag.kind == JointGizmosTag::Slide && tag.limited) {
            // Clamping keeps a very long or infinite range drawable: with an upper limit of
            // infinity the arrow ends at kSlideDrawLimit along the axis. A slide without limits
            // takes the other branch and gets the fixed joint_size arrow.
            const float lower = std::max(tag.range[0], -kSlideDrawLimit);
            const float upper = std::min(tag.range[1], kSlideDrawLimit);
            out->arrow({pose.translation + axis * lower, pose.translation + axis * upper, settings->joint_color});
        } else {
            out->arrow({pose.translation, pose.translation + axis * settings->joint_size, settings->joint_color});
        }
    }
}

namespace {

using korvane_scene_descriptor::multibody::geom::ShapeType;

// One strip through the corners of each triangle in order; the closing edge
// of a triangle is not drawn, and the strip ends with the mesh.
template <class Corner>
void triangle_strip(size_t triangles, Corner&& corner, const std::array<float, 4>& color,
                    render_toolkit::Gizmos& out) {
    // Kept across triangles, which is what links them: ABC and DEF give the lines AB, BC, CD, DE
    // and EF, so n triangles make 3n - 1 lines. Only the very first corner has nothing to connect
    // to.
    std::optional<Vec3> last;
    for (size_t t = 0; t < triangles; ++t) {
        for (size_t k = 0; k < 3; ++k) {
            const Vec3 p = corner(t, k);
            if (last) out.line({*last, p, color});
            last = p;
        }
    }
}

// Mesh colliders as their canonical meshes, or as the runtime convex hulls
// of the geometry's colliders (their points moved by the mesh source's
// translation under the geometry's mesh transform).
void draw_mesh_collider(const velorin_core::model::Model& model, const ColliderGizmosTag& tag, const Pose& pose,
                        bool hulls, const std::array<float, 4>& color, render_toolkit::Gizmos& out) {
    const auto* meshes = model.try_get<velorin_hl::model::mesh::MeshModelSet>();
    // A model without a mesh set and a tag without a mesh name both become an error here, so the
    // one check below covers them along with a failed lookup.
    auto source = meshes != nullptr && tag.geometry.mesh ? meshes->mesh_source(*tag.geometry.mesh)
                                                          : velor_utils::Result<velorin_hl::model::mesh::MeshSourceRef>(
                                                                velor_utils::error(std::string()));
    if (!source) {
        // The flag is shared by all mesh colliders, so only the first mesh that fails is named in
        // the log.
        static bool warned = false;  // once per process
        if (!warned) velor_log::warn(kLogTarget, kGizmoMeshNotFound, tag.geometry.mesh.value_or(""));
        warned = true;
        return;
    }
    if (hulls) {
        Vec3 shift = source->source->translation.value_or(Vec3::zero());
        // Only the source's offset goes through the mesh transform; the hull points are used as
        // exported, with this shift added.
        if (tag.geometry.mesh_transform) shift = tag.geometry.mesh_transform->matrix() * shift;
        const auto& scene = model.get<velorin_core::model::LowPhyScene>();
        const auto& complex = model.get<velorin_collision::low::model::ComplexLowCollisionShapes>();
        // The tag names a run of consecutive colliders in the scene. The second bound stops the
        // loop at the end of the list if the run reaches past it.
        for (uint64_t c = tag.first_collider; c < tag.first_collider + tag.collider_count && c < scene.colliders.size();
             ++c) {
            // Colliders in the run that have another shape are passed over, as only hulls can be
            // exported.
            const auto* hull = std::get_if<velorin_core::model::collider::shape::ConvexHull>(&scene.colliders[c].shape);
            if (hull == nullptr) continue;
            auto geometry = complex.export_hull(hull->index);
            if (!geometry) velor_utils::fatal(geometry.error());
            const auto& starts = geometry->face_indices_start;
            const auto& indices = geometry->face_vertex_indices;
            // Declared per hull, so lines join one face to the next but never one hull to another.
            std::optional<Vec3> last;
            for (size_t f = 0; f < starts.size(); ++f) {
                // Only the starts are stored, so a face ends where the next begins and the last
                // ends with the index list. Starts {0, 4, 8} with 11 indices make the last face
                // entries 8 to 10.
                const size_t end = f + 1 < starts.size() ? starts[f + 1] : indices.size();
                for (size_t i = starts[f]; i < end; ++i) {
                    const Vec3 p = pose.at(geometry->points[indices[i]] + shift);
                    if (last) out.line({*last, p, color});
                    last = p;
                }
            }
        }
        return;
    }
    // Combines the source's own placement with the geometry's. A missing linear part counts as
    // identity and a missing translation as zero, and vertices take the linear part, then the
    // shift, then the pose.
    const auto placement = source->compose_transform(tag.geometry.mesh_transform);
    const korvane_math::Mat3 linear = placement.linear ? placement.linear->matrix() : korvane_math::Mat3::identity();
    const Vec3 shift = placement.translation.value_or(Vec3::zero());
    for (size_t m = 0; m < source->sub_mesh_count(); ++m) {
        const auto& mesh = source->sub_mesh(m);
        if (!mesh.triangles) velor_utils::fatal(std::string("canonical mesh must have explicit triangles"));
        const auto& triangles = *mesh.triangles;
        triangle_strip(
            triangles.size(),
            [&](size_t t, size_t k) { return pose.at(linear * mesh.vertices[triangles[t][k]] + shift); }, color,
            out);
    }
}

// Draws one collider shape at its pose. The model and the hulls flag matter only for meshes; the
// other shapes are drawn from the size values in the tag.
void draw_collider(const velorin_core::model::Model& model, const ColliderGizmosTag& tag, const Pose& pose,
                   bool hulls, const std::array<float, 4>& color, render_toolkit::Gizmos& out) {
    const auto& size = tag.geometry.size;
    const Quat about_x = Quat::from_axis_angle(Vec3::unit(0), kQuarterTurn);
    switch (tag.geometry.shape) {
        case ShapeType::Plane:
        case ShapeType::InfinitePlane:
            out.arrow({pose.translation, pose.at(Vec3::unit(1)), color});
            // The grid's x-y plane turned from +z onto the local +y.
            out.grid({pose.translation, pose.rotation * Quat::from_axis_angle(Vec3::unit(0), -kQuarterTurn), {3, 3},
                      {1.0f, 1.0f}, color});
            break;
        case ShapeType::Sphere: out.sphere({pose.translation, pose.rotation, size[0], color, 32}); break;
        case ShapeType::Capsule: out.capsule({pose.translation, pose.rotation, size[0], size[1], color, 5}); break;
        case ShapeType::Cylinder: out.cylinder({pose.translation, pose.rotation, size[0], size[1], color, 5}); break;
        case ShapeType::Box:
            out.cuboid({pose.translation, pose.rotation, Vec3{{size[0], size[1], size[2]}}, color});
            break;
        case ShapeType::Ellipsoid:
            // Three ellipses outline the solid, one per local plane. The first lies in x-y, the
            // turn about x carries the second's y onto z, and the turn about y carries the third's
            // x onto the z line, which is why its sizes are given as z and then y.
            out.ellipse({pose.translation, pose.rotation, {size[0], size[1]}, color, 32});
            out.ellipse({pose.translation, pose.rotation * about_x, {size[0], size[2]}, color, 32});
            out.ellipse({pose.translation, pose.rotation * Quat::from_axis_angle(Vec3::unit(1), kQuarterTurn),
                         {size[2], size[1]}, color, 32});
            break;
        case ShapeType::Mesh: draw_mesh_collider(model, tag, pose, hulls, color, out); break;
        // These two shapes are accepted but draw nothing.
        case ShapeType::HField:
        case ShapeType::Sdf: break;
    }
}

}  // namespace

// Draws the tagged colliders, with separate switches and colours for dynamic and static ones. It
// reads the simulator for the model only, because poses come from the entities' transforms.
void collider_gizmos(velor_app::World& world) {
    const auto* settings = world.resource<GizmosSettings>();
    auto* out = world.resource_mut<render_toolkit::Gizmos>();
    const auto* sim = world.resource<velorin::simulator::Velorin>();
    if (settings == nullptr || out == nullptr || sim == nullptr || sim->model() == nullptr) return;
    if (!settings->draw_dynamic_colliders && !settings->draw_static_colliders) return;
    const velorin_core::model::Model& model = *sim->model();
    (void)model.get<velorin_core::model::LowPhyScene>();
    for (const velor_app::Entity e : world.with<render_toolkit::Transform, ColliderGizmosTag>()) {
        const auto& tag = *world.get<ColliderGizmosTag>(e);
        // Only code 1 counts as dynamic; any other code falls under the static switch and colour.
        const bool dynamic = tag.class_code == 1;
        if (dynamic ? !settings->draw_dynamic_colliders : !settings->draw_static_colliders) continue;
        const auto color = opaque(dynamic ? settings->dynamic_collider_color : settings->static_collider_color);
        draw_collider(model, tag, pose_of(*world.get<render_toolkit::Transform>(e)), settings->draw_convex_hulls, color,
                      *out);
    }
}

// Draws tagged sites in their own colour, which is passed on as it is, alpha included. A shape
// other than sphere, capsule or cylinder is drawn as a box.
void site_gizmos(velor_app::World& world) {
    const auto* settings = world.resource<GizmosSettings>();
    auto* out = world.resource_mut<render_toolkit::Gizmos>();
    if (settings == nullptr || out == nullptr || !settings->draw_sites) return;
    for (const velor_app::Entity e : world.with<render_toolkit::Transform, SiteGizmosTag>()) {
        const auto& tag = *world.get<SiteGizmosTag>(e);
        const Pose pose = pose_of(*world.get<render_toolkit::Transform>(e));
        const auto& size = tag.size;
        switch (tag.shape) {
            case SiteGizmosTag::Sphere: out->sphere({pose.translation, pose.rotation, size[0], tag.color, 32}); break;
            case SiteGizmosTag::Capsule:
                out->capsule({pose.translation, pose.rotation, size[0], size[1], tag.color, 5});
                break;
            case SiteGizmosTag::Cylinder:
                out->cylinder({pose.translation, pose.rotation, size[0], size[1], tag.color, 5});
                break;
            default:
                out->cuboid({pose.translation, pose.rotation, Vec3{{size[0], size[1], size[2]}}, tag.color});
                break;
        }
    }
}

// Outlines the view volume of the scene's perspective cameras. Cameras marked SystemCamera and
// those with another projection are skipped.
void camera_frustum_gizmos(velor_app::World& world) {
    const auto* settings = world.resource<GizmosSettings>();
    auto* out = world.resource_mut<render_toolkit::Gizmos>();
    if (settings == nullptr || out == nullptr || !settings->draw_camera_frustums) return;
    for (const velor_app::Entity e :
         world.with<velor_app::render::Camera3d, render_toolkit::Transform, render_toolkit::Projection>()) {
        if (world.has<render_toolkit::render_utils::SystemCamera>(e)) continue;
        const auto* p = std::get_if<render_toolkit::PerspectiveProjection>(world.get<render_toolkit::Projection>(e));
        if (p == nullptr) continue;
        const auto& t = *world.get<render_toolkit::Transform>(e);
        // The drawn far plane is pulled in, with frustum_scale acting as a percentage of the
        // depth: near 1, far 101 and scale 10 give 1 + 0.1 * 100 = 11.
        const float far = p->near + 0.01f * settings->frustum_scale * (p->far - p->near);
        const float tan_half = std::tan(0.5f * p->fov);
        // The field of view is vertical, and width follows from the aspect ratio. With 90 degrees,
        // aspect 2 and the planes at 1 and 11, the half sizes are 2 by 1 near and 22 by 11 far.
        const float h = p->near * tan_half, w = p->aspect_ratio * h;
        const float fh = far * tan_half, fw = p->aspect_ratio * fh;
        // The camera looks along its local -z, so depths are negated. Corners 0 to 3 are the near
        // plane and 4 to 7 the far one in the same order, so corner i lines up with corner i + 4.
        const Vec3 local[8] = {Vec3{{-w, -h, -p->near}},  Vec3{{w, -h, -p->near}},  Vec3{{w, h, -p->near}},
                               Vec3{{-w, h, -p->near}},   Vec3{{-fw, -fh, -far}},   Vec3{{fw, -fh, -far}},
                               Vec3{{fw, fh, -far}},      Vec3{{-fw, fh, -far}}};
        const korvane_math::Mat3 r = t.rotation.rotation_matrix();
        Vec3 corner[8];
        for (size_t i = 0; i < 8; ++i) {
            // Scale is applied in the camera's local axes, so it must come before the rotation.
            const Vec3 scaled{{local[i][0] * t.scale[0], local[i][1] * t.scale[1], local[i][2] * t.scale[2]}};
            corner[i] = t.translation + r * scaled;
        }
        // Four near edges, four far edges, and four that join the two planes.
        constexpr std::pair<size_t, size_t> kEdges[] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                                        {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
        for (const auto& [a, b] : kEdges) out->line({corner[a], corner[b], settings->frustum_color});
    }
}

void MultibodyGizmosPlugin::build(velor_app::App& app) {
    // The resources go in before the systems run, and the clearing system depends on that because
    // it uses Gizmos without testing for null.
    app.world().init_resource<GizmosSettings>();
    app.world().init_resource<DrawGizmosCache>();
    app.world().init_resource<render_toolkit::Gizmos>();
    // Drawn anew every frame; the window layer also clears once it has drawn.
    app.add_system(velor_app::schedules::kFirst, velor_app::kDefaultSet, "dazoduda::gizmos::clear_gizmos",
                   [](velor_app::SystemContext& c) { c.world.resource_mut<render_toolkit::Gizmos>()->clear(); });
    // The drawing systems run in the update schedule, after the first schedule has emptied the
    // buffer, and they add to it independently of one another.
    app.add_system(velor_app::schedules::kUpdate, velor_app::kDefaultSet, "dazoduda::gizmos::on_body_gizmos",
                   [](velor_app::SystemContext& c) { on_body_gizmos(c.world); });
    app.add_system(velor_app::schedules::kUpdate, velor_app::kDefaultSet, "dazoduda::gizmos::joint_gizmos",
                   [](velor_app::SystemContext& c) { joint_gizmos(c.world); });
    app.add_system(velor_app::schedules::kUpdate, velor_app::kDefaultSet, "dazoduda::gizmos::collider_gizmos",
                   [](velor_app::SystemContext& c) { collider_gizmos(c.world); });
    app.add_system(velor_app::schedules::kUpdate, velor_app::kDefaultSet, "dazoduda::gizmos::site_gizmos",
                   [](velor_app::SystemContext& c) { site_gizmos(c.world); });
    app.add_system(velor_app::schedules::kUpdate, velor_app::kDefaultSet,
                   "dazoduda::gizmos::camera_frustum::camera_frustum_gizmos",
                   [](velor_app::SystemContext& c) { camera_frustum_gizmos(c.world); });
}

}  // namespace dazoduda::gizmos
