#include "velorin_collision/plugin/collision_stage.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include "phys_collision/dispatch/batches.hpp"
#include "phys_collision/shapes/container/shape_container.hpp"

#include "korvane_profiler/custom_metrics/enable.hpp"
#include "velor_log/log.hpp"
#include "velor_utils/fatal.hpp"
#include "velor_utils/mem/prefetch.hpp"
#include "velor_utils/mem/same_bits.hpp"
#include "velorin_broadphase/impls/model.hpp"
#include "velorin_broadphase/impls/plugin.hpp"
#include "velorin_broadphase/pair_filter.hpp"
#include "velorin_collision/contact.hpp"
#include "velorin_collision/low/active.hpp"
#include "velorin_collision/low/contact_budget.hpp"
#include "velorin_collision/low/contact_pipeline_data.hpp"
#include "velorin_collision/low/model.hpp"
#include "velorin_collision/low/surface_vel.hpp"
#include "velorin_collision/shape_conversion.hpp"
#include "velorin_core/data/collider_overrides.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/model.hpp"
#include "velorin_core/model/options.hpp"
#include "velorin_core/model/overridable.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_hl/model/collision_options.hpp"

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

using velor_utils::same_bits;

// Whether two collider shapes are the same alternative with the same bits.
bool same_shape(const velorin_core::model::collider::Shape& a, const velorin_core::model::collider::Shape& b) {
    if (a.index() != b.index()) return false;
    return std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_empty_v<T>) {
                return true;
            } else {
                return same_bits(x, *std::get_if<T>(&b));
            }
        },
        a);
}

// Shapes whose runtime form follows from the collider shape and the long axis alone; the
// others read the model's assets, which can change under the same shape.
bool primitive(const velorin_core::model::collider::Shape& shape) {
    using velorin_core::model::collider::ShapeTag;
    const ShapeTag tag = velorin_core::model::collider::shape_tag(shape);
    return tag != ShapeTag::HField && tag != ShapeTag::ConvexHull && tag != ShapeTag::Sdf;
}

// A thread's collider slot, kept between steps: the runtime shape stays as long as the
// collider's shape and the long axis are the same bits (a primitive shape's runtime form
// reads nothing else), and the shape's origin in the owner's frame as long as the
// collider's local pose and the shape's centre are.
struct PosedShape {
    std::optional<RuntimeShape> shape;
    bool posed = false;  // position and orientation set: posed for the step's first pair that needs it
    Vec3 position;
    Quat orientation;
    // The tester's feature ids name the same point for a plane and a box or a sphere.
    bool plane = false;
    bool box_or_sphere = false;
    bool box = false;
    // What `shape` was resolved from (valid while `resolved`).
    bool resolved = false;
    velorin_core::model::collider::Shape source;
    uint64_t long_axis = 0;
    // translation + rotation · centre, for this local pose and shape centre (valid while
    // `local_known`; a shape resolved with another centre drops it).
    bool local_known = false;
    Quat local_rotation;
    Vec3 local_translation;
    Vec3 local_centre;
    Vec3 local_origin;
};

struct TestedPair {
    uint32_t a, b;
    float margin;
    std::optional<uint64_t> explicit_pair;
    // The tester's feature ids name the same point from step to step only for
    // a plane against a box or a sphere; other points are numbered in order,
    // a box's against a box by the quarter of the face they lie in.
    bool trust_feature_ids;
    bool box_pair;
};

bool trusts_feature_ids(const PosedShape& a, const PosedShape& b) {
    return (a.plane && b.box_or_sphere) || (b.plane && a.box_or_sphere);
}

bool boxes(const PosedShape& a, const PosedShape& b) { return a.box && b.box; }

