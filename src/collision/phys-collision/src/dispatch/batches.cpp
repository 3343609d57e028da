/*
 * Sorts shape pairs into queues by shape combination, then runs the queues and reports contacts
 * through a callback. Batches::push puts a pair in canonical shape order, obtains a reduction key
 * for it and queues one record, a distance-field task, or, through a plug-in, a set of triangle
 * children that share one key. Batches::execute runs the queued kinds in a fixed order, then the
 * distance-field tasks, then the plug-ins' own solving. Records refer to their pair only by that
 * key, so the queues and the reduction context are filled and cleared together. Nothing here
 * empties the queues after execute; clear does that between rounds.
 */
#include "phys_collision/dispatch/batches.hpp"

#include <array>

#include "phys_collision/height_field/height_field_mid_phase.hpp"
#include "phys_collision/shapes/convex_hull/convex_hull.hpp"
#include "velor_utils/fatal.hpp"

namespace phys_collision {
namespace {

constexpr std::string_view kBrokenDispatch = "shape does not fit its batch kind";

// These values are compared with Shape::index() and index kKindTable, so they have to follow the
// order of the alternatives in the Shape variant.
enum Tag : size_t {
    kCuboid = 0,
    kSphere = 1,
    kCapsule = 2,
    kCylinder = 3,
    kHull = 4,
    kSdf = 5,
    kPlane = 6,
    kEllipsoid = 7,
    kHeightField = 8,
};

// Batch kind of (A, B) for the tags without plug-in or distance field;
// kSwap marks a pair stored in the reverse order, -1 a pair not queued.
constexpr int kSwap = 100;
constexpr int kNone = -1;
// Row is the tag of A, column the tag of B. Mirrored cells name the same kind and exactly one of
// the two carries kSwap, so both push orders end in one queue. For example cuboid against sphere
// holds 101, which is kind 1 with the sphere stored first, while sphere against cuboid holds plain
// 1. kSwap has to stay above the highest kind for the decoding in push to work. Height fields have
// no row or column.
constexpr std::array<std::array<int, 8>, 8> kKindTable{{
    //  cuboid       sphere        capsule       cylinder      hull          sdf    plane         ellipsoid
    {{11, 1 + kSwap, 5 + kSwap, 7, 19, kNone, 9, 33 + kSwap}},
    {{1, 0, 2, 4, 17, kNone, 3, 30}},
    {{5, 2 + kSwap, 12, 6, 18, kNone, 8, 32 + kSwap}},
    {{7 + kSwap, 4 + kSwap, 6 + kSwap, 13, 10, kNone, 14, 34 + kSwap}},
    {{19 + kSwap, 17 + kSwap, 18 + kSwap, 10 + kSwap, 16, kNone, 15, 35 + kSwap}},
    {{kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone}},
    {{9 + kSwap, 3 + kSwap, 8 + kSwap, 14 + kSwap, 15 + kSwap, kNone, kNone, 36 + kSwap}},
    {{33, 30 + kSwap, 32, 34, 35, kNone, 36, 31}},
}};

void convert(const shape_kind::Sphere& s, payload::Sphere& p) { p.radius = s.radius; }
void convert(const shape_kind::Cuboid& s, payload::Cuboid& p) { p.half_extents = s.half_extents; }
void convert(const shape_kind::Capsule& s, payload::Capsule& p) { p = {s.half_height, s.radius}; }
void convert(const shape_kind::Cylinder& s, payload::Cylinder& p) { p = {s.half_height, s.radius}; }
void convert(const shape_kind::ConvexHull& s, payload::Hull& p) { p.id = s.id; }
void convert(const shape_kind::InfinitePlane& s, payload::Plane& p) { p.bits = s.bits; }
void convert(const shape_kind::Ellipsoid& s, payload::Ellipsoid& p) { p.semi_axes = s.semi_axes; }

// Picks the convert overload that fits both the shape's alternative and the wanted payload, at
// compile time for each alternative. An alternative without such an overload compiles to the fatal
// branch, so a wrong table entry stops the program at the first push instead of queueing a zeroed
// payload.
template <class Payload>
Payload payload_of(const Shape& shape) {
    Payload out{};
    std::visit(
        [&](const auto& s) {
            if constexpr (requires { convert(s, out); }) {
                convert(s, out);
            } else {
                velor_utils::fatal(kBrokenDispatch);
            }
        },
        shape);
    return out;
}

// Takes the shapes already in record order: for a swapped pair, push has exchanged the shapes and
// orientations and negated the offset. The swapped flag only records that, so that results can be
// turned back to the caller's order.
template <size_t Index>
void append(ShapeBatches& batches, const Shape& first, const Shape& second, const Quat& orientation_first,
            const Quat& orientation_second, const Vec3& offset, uint64_t key, float margin, bool swapped) {
    using Record = BatchRecord<Index>;
    Record r;
    r.a = payload_of<decltype(r.a)>(first);
    r.b = payload_of<decltype(r.b)>(second);
    // Records differ in which orientations they store, so each is written only where the record
    // type has the field. The same goes for the swapped flag below.
    if constexpr (requires { r.orientation_a; }) r.orientation_a = orientation_first;
    if constexpr (requires { r.orientation_b; }) r.orientation_b = orientation_second;
    r.pair_key = key;
    r.offset_b = offset;
    r.margin = margin;
    if constexpr (Record::kSwappable) r.swapped = swapped ? 1 : 0;
    batches.kind<Index>().push_back(r);
}

using Append = void (*)(ShapeBatches&, const Shape&, const Shape&, const Quat&, const Quat&, const Vec3&, uint64_t,
                        float, bool);

// One appender per kind, indexed by the kind.
template <size_t... I>
constexpr std::array<Append, sizeof...(I)> appenders(std::index_sequence<I...>) {
    return {&append<I>...};
}
constexpr auto kAppenders = appenders(std::make_index_sequence<kBatchKindCount>{});

// Hulls, planes, ellipsoids and height fields end in the fatal call; push filters those partners
// out before it builds a task.
SdfPairShape sdf_shape_of(const Shape& shape) {
    if (const auto* s = std::get_if<shape_kind::Sdf>(&shape)) return sdf_pair_shape::Sdf{s->id};
    if (const auto* s = std::get_if<shape_kind::Sphere>(&shape)) return sdf_pair_shape::Sphere{s->radius};
    if (const auto* s = std::get_if<shape_kind::Cuboid>(&shape)) return sdf_pair_shape::Cuboid{s->half_extents};
    if (const auto* s = std::get_if<shape_kind::Capsule>(&shape)) {
        return sdf_pair_shape::Capsule{s->half_height, s->radius};
    }
    if (const auto* s = std::get_if<shape_kind::Cylinder>(&shape)) {
        return sdf_pair_shape::Cylinder{s->half_height, s->radius};
    }
    velor_utils::fatal(kBrokenDispatch);
}

// Kinds 0 to 9, then 14 and 15, 10 to 13, 16, 18, 17, 19 to 38.
using ExecutionOrder = std::index_sequence<0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 14, 15, 10, 11, 12, 13, 16, 18, 17, 19, 20, 21,
                                           22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38>;
// Checks the length only. A new kind has to be entered in the list as well, exactly once, and
// after any kind that pushes children into it.
static_assert(ExecutionOrder::size() == kBatchKindCount);

template <size_t... I>
void execute_in_order(std::index_sequence<I...>, ShapeBatches& batches, BatchesReductionContext& reduction,
                      CollisionCallBack& callback, const ShapeContainer* shapes) {
    // Most kinds are empty in a step: tested here by their bit, they cost no call and no read of the
    // vector. A kind run earlier may push children into a later one, so the bits are read as they come.
    const ShapeBatches& queues = batches;
    ((!queues.used<I>() || queues.kind<I>().empty() ? void()
                                                    : execute_kind<I>(queues.kind<I>(), reduction, callback, shapes)),
     ...);
}

template <size_t... I>
void reserve_kinds(std::index_sequence<I...>, ShapeBatches& batches) {
    (batches.kind<I>().reserve(4), ...);
}

// A child record of the partner against one triangle.
template <size_t Index>
void push_child(ShapeBatches& batches, const Shape& partner, const Triangle& t, uint32_t smooth_edges,
                const Quat& partner_orientation, const Quat& field_orientation, const Vec3& field_minus_partner,
                uint64_t key, float margin, bool plugin_is_a) {
    using Record = BatchRecord<Index>;
    Record r;
    const payload::Triangle triangle{t[0], t[1], t[2], smooth_edges};
    if constexpr (std::is_same_v<typename Record::WideB, HFieldTriangleWide>) {
        // Partner first: swapped when the height field is the parent's A.
        r.a = payload_of<decltype(r.a)>(partner);
        r.b = triangle;
        if constexpr (requires { r.orientation_a; }) r.orientation_a = partner_orientation;
        r.orientation_b = field_orientation;
        r.offset_b = field_minus_partner;
        // The flag compares record order with the parent's order, not with the field's role alone,
        // hence the opposite values in the two branches.
        r.swapped = plugin_is_a ? 1 : 0;
    } else {
        // Triangle first: swapped when the height field is the parent's B.
        r.a = triangle;
        r.b = payload_of<decltype(r.b)>(partner);
        r.orientation_a = field_orientation;
        r.orientation_b = partner_orientation;
        r.offset_b = -field_minus_partner;
        r.swapped = plugin_is_a ? 0 : 1;
    }
    r.pair_key = key;
    r.margin = margin;
    batches.kind<Index>().push_back(r);
}

}  // namespace

// Reserves a little room in each queue up front so that the first pushes need no allocation. The
// used bits are reset after reserving, since a reserved queue holds no records yet.
ShapeBatches::ShapeBatches() {
    reserve_kinds(std::make_index_sequence<kBatchKindCount>{}, *this);
    used_ = 0;  // reserved, still empty
    sdf.reserve(4);
}

// Visits only the kinds whose bit is set, so the bits must still be intact here; clear zeroes them
// afterwards.
template <size_t... I>
void ShapeBatches::clear_used(std::index_sequence<I...>) {
    ((used<I>() ? std::get<I>(kinds_).clear() : void()), ...);
}

void ShapeBatches::clear() {
    clear_used(std::make_index_sequence<kBatchKindCount>{});
    used_ = 0;
    sdf.clear();
    children = 0;
}

// Splits one height-field pair into a child record per candidate triangle. All children carry the
// parent's key, and the reduction context holds their contacts back until as many children have
// completed as are announced at the end. The number announced must therefore equal the number
// pushed, and it must be set before the batches execute.
void HeightFieldPlugin::on_pair_generate(PairGenerateContext& context, const PairInput& input,
                                         const ShapeContainer* shapes) {
    const uint64_t key = context.reduction.create_reduction_pair(context.pair);
    context.reduction.set_to_concave_reduction(key, context.margin);
    const ShapeSet<HeightField>* fields = shapes != nullptr ? shapes->set<HeightField>() : nullptr;
    const HeightField* field = fields != nullptr ? fields->find(context.plugin_shape_id) : nullptr;
    if (field == nullptr) velor_utils::fatal(kHeightFieldMissing);

    const Shape& partner = context.partner;
    // Bounds of the partner in its own frame. A partner without a case below, such as a plane or a
    // second height field, leaves the box empty and the pair ends with zero children, so it
    // reports no contact.
    std::optional<Aabb3> box;
    auto symmetric = [](const Vec3& half) { return Aabb3{-half, half}; };
    if (const auto* s = std::get_if<shape_kind::Cuboid>(&partner)) box = symmetric(s->half_extents);
    if (const auto* s = std::get_if<shape_kind::Ellipsoid>(&partner)) box = symmetric(s->semi_axes);
    if (const auto* s = std::get_if<shape_kind::Sphere>(&partner)) {
        box = symmetric(Vec3{{s->radius, s->radius, s->radius}});
    }
    if (const auto* s = std::get_if<shape_kind::Capsule>(&partner)) {
        // The capsule's core runs along local y and the caps add the radius at both ends: half
        // height 0.5 and radius 0.2 give half extents (0.2, 0.7, 0.2). A cylinder has no caps, so
        // its y extent is the half height alone.
        box = symmetric(Vec3{{s->radius, s->half_height + s->radius, s->radius}});
    }
    if (const auto* s = std::get_if<shape_kind::Cylinder>(&partner)) {
        box = symmetric(Vec3{{s->radius, s->half_height, s->radius}});
    }
    if (const auto* s = std::get_if<shape_kind::ConvexHull>(&partner)) {
        // Dereferencing shapes is fine at this point, because a null container would already have
        // ended in the fatal call for the missing field.
        box = lookup_hull(*shapes, s->id, kHullMustExist).compute_aabb();
    }
    uint64_t children = 0;
    if (box) {
        // Grown by the pair's margin, as the broad phase grows the bounds: the
        // triangles within the margin of the partner are its contact candidates
        // (flat ground lies wholly below a body that hovers inside its margin).
        if (context.margin > 0.0f) {
            const Vec3 grow{{context.margin, context.margin, context.margin}};
            box = Aabb3{box->min - grow, box->max + grow};
        }
        const bool flip = !context.plugin_is_a;  // the partner is the parent's A
        const HeightFieldMidPhase phase = mid_phase(
            *field, HeightFieldPairPose{input.offset_b, input.orientation_a, input.orientation_b, flip}, *box);
        // input.offset_b is B minus A. If the partner is A, that is already field minus partner;
        // if the field is A, the sign has to be turned.
        const Quat& field_orientation = flip ? input.orientation_b : input.orientation_a;
        const Quat& partner_orientation = flip ? input.orientation_a : input.orientation_b;
        const Vec3 field_minus_partner = flip ? input.offset_b : -input.offset_b;
        const size_t tag = partner.index();
        for_each_child_triangle(*field, phase, [&](uint64_t, uint64_t, const Triangle& t, uint32_t smooth_edges) {
            auto push = [&]<size_t Index>() {
                push_child<Index>(context.batches, partner, t, smooth_edges, partner_orientation, field_orientation,
                                  field_minus_partner, key, context.margin, context.plugin_is_a);
            };
            switch (tag) {
                case kSphere:
                    push.template operator()<25>();
                    break;
                case kCapsule:
                    push.template operator()<26>();
                    break;
                case kCuboid:
                    push.template operator()<27>();
                    break;
                case kCylinder:
                    push.template operator()<28>();
                    break;
                case kHull:
                    push.template operator()<29>();
                    break;
                case kEllipsoid:
                    push.template operator()<38>();
                    break;
                default:
                    // Leaves before the count goes up, so a triangle that produced no record is
                    // not waited for.
                    return;
            }
            ++children;
        });
    }
    // Set even when it is zero: no child will complete then, and the callback is not called for
    // the pair.
    context.reduction.set_expected_children(key, children);
    context.batches.children += children;
}

Batches::Batches() { register_plugin(std::make_unique<HeightFieldPlugin>()); }

// A plug-in with an id already present replaces the old one in place and keeps its position in the
// solving order. This also lets a caller replace the height-field plug-in that the constructor
// registers.
void Batches::register_plugin(std::unique_ptr<CollisionShapePlugin> plugin) {
    for (auto& existing : plugins_) {
        if (existing->plugin_id() == plugin->plugin_id()) {
            existing = std::move(plugin);
            return;
        }
    }
    plugins_.push_back(std::move(plugin));
}

CollisionShapePlugin& Batches::plugin(uint64_t id) {
    for (auto& p : plugins_) {
        if (p->plugin_id() == id) return *p;
    }
    velor_utils::fatal(kPluginNotFound);
}

// Routes one pair, with the special cases first: unsupported distance-field pairs are dropped,
// then height fields go to their plug-in, then distance fields to their own list. Only the
// remaining tags are looked up in the table. Dropped pairs return before a reduction key is made,
// so they leave no entry behind.
void Batches::push(uint64_t pair, const PairInput& input, const ShapeContainer* shapes, float margin) {
    const Shape& a = *input.shape_a;
    const Shape& b = *input.shape_b;
    const size_t ta = a.index();
    const size_t tb = b.index();
    // Distance fields against a hull, a plane, an ellipsoid or a height field: not supported.
    auto unsupported_with_sdf = [](size_t t) {
        return t == kHull || t == kPlane || t == kEllipsoid || t == kHeightField;
    };
    if ((ta == kSdf && unsupported_with_sdf(tb)) || (tb == kSdf && unsupported_with_sdf(ta))) return;

    if (tb == kHeightField || ta == kHeightField) {
        // B is looked at first: when both shapes are height fields, B acts as the plug-in shape
        // and A as its partner.
        const bool plugin_is_a = tb != kHeightField;
        const auto& field = std::get<shape_kind::HeightField>(plugin_is_a ? a : b);
        PairGenerateContext context{batches_, reduction_, plugin_is_a ? b : a, field.id, pair, margin, plugin_is_a};
        plugin(field.plugin_id).on_pair_generate(context, input, shapes);
        return;
    }

    if (ta == kSdf || tb == kSdf) {
        const uint64_t key = reduction_.create_reduction_pair(pair);
        // The distance field always goes first in the task. With two of them, A stays first and
        // nothing is swapped.
        if (ta == kSdf) {
            batches_.sdf.push_back(SdfPairTask{sdf_shape_of(a), sdf_shape_of(b), input.orientation_a,
                                               input.orientation_b, key, input.offset_b, margin, false});
        } else {
            batches_.sdf.push_back(SdfPairTask{sdf_shape_of(b), sdf_shape_of(a), input.orientation_b,
                                               input.orientation_a, key, -input.offset_b, margin, true});
        }
        return;
    }

    // The table is 8 by 8 and the height-field tag is 8, so this lookup stays in range only
    // because height fields have returned above.
    const int entry = kKindTable[ta][tb];
    if (entry == kNone) return;  // two infinite planes
    const bool swapped = entry >= kSwap;
    // For cuboid A and sphere B the entry is 101: swapped is true, the kind is 1, and the appender
    // gets B first with the offset negated, as it now runs from B to A.
    const size_t kind = static_cast<size_t>(swapped ? entry - kSwap : entry);
    const uint64_t key = reduction_.create_reduction_pair(pair);
    if (swapped) {
        kAppenders[kind](batches_, b, a, input.orientation_b, input.orientation_a, -input.offset_b, key, margin, true);
    } else {
        kAppenders[kind](batches_, a, b, input.orientation_a, input.orientation_b, input.offset_b, key, margin, false);
    }
}

void Batches::clear() {
    batches_.clear();
    reduction_.clear();
    for (auto& p : plugins_) p->clear_pairs();
}

// The plug-ins solve last, after the queued kinds and the distance-field tasks have reported to
// the same reduction context.
void Batches::execute(const ShapeContainer* shapes, CollisionCallBack& callback) {
    execute_in_order(ExecutionOrder{}, batches_, reduction_, callback, shapes);
    if (!batches_.sdf.empty()) execute_sdf_pair_batch(batches_.sdf, reduction_, callback, shapes, sdf_settings);
    for (auto& p : plugins_) p->solve_collision(shapes, reduction_, callback);
}

}  // namespace phys_collision
