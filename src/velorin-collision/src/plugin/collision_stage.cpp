#include "velorin_collision/plugin/collision_stage.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <vector>

#include "phys_collision/dispatch/batches.hpp"
#include "phys_collision/shapes/container/shape_container.hpp"
#include "velor_log/log.hpp"
#include "velorin_broadphase/grid_broad_phase.hpp"
#include "velorin_broadphase/pair_filter.hpp"
#include "velorin_collision/contact.hpp"
#include "velorin_collision/shape_conversion.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/model.hpp"
#include "velorin_core/model/scene.hpp"

namespace velorin_collision::plugin {

namespace {

using korvane_math::Mat3;
using korvane_math::Quat;
using korvane_math::Vec3;
using velorin_broadphase::ColliderPair;

// The unit quaternion of a rotation matrix (largest-component branch).
Quat quat_of(const Mat3& m) {
    const float trace = m(0, 0) + m(1, 1) + m(2, 2);
    Quat q;
    if (trace > 0.0f) {
        const float s = 2.0f * std::sqrt(trace + 1.0f);
        q = {(m(2, 1) - m(1, 2)) / s, (m(0, 2) - m(2, 0)) / s, (m(1, 0) - m(0, 1)) / s, 0.25f * s};
    } else if (m(0, 0) > m(1, 1) && m(0, 0) > m(2, 2)) {
        const float s = 2.0f * std::sqrt(1.0f + m(0, 0) - m(1, 1) - m(2, 2));
        q = {0.25f * s, (m(0, 1) + m(1, 0)) / s, (m(0, 2) + m(2, 0)) / s, (m(2, 1) - m(1, 2)) / s};
    } else if (m(1, 1) > m(2, 2)) {
        const float s = 2.0f * std::sqrt(1.0f + m(1, 1) - m(0, 0) - m(2, 2));
        q = {(m(0, 1) + m(1, 0)) / s, 0.25f * s, (m(1, 2) + m(2, 1)) / s, (m(0, 2) - m(2, 0)) / s};
    } else {
        const float s = 2.0f * std::sqrt(1.0f + m(2, 2) - m(0, 0) - m(1, 1));
        q = {(m(0, 2) + m(2, 0)) / s, (m(1, 2) + m(2, 1)) / s, 0.25f * s, (m(1, 0) - m(0, 1)) / s};
    }
    const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return {q.x / n, q.y / n, q.z / n, q.w / n};
}

struct PosedShape {
    std::optional<RuntimeShape> shape;
    Vec3 position;
    Quat orientation;
};

// Per-thread scratch: kept between steps so that a steady step allocates nothing.
struct Scratch {
    phys_collision::Batches batches;
    phys_collision::ShapeContainer container;
    std::vector<PosedShape> posed;
    std::vector<ColliderPair> pairs;
    std::vector<ColliderPair> tested;  // the pairs handed to the dispatch, by dispatch pair number
    std::vector<std::optional<velorin_broadphase::WorldBox>> boxes;
    std::vector<velorin_broadphase::PlaneBound> planes;
    velorin_broadphase::GridScratch grid;
};

// From this many colliders with a world box on, pairs come from the grid.
constexpr size_t kGridMinColliders = 10;

// The world box of a collider from its box in the owner frame.
velorin_broadphase::WorldBox world_box(const korvane_math::spatial::PluckerTransform& pose,
                                       const velorin_core::model::collider::Aabb& local) {
    const Vec3 centre = pose.transform_point(0.5f * (local.min + local.max));
    const Vec3 half = 0.5f * (local.max - local.min);
    Vec3 extent = Vec3::zero();
    for (size_t i = 0; i < 3; ++i) {
        extent[i] = std::fabs(pose.rotation(i, 0)) * half[0] + std::fabs(pose.rotation(i, 1)) * half[1] +
                    std::fabs(pose.rotation(i, 2)) * half[2];
    }
    return {centre - extent, centre + extent};
}

Scratch& scratch() {
    thread_local Scratch instance;
    return instance;
}

Contact make_contact(uint32_t a, uint32_t b, const Vec3& position, const Vec3& normal, float distance) {
    Contact contact;
    contact.collider_a = a;
    contact.collider_b = b;
    contact.position = position;
    contact.normal = normal;
    contact.distance = distance;
    return contact;
}

struct ToContacts final : phys_collision::CollisionCallBack {
    const std::vector<ColliderPair>& tested;
    const std::vector<PosedShape>& posed;
    std::vector<Contact>& out;

    ToContacts(const std::vector<ColliderPair>& t, const std::vector<PosedShape>& p, std::vector<Contact>& o)
        : tested(t), posed(p), out(o) {}