// The points of a box against a box, numbered by the quarter about their centre, in box a's
// face axes across the normal, that each lies in: the tester's own order follows depth ties
// and turns over from step to step, which handed each corner another's warm start. Points
// that share a quarter (or a lone point) are numbered after the quarters, by their place,
// so that none takes a corner's impulse.
void box_point_ids(const phys_collision::Convex4ContactManifold& m, const Quat& orientation_a,
                   std::array<uint32_t, 4>& ids) {
    constexpr uint32_t kUnquartered = 4;
    for (uint64_t i = 0; i < m.count; ++i) ids[i] = kUnquartered + static_cast<uint32_t>(i);
    if (m.count < 2) return;
    const korvane_math::Mat3 r = orientation_a.rotation_matrix();
    auto local = [&](const Vec3& v) { return korvane_math::transpose_mul(r, v); };
    const Vec3 normal = local(m.normal);
    size_t across = 0;
    for (size_t k = 1; k < 3; ++k) {
        if (std::fabs(normal[k]) > std::fabs(normal[across])) across = k;
    }
    const size_t u = (across + 1) % 3;
    const size_t v = (across + 2) % 3;
    Vec3 centre = Vec3::zero();
    for (uint64_t i = 0; i < m.count; ++i) centre = centre + m.contacts[i].offset;
    centre = (1.0f / static_cast<float>(m.count)) * centre;
    std::array<uint32_t, 4> quarters;
    uint32_t taken = 0;
    for (uint64_t i = 0; i < m.count; ++i) {
        const Vec3 at = local(m.contacts[i].offset - centre);
        quarters[i] = (at[u] > 0.0f ? 1u : 0u) + (at[v] > 0.0f ? 2u : 0u);
        if ((taken & (1u << quarters[i])) != 0) return;
        taken |= 1u << quarters[i];
    }
    for (uint64_t i = 0; i < m.count; ++i) ids[i] = quarters[i];
}

// The collider's runtime shape for this step: kept from the thread's last step where it
// was resolved from the same primitive shape and long axis, else resolved again.
void resolve(PosedShape& posed, const velorin_core::model::collider::Shape& shape, uint64_t long_axis,
             const velorin_core::model::Model& model, const low::model::ComplexLowCollisionShapes* complex) {
    if (posed.resolved && posed.long_axis == long_axis && same_shape(posed.source, shape)) return;
    posed.shape = runtime_shape(shape, long_axis, &model, complex);
    if (posed.shape && !same_bits(posed.shape->centre, posed.local_centre)) posed.local_known = false;
    posed.resolved = primitive(shape);
    // The runtime kind of a plane, a box or a sphere is its own; the other kinds are neither.
    using velorin_core::model::collider::ShapeTag;
    const ShapeTag tag = velorin_core::model::collider::shape_tag(shape);
    posed.plane = tag == ShapeTag::InfinitePlane;
    posed.box_or_sphere = tag == ShapeTag::Cuboid || tag == ShapeTag::Sphere;
    posed.box = tag == ShapeTag::Cuboid;
    if (!posed.resolved) return;
    posed.source = shape;
    posed.long_axis = long_axis;
}

// Per-thread scratch: kept between steps so that a steady step allocates nothing.
struct Scratch {
    phys_collision::Batches batches;
    phys_collision::ShapeContainer container;
    std::vector<PosedShape> posed;
    std::vector<TestedPair> tested;  // the pairs handed to the dispatch, by dispatch pair number
    std::vector<float> distances;    // the contact budget's choice
    // Pairs handed to the dispatch since it last ran and cleared: set before
    // the first push, so that a push or dispatch that throws leaves it set
    // and the next step starts from cleared queues.
    bool pending = false;
};

Scratch& scratch() {
    thread_local Scratch instance;
    return instance;
}

// Point `index` of a manifold; `normal` points from a toward b.
void add_contact(std::vector<Contact>& out, const TestedPair& pair, const Vec3& position, const Vec3& normal,
                 float depth, uint32_t feature_id, uint64_t index) {
    Contact& contact = out.emplace_back();
    contact.explicit_pair = pair.explicit_pair;
    contact.collider_a = pair.a;
    contact.collider_b = pair.b;
    // The narrow phase's points lie on a's side; with a margin the point moves
    // half of it toward b, midway across the gap of a pair resting at the margin.
    contact.position = pair.margin != 0.0f ? position + (0.5f * pair.margin) * normal : position;
    contact.normal = normal;
    contact.distance = -depth - pair.margin;
    contact.feature_id = pair.trust_feature_ids ? feature_id : static_cast<uint32_t>(index);
}

struct ToContacts final : phys_collision::CollisionCallBack {
    const std::vector<TestedPair>& tested;
    const std::vector<PosedShape>& posed;
    std::vector<Contact>& out;
    uint64_t budget;
    std::vector<float>& distances;
    bool over_budget = false;

    ToContacts(const std::vector<TestedPair>& t, const std::vector<PosedShape>& p, std::vector<Contact>& o,
               uint64_t b, std::vector<float>& d)
        : tested(t), posed(p), out(o), budget(b), distances(d) {}

    // Past twice the budget the list is cut back to it, so that it never
    // holds more than that while the pairs come in.
    void bound() {
        if (out.size() < 2 * budget) return;
        low::keep_deepest(out, budget, distances);
        over_budget = true;
    }

