#pragma once
// Narrow pair records (one queued pair, its shapes by their parameters) and
// their gathering into four-lane pair lanes: lane i is the i-th record of a
// chunk, lanes without a record hold neutral values (invalid key, identity
// orientations, zero shapes and offsets, the unit triangle, the id that names
// no hull, no swap).

#include <cstdint>
#include <span>

#include "korvane_math/vec.hpp"
#include "phys_collision/narrow_phase/pair_wide_test.hpp"
#include "phys_collision/shapes/convex_hull/convex_hull_wide.hpp"

namespace phys_collision {

using korvane_math::Quat;

// Slot index 0xFFFFFFFF, generation 1: names no pair entry.
inline constexpr uint64_t kInvalidPairKey = 0x1FFFFFFFFull;

// Shape parameters as a record carries them.
namespace payload {
struct Sphere {
    float radius = 0.0f;
};
struct Cuboid {
    Vec3 half_extents = Vec3::zero();
};
struct Capsule {
    float half_height = 0.0f;
    float radius = 0.0f;
};
struct Cylinder {
    float half_height = 0.0f;
    float radius = 0.0f;
};
struct Hull {
    uint64_t id = kFillerHullId;
};
struct Plane {
    uint32_t bits = 0;  // copied unchanged; the plane needs no parameter
};
struct Ellipsoid {
    Vec3 semi_axes = Vec3::zero();
};
// A triangle of a mesh or a height field, in the concave shape's frame.
struct Triangle {
    Vec3 a = Vec3::unit(0);
    Vec3 b = Vec3::unit(1);
    Vec3 c = Vec3::unit(2);
    uint32_t smooth_edges = 0;  // a height-field triangle's; 0 for a mesh's
};
}  // namespace payload

// The lane form of a payload, per wide shape type.
template <class Wide>
struct LaneForm;
template <>
struct LaneForm<SphereWide> {
    using Payload = payload::Sphere;
    static void set(SphereWide& w, int lane, const Payload& p) { w.radius[lane] = p.radius; }
};
template <>
struct LaneForm<CuboidWide> {
    using Payload = payload::Cuboid;
    static void set(CuboidWide& w, int lane, const Payload& p) { w.half_extents.set_lane(lane, p.half_extents); }
};
template <>
struct LaneForm<CapsuleWide> {
    using Payload = payload::Capsule;
    static void set(CapsuleWide& w, int lane, const Payload& p) {
        w.half_height[lane] = p.half_height;
        w.radius[lane] = p.radius;
    }
};
template <>
struct LaneForm<CylinderWide> {
    using Payload = payload::Cylinder;
    static void set(CylinderWide& w, int lane, const Payload& p) {
        w.half_height[lane] = p.half_height;
        w.radius[lane] = p.radius;
    }
};
template <>
struct LaneForm<ConvexHullWide> {
    using Payload = payload::Hull;
    static void set(ConvexHullWide& w, int lane, const Payload& p) { w.ids[lane] = p.id; }
};
template <>
struct LaneForm<InfinitePlaneWide> {
    using Payload = payload::Plane;
    static void set(InfinitePlaneWide&, int, const Payload&) {}
};
template <>
struct LaneForm<EllipsoidWide> {
    using Payload = payload::Ellipsoid;
    static void set(EllipsoidWide& w, int lane, const Payload& p) { w.semi_axes.set_lane(lane, p.semi_axes); }
};
template <class Triangle>
requires std::is_base_of_v<TriangleVertices, Triangle>
struct LaneForm<Triangle> {
    using Payload = payload::Triangle;
    static void set(Triangle& w, int lane, const Payload& p) {
        w.a.set_lane(lane, p.a);
        w.b.set_lane(lane, p.b);
        w.c.set_lane(lane, p.c);
        if constexpr (requires { w.smooth_edges; }) w.smooth_edges[lane] = p.smooth_edges;
    }
};

// Sphere against sphere: no orientations.
struct SphereSpherePair {
    using WideA = SphereWide;
    using WideB = SphereWide;
    static constexpr bool kSwappable = false;
    uint64_t pair_key = kInvalidPairKey;
    payload::Sphere a{};
    payload::Sphere b{};
    Vec3 offset_b = Vec3::zero();  // position of B minus position of A, world axes
    float margin = 0.0f;
};

// Two shapes of one kind; never swapped.
template <class Wide>
struct FliplessPair {
    using WideA = Wide;
    using WideB = Wide;
    static constexpr bool kSwappable = false;
    typename LaneForm<Wide>::Payload a{};
    typename LaneForm<Wide>::Payload b{};
    Quat orientation_a = Quat::identity();
    Quat orientation_b = Quat::identity();
    uint64_t pair_key = kInvalidPairKey;
    Vec3 offset_b = Vec3::zero();
    float margin = 0.0f;
};

// A sphere first: no orientation of A (the identity where a tester needs one).
template <class WideB_>
struct SphereIncludingPair {
    using WideA = SphereWide;
    using WideB = WideB_;
    static constexpr bool kSwappable = true;
    payload::Sphere a{};
    typename LaneForm<WideB_>::Payload b{};
    Quat orientation_b = Quat::identity();
    uint64_t pair_key = kInvalidPairKey;
    Vec3 offset_b = Vec3::zero();
    float margin = 0.0f;
    uint8_t swapped = 0;  // 1 when the caller's order was reversed
};

template <class WideA_, class WideB_>
struct StandardPair {
    using WideA = WideA_;
    using WideB = WideB_;
    static constexpr bool kSwappable = true;
    typename LaneForm<WideA_>::Payload a{};
    typename LaneForm<WideB_>::Payload b{};
    Quat orientation_a = Quat::identity();
    Quat orientation_b = Quat::identity();
    uint64_t pair_key = kInvalidPairKey;
    Vec3 offset_b = Vec3::zero();
    float margin = 0.0f;
    uint8_t swapped = 0;
};

template <class Record>
Quat orientation_a_of(const Record& r) {
    if constexpr (requires { r.orientation_a; }) {
        return r.orientation_a;
    } else {
        return Quat::identity();
    }
}
template <class Record>
Quat orientation_b_of(const Record& r) {
    if constexpr (requires { r.orientation_b; }) {
        return r.orientation_b;
    } else {
        return Quat::identity();
    }
}

// The pair lanes of one chunk.
template <class WideA, class WideB>
struct PairLanes {
    uint64_t keys[4] = {kInvalidPairKey, kInvalidPairKey, kInvalidPairKey, kInvalidPairKey};
    WideA a{};
    WideB b{};
    Mask4 swapped{};
    Vec3x4 offset_b = Vec3x4::zero();
    UnitQuat3x4 orientation_a = UnitQuat3x4::identity();
    UnitQuat3x4 orientation_b = UnitQuat3x4::identity();
    F32x4 margin{};
    uint64_t count = 0;

