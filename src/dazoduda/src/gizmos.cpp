#include "dazoduda/gizmos.hpp"

#include <algorithm>

#include "dazoduda/command.hpp"
#include "render_toolkit/camera.hpp"
#include "render_toolkit/gizmos.hpp"
#include "velorin/simulator/velorin.hpp"
#include "velorin_broadphase/impls/model.hpp"
#include "velorin_broadphase/impls/plugin.hpp"
#include "velorin_collision/contact.hpp"
#include "velorin_collision/low/model.hpp"
#include "velorin_hl/compile/worldbound.hpp"
#include "velorin_hl/model/view/scene_tree.hpp"

namespace dazoduda::gizmos {

namespace {

using korvane_math::Vec3;
using render_toolkit::Arrow;

void switch_reports_on(const GizmosSettings& s, velorin_core::model::Model& model) {
    if (s.draw_contacts) {
        if (auto* contacts = model.try_get_mut<velorin_collision::low::model::ContactModel>()) {
            contacts->contact_forces = true;
        }
    }
    auto* broad_phase = model.try_get_mut<velorin_broadphase::impls::model::BroadPhaseModel>();
    if (broad_phase == nullptr) return;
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
    const auto* forces = report && report->forces ? &report->forces->force : nullptr;
    for (size_t i = 0; i < set->active.size(); ++i) {
        const velorin_collision::Contact& contact = set->contacts[set->active[i].contact_index];
        const Vec3 d = forces && i < forces->size() ? (*forces)[i] * s.contact_scale : contact.normal;
        out.arrow({contact.position, contact.position + d, s.contact_color});
    }
}

void draw_collider_bounds(const velorin_core::model::Model& model, const velorin_core::data::InstanceState& data,
                          DrawGizmosCache& cache, render_toolkit::Gizmos& out) {
    const auto* workspace = data.try_get<velorin_broadphase::impls::plugin::BroadPhaseWorkspace>();
    const auto* broad_phase = model.try_get<velorin_broadphase::impls::model::BroadPhaseModel>();
    if (workspace == nullptr || broad_phase == nullptr) return;
    cache.contact_colliders.clear();
    cache.plane_contact_colliders.clear();
    const auto& planes = broad_phase->plane_colliders;
    const auto is_plane = [&](uint32_t c) { return std::find(planes.begin(), planes.end(), c) != planes.end(); };
    for (const auto& [a, b] : workspace->pairs) {
        if (is_plane(a)) cache.plane_contact_colliders.insert(b);
        else if (is_plane(b)) cache.plane_contact_colliders.insert(a);
        cache.contact_colliders.insert(a);
        cache.contact_colliders.insert(b);
    }
    for (uint32_t j = 0; j < workspace->world_boxes.size(); ++j) {
        const auto& box = workspace->world_boxes[j];
        if (!box) continue;
        const auto& color = cache.plane_contact_colliders.contains(j) ? kYellow
                            : cache.contact_colliders.contains(j)     ? kRed
                                                                      : kGreen;
        out.cuboid({0.5f * (box->min + box->max), korvane_math::Quat::identity(), 0.5f * (box->max - box->min), color});
    }
}

// The kinematic chain parent centre of mass -> joint point -> child centre
// of mass, and each link's centre-of-mass velocities growing with the
// square of the speed.
void draw_links(const GizmosSettings& s, const velorin_core::model::Model& model,
                const velorin_core::data::InstanceState& data, render_toolkit::Gizmos& out) {
    auto viewer = velorin_hl::model::view::SceneTreeViewer::create(model);
    if (!viewer) return;
    const auto& links = viewer->apparent().links;
    std::vector<Vec3> coms(links.size());
    for (uint64_t i = 0; i < links.size(); ++i) {
        const auto link = viewer->link(i);
        coms[i] = link.get_com_pose(data).translation;
        const Vec3 origin = link.is_mocap() ? Vec3::zero() : link.get_pose(data).translation;
        if (s.draw_hierarchy) {
            out.arrow({origin, coms[i], kGreen});
            if (links[i].parent && *links[i].parent < i) out.line({coms[*links[i].parent], origin, kGreen});
        }
        if (s.draw_velocity) {
            const std::array<float, 6> vel = link.get_vel(data);
            const Vec3 w{{vel[0], vel[1], vel[2]}};
            const Vec3 u = Vec3{{vel[3], vel[4], vel[5]}} + korvane_math::cross(w, coms[i] - origin);
            out.arrow({coms[i], coms[i] + u * korvane_math::norm(u), kPurple});
            out.arrow({coms[i], coms[i] + w * (0.1f * korvane_math::norm(w)), kOlive});
        }
    }
}

}  // namespace

void on_body_gizmos(velor_app::World& world) {
    auto* sim = world.resource_mut<velorin::simulator::Velorin>();
    const auto* settings = world.resource<GizmosSettings>();
    auto* out = world.resource_mut<render_toolkit::Gizmos>();
    auto* cache = world.resource_mut<DrawGizmosCache>();
    if (sim == nullptr || settings == nullptr || out == nullptr || cache == nullptr || sim->model() == nullptr) return;
    const GizmosSettings& s = *settings;
    switch_reports_on(s, *sim->model_mut());
    if (s.draw_axes) {
        const Vec3 origin{{0.0f, 0.0f, 0.001f}};
        for (int axis = 0; axis < 3; ++axis) {
            std::array<float, 4> color{0.0f, 0.0f, 0.0f, 1.0f};
            color[size_t(axis)] = 1.0f;
            out->arrow({origin, origin + Vec3::unit(axis), color});
        }
    }
    if (!s.draw_init_bound && !s.draw_contacts && !s.draw_collider_aabbs && !s.draw_hierarchy && !s.draw_velocity) {
        return;
    }
    const velorin_core::model::Model& model = *sim->model();
    for (const velor_app::Entity e : world.with<command::SyncSceneVisualFromPhysics, MultibodyGizmos>()) {
        const uint64_t instance = world.get<command::SyncSceneVisualFromPhysics>(e)->instance;
        if (instance >= sim->instances().size()) continue;
        const velorin_core::data::InstanceState& data = sim->instances()[instance].data;
        if (s.draw_init_bound) {
            const auto& bound = model.get<velorin_hl::compile::worldbound::WorldBound>();
            out->sphere({0.5f * (bound.min + bound.max), korvane_math::Quat::identity(),
                         0.5f * korvane_math::norm(bound.max - bound.min), kGreen, 32});
        }
        if (s.draw_hierarchy || s.draw_velocity) draw_links(s, model, data, *out);
        if (s.draw_contacts) draw_contacts(s, data, *out);
        if (s.draw_collider_aabbs) draw_collider_bounds(model, data, *cache, *out);
    }
}

void joint_gizmos(velor_app::World& world) {
    const auto* settings = world.resource<GizmosSettings>();
    auto* out = world.resource_mut<render_toolkit::Gizmos>();
    if (settings == nullptr || out == nullptr || !settings->draw_joints) return;
    for (const velor_app::Entity e : world.with<render_toolkit::Transform, JointGizmosTag>()) {
        const auto& pose = *world.get<render_toolkit::Transform>(e);
        const auto& tag = *world.get<JointGizmosTag>(e);
        if (tag.kind == JointGizmosTag::Ball || tag.kind == JointGizmosTag::Free) continue;
        const Vec3 axis = pose.rotation.rotation_matrix() * tag.axis;
        if (tag.kind == JointGizmosTag::Slide && tag.limited) {
            const float lower = std::max(tag.range[0], -kSlideDrawLimit);
            const float upper = std::min(tag.range[1], kSlideDrawLimit);
            out->arrow({pose.translation + axis * lower, pose.translation + axis * upper, settings->joint_color});
        } else {
            out->arrow({pose.translation, pose.translation + axis * settings->joint_size, settings->joint_color});
        }
    }
}

void MultibodyGizmosPlugin::build(velor_app::App& app) {
    app.world().init_resource<GizmosSettings>();
    app.world().init_resource<DrawGizmosCache>();
    app.world().init_resource<render_toolkit::Gizmos>();
    // Drawn anew every frame; the window layer also clears once it has drawn.
    app.add_system(velor_app::schedules::kFirst, velor_app::kDefaultSet, "dazoduda::gizmos::clear_gizmos",
                   [](velor_app::SystemContext& c) { c.world.resource_mut<render_toolkit::Gizmos>()->clear(); });
    app.add_system(velor_app::schedules::kUpdate, velor_app::kDefaultSet, "dazoduda::gizmos::on_body_gizmos",
                   [](velor_app::SystemContext& c) { on_body_gizmos(c.world); });
    app.add_system(velor_app::schedules::kUpdate, velor_app::kDefaultSet, "dazoduda::gizmos::joint_gizmos",
                   [](velor_app::SystemContext& c) { joint_gizmos(c.world); });
}

}  // namespace dazoduda::gizmos