    // The dispatch's normal points from b toward a and its depth is positive while overlapping.
    void on_pair_complete(uint64_t pair, const phys_collision::Convex4ContactManifold& m) override {
        const TestedPair& p = tested[pair];
        const Vec3 normal = -1.0f * m.normal;
        std::array<uint32_t, 4> ids;
        if (p.box_pair) box_point_ids(m, posed[p.a].orientation, ids);
        for (uint64_t i = 0; i < m.count; ++i) {
            add_contact(out, p, posed[p.a].position + m.contacts[i].offset, normal, m.contacts[i].depth,
                        m.contacts[i].feature_id, p.box_pair ? ids[i] : i);
        }
        bound();
    }
    void on_pair_complete(uint64_t pair, const phys_collision::ConcaveManifold& m) override {
        const TestedPair& p = tested[pair];
        for (uint64_t i = 0; i < m.count; ++i) {
            const phys_collision::ConcaveContact& c = m.contacts[i];
            add_contact(out, p, posed[p.a].position + c.offset, -1.0f * c.normal, c.depth, c.feature_id, i);
        }
        bound();
    }
};

// The collider's entry in GlobalTransforms: its link, or its mocap frame after the links.
uint64_t frame_of(const velorin_core::model::LowPhyScene& scene, const velorin_core::model::Collider& collider) {
    return collider.owner.is_link() ? collider.owner.index : scene.links.size() + collider.owner.index;
}

// Once per collider of a scene (a world's override of it included).
void warn_unbuildable_once(const velorin_core::model::LowPhyScene& scene, uint64_t collider,
                           const velorin_core::model::collider::Shape& shape) {
    static std::mutex mutex;
    static std::vector<const void*> warned;
    const void* key = &scene.colliders[collider];
    const std::lock_guard lock(mutex);
    if (std::find(warned.begin(), warned.end(), key) != warned.end()) return;
    warned.push_back(key);
    velor_log::warn(kLogTarget, kUnbuildableShape, collider, velorin_core::model::collider::describe(shape));
}

// Once per scene: its worlds share the cause.
void warn_over_budget_once(const velorin_core::model::LowPhyScene& scene, uint64_t budget) {
    static std::mutex mutex;
    static std::vector<const void*> warned;
    const std::lock_guard lock(mutex);
    if (std::find(warned.begin(), warned.end(), &scene) != warned.end()) return;
    warned.push_back(&scene);
    velor_log::warn(kLogTarget, low::kContactBudgetExceeded, budget, low::kContactsPerCollider,
                    scene.colliders.size(), low::kMinContactBudget, low::kMaxContactBudget);
}

const low::model::ContactModel& default_contact_model() {
    static const low::model::ContactModel instance;
    return instance;
}

}  // namespace