    // The tester's view; it refers to these lanes, which must outlive it.
    PairWideTestContext context(const ShapeContainer* shapes) const {
        return PairWideTestContext{margin, count, shapes, &offset_b, &orientation_a, &orientation_b};
    }
};

// One field of 1 to 4 records in lanes 0 … N − 1, lanes N … 3 zero (vectors)
// or the identity (orientations). More than four records is a broken caller.
template <class Record, class Field>
Vec3x4 gather_vec3x4(std::span<const Record> records, Field&& field) {
    Vec3x4 out = Vec3x4::zero();
    for (size_t i = 0; i < records.size() && i < 4; ++i) out.set_lane(static_cast<int>(i), field(records[i]));
    return out;
}
template <class Record, class Field>
UnitQuat3x4 gather_unit_quat3x4(std::span<const Record> records, Field&& field) {
    UnitQuat3x4 out = UnitQuat3x4::identity();
    for (size_t i = 0; i < records.size() && i < 4; ++i) out.set_lane(static_cast<int>(i), field(records[i]));
    return out;
}

inline constexpr std::string_view kChunkTooLarge = "a chunk holds one to four records";

// Lanes of a chunk of one to four records of one batch kind.
template <class Record>
PairLanes<typename Record::WideA, typename Record::WideB> gather_pair_lanes(std::span<const Record> chunk) {
    if (chunk.empty() || chunk.size() > 4) velor_utils::fatal(kChunkTooLarge);
    PairLanes<typename Record::WideA, typename Record::WideB> lanes;
    lanes.count = chunk.size();
    for (size_t i = 0; i < chunk.size(); ++i) {
        const int lane = static_cast<int>(i);
        const Record& r = chunk[i];
        lanes.keys[i] = r.pair_key;
        LaneForm<typename Record::WideA>::set(lanes.a, lane, r.a);
        LaneForm<typename Record::WideB>::set(lanes.b, lane, r.b);
        if constexpr (Record::kSwappable) lanes.swapped[lane] = r.swapped != 0 ? -1 : 0;
        lanes.margin[lane] = r.margin;
    }
    lanes.offset_b = gather_vec3x4(chunk, [](const Record& r) { return r.offset_b; });
    lanes.orientation_a = gather_unit_quat3x4(chunk, [](const Record& r) { return orientation_a_of(r); });
    lanes.orientation_b = gather_unit_quat3x4(chunk, [](const Record& r) { return orientation_b_of(r); });
    return lanes;
}

}  // namespace phys_collision