    // The dispatch's normal points from b toward a and its depth is positive while overlapping.
    void on_pair_complete(uint64_t pair, const phys_collision::Convex4ContactManifold& m) override {
        const auto [a, b] = tested[pair];
        for (uint64_t i = 0; i < m.count; ++i) {
            out.push_back(
                make_contact(a, b, posed[a].position + m.contacts[i].offset, -1.0f * m.normal, -m.contacts[i].depth));
        }
    }
    void on_pair_complete(uint64_t pair, const phys_collision::ConcaveManifold& m) override {
        const auto [a, b] = tested[pair];
        for (uint64_t i = 0; i < m.count; ++i) {
            const phys_collision::ConcaveContact& c = m.contacts[i];
            out.push_back(make_contact(a, b, posed[a].position + c.offset, -1.0f * c.normal, -c.depth));
        }
    }
};

// The collider's entry in GlobalTransforms: its link, or its mocap frame after the links.
uint64_t frame_of(const velorin_core::model::LowPhyScene& scene, const velorin_core::model::Collider& collider) {
    return collider.owner.is_link() ? collider.owner.index : scene.links.size() + collider.owner.index;
}

void warn_unbuildable_once(const velorin_core::model::LowPhyScene& scene, uint64_t collider) {
    static std::mutex mutex;
    static std::vector<const void*> warned;
    const void* key = &scene.colliders[collider];
    const std::lock_guard lock(mutex);
    if (std::find(warned.begin(), warned.end(), key) != warned.end()) return;
    warned.push_back(key);
    velor_log::warn(kLogTarget, kUnbuildableShape, collider,
                    velorin_core::model::collider::describe(scene.colliders[collider].shape));
}

}  // namespace

void CollisionStage::run(const velorin_core::pipeline::RunContext& context) {
    if (!context.data.contains<ContactSet>()) context.data.insert(ContactSet{});
    ContactSet& set = context.data.get_mut<ContactSet>();
    set.contacts.clear();
    if (!context.model.contains<velorin_core::model::LowPhyScene>()) return;
    const auto& scene = context.model.get<velorin_core::model::LowPhyScene>();
    if (scene.colliders.size() < 2) return;
    const auto& transforms = context.data.get<velorin_core::data::GlobalTransforms>().transforms;

    Scratch& s = scratch();
    s.posed.resize(scene.colliders.size());
    for (size_t i = 0; i < scene.colliders.size(); ++i) {
        const velorin_core::model::Collider& collider = scene.colliders[i];
        const auto& pose = transforms.at(frame_of(scene, collider));
        PosedShape& posed = s.posed[i];
        posed.shape = runtime_shape(collider.shape, scene.options_head);
        if (!posed.shape) {
            warn_unbuildable_once(scene, i);
            continue;
        }
        posed.position = pose.transform_point(collider.translation);
        posed.orientation = quat_of(pose.rotation) * collider.rotation * posed.shape->frame;
    }

    s.boxes.assign(scene.colliders.size(), std::nullopt);
    s.planes.clear();
    size_t boxed = 0;
    for (size_t i = 0; i < scene.colliders.size(); ++i) {
        const velorin_core::model::Collider& collider = scene.colliders[i];
        if (!s.posed[i].shape) continue;
        if (std::holds_alternative<velorin_core::model::collider::shape::InfinitePlane>(collider.shape)) {
            const Vec3 normal = s.posed[i].orientation.rotation_matrix() * Vec3::unit(1);
            s.planes.push_back({static_cast<uint32_t>(i), normal, -korvane_math::dot(normal, s.posed[i].position),
                                collider.contact_scalar});
            continue;
        }
        const auto local = collider.compute_local_bound(context.model);
        if (!local) continue;
        s.boxes[i] = world_box(transforms.at(frame_of(scene, collider)), *local);
        ++boxed;
    }
    if (boxed >= kGridMinColliders) {
        velorin_broadphase::grid_broad_phase(scene, s.boxes, s.planes, s.grid, s.pairs);
    } else {
        velorin_broadphase::brute_force_pairs(scene, s.pairs);
    }
    s.batches.clear();
    s.tested.clear();
    for (const ColliderPair& pair : s.pairs) {
        const PosedShape& a = s.posed[pair.first];
        const PosedShape& b = s.posed[pair.second];
        if (!a.shape || !b.shape) continue;
        const float margin =
            std::max(scene.colliders[pair.first].contact_scalar, scene.colliders[pair.second].contact_scalar);
        const phys_collision::PairInput input{&a.shape->shape, &b.shape->shape, b.position - a.position, a.orientation,
                                              b.orientation};
        s.batches.push(s.tested.size(), input, &s.container, margin);
        s.tested.push_back(pair);
    }
    ToContacts callback(s.tested, s.posed, set.contacts);
    s.batches.execute(&s.container, callback);
}

}  // namespace velorin_collision::plugin