void CollisionStage::run(const velorin_core::pipeline::RunContext& context) {
    // The map of the world the thread stepped last is never read for this one.
    ColliderToContactMap& collider_map = context.pipeline.ensure<low::ContactPipelineData>().collider_to_contact;
    collider_map.clear(0);
    const auto* scene_ptr = context.model.try_get<velorin_core::model::LowPhyScene>();
    ContactSet* existing = context.data.try_get_mut<ContactSet>();
    // A scene without colliders keeps its set empty from the first step on.
    if (scene_ptr != nullptr && scene_ptr->colliders.empty() && existing != nullptr && existing->contacts.empty() &&
        existing->active.empty()) {
        return;
    }
    ContactSet& set = existing != nullptr ? *existing : context.data.insert(ContactSet{});
    set.prefetch_step_lines();
    // Looked up after the narrow phase: a world's own materials, which most worlds lack.
    context.data.prefetch_lookup<velorin_core::model::PhysMaterials>();
    set.contacts.clear();
    set.active.clear();
    set.axis_rows.clear();
    set.axis_impulses.clear();
    set.contact_to_active.clear();
    // A force belongs to the active contact it was solved for.
    set.force.clear();
    set.torque.clear();
    // So does the report's copy of them (until a step's report stage copies
    // again): forward kinematics rebuilds the list without one, having kept
    // the step's forces with their contacts beforehand. Cleared, not
    // dropped, so that steady steps keep their storage; cleared as the stage
    // ends (nothing in it reads the report), its lines asked for now.
    ContactReport* report = context.data.try_get_mut<ContactReport>();
    if (report != nullptr) velor_utils::prefetch_object<velor_utils::PrefetchFor::Write>(*report);
    const auto clear_report = [report] {
        if (report == nullptr) return;
        if (report->forces) {
            report->forces->force.clear();
            report->forces->torque.clear();
        }
        if (report->contacting_geoms) report->contacting_geoms->clear(0);
    };
    // Surface velocities belong to the contacts of one step.
    if (auto* surfaces = context.pipeline.try_get_mut<low::SurfaceVels>()) surfaces->clear();
    const auto* workspace = context.data.try_get<velorin_broadphase::impls::plugin::BroadPhaseWorkspace>();
    const auto& options = context.model.get<velorin_core::model::Options>();
    // A scene without colliders has no pair, explicit ones included.
    if (scene_ptr == nullptr || scene_ptr->colliders.empty() || workspace == nullptr || options.disable_contacts ||
        options.disable_constraints) {
        clear_report();
        return;
    }
    const auto& scene = *scene_ptr;
    const auto& transforms = context.data.get<velorin_core::data::GlobalTransforms>().transforms;
    const auto* broad = context.model.try_get<velorin_broadphase::impls::model::BroadPhaseModel>();
    const auto* explicit_pairs = context.model.try_get<low::model::ExplicitContactPairModel>();
    const auto* contact_model = context.model.try_get<low::model::ContactModel>();
    static const velorin_hl::model::CollisionOptions kDefaultOptions;
    const auto* own_options = context.model.try_get<velorin_hl::model::CollisionOptions>();
    const auto& collision_options = own_options != nullptr ? *own_options : kDefaultOptions;
    const std::optional<float> margin_override =
        own_options != nullptr ? own_options->override_contact_margin
                               : (broad != nullptr ? broad->contact_margin_override : std::nullopt);
    const auto* complex = context.model.try_get<low::model::ComplexLowCollisionShapes>();

    // A world with its own collider shapes, poses and enabled flags uses them.
    const auto* records = context.data.try_get<velorin_core::data::ColliderAttrOverrides>();
    if (records != nullptr && records->colliders.size() != scene.colliders.size()) {
        velor_utils::fatal(fmt::format(fmt::runtime(velorin_broadphase::impls::model::kOverrideCount),
                                       records->colliders.size(), scene.colliders.size()));
    }

    Scratch& s = scratch();
    std::optional<korvane_profiler::custom_metrics::enable::ScopeCost> timing;
    timing.emplace(kCollisionDetectorMetric, korvane_profiler::custom_metrics::enable::ScopeUnit::Microseconds);
    s.posed.resize(scene.colliders.size());
    for (size_t i = 0; i < scene.colliders.size(); ++i) {
        const velorin_core::model::Collider& collider = scene.colliders[i];
        const auto* own = records != nullptr ? &records->colliders[i] : nullptr;
        PosedShape& posed = s.posed[i];
        posed.posed = false;
        if (!(own != nullptr ? own->enabled : collider.enabled)) {
            posed.shape.reset();
            posed.resolved = false;
            continue;
        }
        const auto& shape = own != nullptr ? own->shape : collider.shape;
        resolve(posed, shape, scene.options_head, context.model, complex);
        if (!posed.shape) warn_unbuildable_once(scene, i, shape);
    }
    // Only colliders of a tested pair are posed.
    const auto pose = [&](size_t i) {
        const velorin_core::model::Collider& collider = scene.colliders[i];
        const auto* own = records != nullptr ? &records->colliders[i] : nullptr;
        PosedShape& posed = s.posed[i];
        const Quat& rotation = own != nullptr ? own->rotation : collider.rotation;
        const Vec3& translation = own != nullptr ? own->translation : collider.translation;
        const auto& frame = transforms.at(frame_of(scene, collider));
        const Vec3& centre = posed.shape->centre;
        if (!posed.local_known || !same_bits(posed.local_rotation, rotation) ||
            !same_bits(posed.local_translation, translation)) {
            posed.local_origin = translation + rotation.rotation_matrix() * centre;
            posed.local_rotation = rotation;
            posed.local_translation = translation;
            posed.local_centre = centre;
            posed.local_known = true;
        }
        posed.position = frame.transform_point(posed.local_origin);
        posed.orientation = quat_of(frame.rotation) * rotation * posed.shape->frame;
        posed.posed = true;
    };

    if (s.pending) {
        s.batches.clear();
        s.tested.clear();
        s.pending = false;
    }
    // The thread's batches serve every model: set this one's effort on signed-distance pairs.
    s.batches.sdf_settings = phys_collision::SdfPairSettings{};
    s.batches.sdf_settings.init_points = collision_options.sdf_initpoints;
    s.batches.sdf_settings.max_iterations = collision_options.sdf_iterations;
    // The model's height fields, or the thread's empty container.
    const phys_collision::ShapeContainer* shapes = complex != nullptr ? &complex->shapes : &s.container;
    const uint64_t budget = low::contact_budget(scene.colliders.size());
    ToContacts callback(s.tested, s.posed, set.contacts, budget, s.distances);
    // The pairs go to the dispatch in runs of at most kPairsPerDispatch while
    // the contacts stay within twice their budget: bodies piled into one
    // place make pairs by the square of their count, the memory stays linear.
    // With nothing pushed the queues are empty and there is nothing to run or clear.
    const auto dispatch = [&] {
        if (!s.pending) return;
        s.batches.execute(shapes, callback);
        s.batches.clear();
        s.tested.clear();
        s.pending = false;
    };
    auto test = [&](uint32_t a, uint32_t b, std::optional<uint64_t> explicit_index) {
        // An explicit pair obeys the attachment rules the broad phase's pairs passed, and the
        // model's self-collision groups and ignored pairs (its masks it does not).
        if (explicit_index &&
            (a >= s.posed.size() || b >= s.posed.size() || !velorin_broadphase::attachments_may_touch(scene, a, b) ||
             (broad != nullptr && !broad->groups_and_ignores_allow(a, b)))) {
            return;
        }
        const PosedShape& pa = s.posed[a];
        const PosedShape& pb = s.posed[b];
        if (!pa.shape || !pb.shape) return;
        if (!pa.posed) pose(a);
        if (!pb.posed) pose(b);
        // The world's override replaces every margin, an explicit pair's too.
        const float own_margin = explicit_index ? explicit_pairs->pairs[*explicit_index].margin
                                                : std::fmax(scene.colliders[a].margin, scene.colliders[b].margin);
        const float margin = margin_override.value_or(own_margin);
        const phys_collision::PairInput input{&pa.shape->shape, &pb.shape->shape, pb.position - pa.position,
                                              pa.orientation, pb.orientation};
        s.pending = true;
        s.batches.push(s.tested.size(), input, shapes, margin);
        s.tested.push_back({a, b, margin, explicit_index, trusts_feature_ids(pa, pb), boxes(pa, pb)});
        if (s.tested.size() == low::kPairsPerDispatch || s.batches.queues().children >= low::kChildrenPerDispatch) {
            dispatch();
        }
    };
    // The broad phase's pairs and every explicit pair, merged in ascending order.
    const auto& pairs = workspace->pairs;
    size_t next_explicit = 0;
    const size_t explicit_count = explicit_pairs != nullptr ? explicit_pairs->pair_index.size() : 0;
    auto explicit_key = [&](size_t k) {
        const auto& [pair, index] = explicit_pairs->pair_index[k];
        return ColliderPair{static_cast<uint32_t>(pair.first), static_cast<uint32_t>(pair.second)};
    };
    for (const ColliderPair& pair : pairs) {
        while (next_explicit < explicit_count && explicit_key(next_explicit) < pair) {
            const ColliderPair e = explicit_key(next_explicit);
            test(e.first, e.second, explicit_pairs->pair_index[next_explicit++].second);
        }
        if (next_explicit < explicit_count && explicit_key(next_explicit) == pair) {
            test(pair.first, pair.second, explicit_pairs->pair_index[next_explicit++].second);
        } else {
            test(pair.first, pair.second, std::nullopt);
        }
    }
    for (; next_explicit < explicit_count; ++next_explicit) {
        const ColliderPair e = explicit_key(next_explicit);
        test(e.first, e.second, explicit_pairs->pair_index[next_explicit].second);
    }
    dispatch();
    if (set.contacts.size() > budget) {
        low::keep_deepest(set.contacts, budget, s.distances);
        callback.over_budget = true;
    }
    if (callback.over_budget) warn_over_budget_once(scene, budget);
    timing.reset();

    // The world's own materials (friction overrides), else the model's.
    const auto& materials =
        velorin_core::model::overridable<velorin_core::model::PhysMaterials>(context.model, context.data);
    const low::model::ContactModel& model = contact_model != nullptr ? *contact_model : default_contact_model();
    low::compute_active_contacts(set, {scene, materials, model, options, explicit_pairs,
                                       context.data.try_get<velorin_core::data::LinkKinematics>(),
                                       &context.data.get<velorin_core::data::GlobalTransforms>()});
    if (model.collider_map) {
        collider_map.clear(scene.colliders.size());
        collider_map.add_contacts(set.contacts);
    }
    clear_report();
}

}  // namespace velorin_collision::plugin
