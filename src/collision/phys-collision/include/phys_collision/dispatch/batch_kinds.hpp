/*
 * Binds each batch index at compile time to a record type, a slot count, a clear flag and a static
 * test function, through one BatchKind specialisation per index. execute_batch gathers records
 * into lanes, calls the test it is given and unpacks the wide manifold into one narrow manifold
 * per record. Pair testers, the ellipsoid test and the closed forms are wrapped behind the same
 * test signature, so a kind can change its method without a change to the loop.
 */
#pragma once
// The 39 batch kinds of the narrow phase and their execution: the records of
// one kind run four at a time through the kind's tester or closed form,
// swapped lanes are turned back to the caller's order, and every filled lane
// (with or without contacts) is handed to the reduction context, in record
// order. A kind reads K slots per lane (1, 2 or 4); a few testers need the
// slot masks cleared before every call.

#include <algorithm>
#include <span>
#include <tuple>
#include <vector>

#include "phys_collision/dispatch/closed_forms.hpp"
#include "phys_collision/dispatch/concave_reduction.hpp"
#include "phys_collision/dispatch/pair_records.hpp"
#include "phys_collision/narrow_phase/capsule_cylinder.hpp"
#include "phys_collision/narrow_phase/capsule_hull.hpp"
#include "phys_collision/narrow_phase/capsule_testers.hpp"
#include "phys_collision/narrow_phase/capsule_triangle.hpp"
#include "phys_collision/narrow_phase/cuboid_cuboid.hpp"
#include "phys_collision/narrow_phase/cuboid_triangle.hpp"
#include "phys_collision/narrow_phase/cylinder_testers.hpp"
#include "phys_collision/narrow_phase/ellipsoid_test.hpp"
#include "phys_collision/narrow_phase/hull_testers.hpp"
#include "phys_collision/narrow_phase/infinite_plane_testers.hpp"
#include "phys_collision/narrow_phase/sphere_cylinder.hpp"
#include "phys_collision/narrow_phase/sphere_hull.hpp"
#include "phys_collision/narrow_phase/sphere_triangle.hpp"
#include "phys_collision/narrow_phase/triangle_cylinder.hpp"
#include "phys_collision/narrow_phase/triangle_hull.hpp"

namespace phys_collision {

// Must equal the number of BatchKind specialisations below, whose indices run from 0 to 38. A
// larger index has no definition and does not compile.
inline constexpr size_t kBatchKindCount = 39;

// Runs one kind's records: `test(lanes, context, manifold)` fills the wide manifold.
template <size_t K, bool Clear, class Record, class Test>
void execute_batch(std::span<const Record> records, BatchesReductionContext& reduction, CollisionCallBack& callback,
                   const ShapeContainer* shapes, Test&& test) {
    // K is also the number of slots read back per lane, so it must cover each slot the kind's test
    // can fill.
    static_assert(K == 1 || K == 2 || K == 4);
    // Most kinds hold no pair in a step; their manifold is not even set up.
    if (records.empty()) return;
    // One manifold serves all chunks and keeps its contents between them. Without Clear, the test
    // itself has to write contact_exists for each of the K slots on each call, or contacts of the
    // chunk before would be reported again.
    Convex4ContactManifoldWide manifold;
    for (size_t start = 0; start < records.size(); start += 4) {
        // The last chunk may be short: 10 records run as 4, 4 and 2. The test still computes all
        // four lanes, but the loop below reads only as many as the chunk has records.
        const std::span<const Record> chunk = records.subspan(start, std::min<size_t>(4, records.size() - start));
        const auto lanes = gather_pair_lanes(chunk);
        if constexpr (Clear) manifold.clear_existence();
        test(lanes, lanes.context(shapes), manifold);
        // A copy, because lanes is const and the turn back takes the offset together with the
        // normal and the contact offsets.
        Vec3x4 offset_b = lanes.offset_b;
        // Decided at compile time from the record type. It has to come before the lanes are
        // unpacked, since the narrow manifolds copy the normal and offsets as they stand then.
        if constexpr (Record::kSwappable) {
            turn_back_swapped(manifold.offset_a, manifold.depth, static_cast<int>(K), manifold.normal, offset_b,
                              lanes.swapped);
        }
        for (size_t i = 0; i < chunk.size(); ++i) {
            const int lane = static_cast<int>(i);
            Convex4ContactManifold out;
            for (size_t s = 0; s < K; ++s) {
                // Contacts are packed without gaps: if only slots 0 and 2 exist, they become
                // contacts 0 and 1 and the count is 2. The feature id, not the position, carries
                // the identity of the contact.
                if (manifold.contact_exists[s][lane] == 0) continue;
                out.contacts[out.count++] = {manifold.offset_a[s].lane(lane), manifold.depth[s][lane],
                                             manifold.feature_id[s][lane]};
            }
            // Without contacts the offset and the normal are not filled in, so the count has to be
            // looked at before either is used.
            if (out.count > 0) {
                out.offset_b = offset_b.lane(lane);
                out.normal = manifold.normal.lane(lane);
            }
            // Lane i holds record i of the chunk, so the same number picks the key that belongs to
            // this result.
            reduction.on_pair_complete(lanes.keys[i], out, callback);
        }
    }
}

// A closed-form result in the wide manifold: its slots, the rest of the K slots empty.
void store_closed_form(const ClosedFormResult& result, size_t k, Convex4ContactManifoldWide& manifold);

// Base of the kinds: it carries the record type and the two constants that execute_batch takes as
// template arguments, and derives the lane type from the shapes of the record.
template <class Record_, size_t K_, bool Clear_ = false>
struct KindShape {
    using Record = Record_;
    using Lanes = PairLanes<typename Record_::WideA, typename Record_::WideB>;
    static constexpr size_t K = K_;
    // Off unless a kind asks for it; a kind may leave it off only if its test writes the existence
    // of all its slots.
    static constexpr bool kClear = Clear_;
};

// A kind run by its pair tester.
template <class Record, size_t K, bool Clear = false>
struct TesterKind : KindShape<Record, K, Clear> {
    // Lanes is spelled through KindShape because plain lookup does not find names in a base class
    // that depends on template parameters.
    static void test(const typename KindShape<Record, K, Clear>::Lanes& lanes, const PairWideTestContext& context,
                     Convex4ContactManifoldWide& manifold) {
        // The tester is chosen by the ordered pair of shapes. Exchanging the two in a record names
        // a different specialisation, so the order in the table below matters.
        PairWideTest<typename Record::WideA, typename Record::WideB>::test(lanes.a, lanes.b, context, manifold);
    }
};

// A kind run by the ellipsoid test.
template <class Record>
struct EllipsoidKind : KindShape<Record, 1> {
    // Fixed at one slot without clearing, so the ellipsoid test has to set the existence of slot 0
    // on each call, for hits and misses alike.
    static void test(const typename KindShape<Record, 1>::Lanes& lanes, const PairWideTestContext& context,
                     Convex4ContactManifoldWide& manifold) {
        ellipsoid_tootbird_test(lanes.a, lanes.b, context, manifold);
    }
};

// A kind computed in closed form by `Form::closed(lanes, closed-form lanes)`.
template <class Record, size_t K, class Form>
struct ClosedKind : KindShape<Record, K> {
    // The context stays unnamed: the closed forms work from the lane data alone.
    static void test(const typename KindShape<Record, K>::Lanes& lanes, const PairWideTestContext&,
                     Convex4ContactManifoldWide& manifold) {
        const ClosedFormLanes closed{lanes.offset_b, lanes.orientation_a, lanes.orientation_b, lanes.margin};
        // Passing K lets the slots that the result does not use be marked empty, which is why
        // closed kinds need no clear flag.
        store_closed_form(Form::closed(lanes, closed), K, manifold);
    }
};

namespace closed_kind {
// Adapters like this one pick the arguments of a closed form out of the lanes. The sphere is shape
// a in those that involve one, and only its radius is passed on.
struct SphereSphere {
    template <class L>
    static ClosedFormResult closed(const L& l, const ClosedFormLanes& c) {
        return sphere_sphere(l.a.radius, l.b.radius, c);
    }
};
struct SphereCuboid {
    template <class L>
    static ClosedFormResult closed(const L& l, const ClosedFormLanes& c) {
        return sphere_cuboid(l.a.radius, l.b, c);
    }
};
struct SphereCapsule {
    template <class L>
    static ClosedFormResult closed(const L& l, const ClosedFormLanes& c) {
        return sphere_capsule(l.a.radius, l.b, c);
    }
};
struct SpherePlane {
    template <class L>
    static ClosedFormResult closed(const L& l, const ClosedFormLanes& c) {
        // Shape b is not passed: the closed form knows the plane only through the offset and
        // orientations in c.
        return sphere_plane(l.a.radius, c);
    }
};
struct CapsulePlane {
    template <class L>
    static ClosedFormResult closed(const L& l, const ClosedFormLanes& c) {
        // The whole capsule goes in here, not just a radius, and again nothing of shape b.
        return capsule_plane(l.a, c);
    }
};
struct SphereMeshTriangle {
    template <class L>
    static ClosedFormResult closed(const L& l, const ClosedFormLanes& c) {
        return sphere_mesh_triangle(l.a.radius, l.b, c);
    }
};
struct EllipsoidPlane {
    template <class L>
    static ClosedFormResult closed(const L& l, const ClosedFormLanes& c) {
        return ellipsoid_plane(l.a, c);
    }
};
}  // namespace closed_kind

// The kind of each batch index, in the index order of the batch-kind table.
template <size_t Index>
struct BatchKind;
// clang-format off
template <> struct BatchKind<0> : ClosedKind<SphereSpherePair, 1, closed_kind::SphereSphere> {};
template <> struct BatchKind<1> : ClosedKind<SphereIncludingPair<CuboidWide>, 1, closed_kind::SphereCuboid> {};
template <> struct BatchKind<2> : ClosedKind<SphereIncludingPair<CapsuleWide>, 1, closed_kind::SphereCapsule> {};
template <> struct BatchKind<3> : ClosedKind<SphereIncludingPair<InfinitePlaneWide>, 1, closed_kind::SpherePlane> {};
// Unlike the sphere kinds before it, this one goes through a pair tester, still with one slot.
template <> struct BatchKind<4> : TesterKind<SphereIncludingPair<CylinderWide>, 1> {};
template <> struct BatchKind<5> : TesterKind<StandardPair<CapsuleWide, CuboidWide>, 2> {};
template <> struct BatchKind<6> : TesterKind<StandardPair<CapsuleWide, CylinderWide>, 2> {};
template <> struct BatchKind<7> : TesterKind<StandardPair<CuboidWide, CylinderWide>, 4> {};
// Two slots, as in the other capsule kinds so far; a capsule against a triangle further down uses
// four.
template <> struct BatchKind<8> : ClosedKind<StandardPair<CapsuleWide, InfinitePlaneWide>, 2, closed_kind::CapsulePlane> {};
template <> struct BatchKind<9> : TesterKind<StandardPair<CuboidWide, InfinitePlaneWide>, 4> {};
// The flag empties the slot masks before each call, so a slot this tester leaves alone reads as no
// contact and not as one of the preceding chunk.
template <> struct BatchKind<10> : TesterKind<StandardPair<CylinderWide, ConvexHullWide>, 4, true> {};
// Both shapes are of one type, so the record names it once; the tester is still looked up with
// WideA and WideB.
template <> struct BatchKind<11> : TesterKind<FliplessPair<CuboidWide>, 4> {};
template <> struct BatchKind<12> : TesterKind<FliplessPair<CapsuleWide>, 2> {};
template <> struct BatchKind<13> : TesterKind<FliplessPair<CylinderWide>, 4, true> {};
template <> struct BatchKind<14> : TesterKind<StandardPair<CylinderWide, InfinitePlaneWide>, 4> {};
template <> struct BatchKind<15> : TesterKind<StandardPair<ConvexHullWide, InfinitePlaneWide>, 4, true> {};
template <> struct BatchKind<16> : TesterKind<FliplessPair<ConvexHullWide>, 4, true> {};
template <> struct BatchKind<17> : TesterKind<SphereIncludingPair<ConvexHullWide>, 1> {};
template <> struct BatchKind<18> : TesterKind<StandardPair<CapsuleWide, ConvexHullWide>, 2> {};
template <> struct BatchKind<19> : TesterKind<StandardPair<CuboidWide, ConvexHullWide>, 4, true> {};
template <> struct BatchKind<20> : ClosedKind<SphereIncludingPair<TriangleWide>, 1, closed_kind::SphereMeshTriangle> {};
template <> struct BatchKind<21> : TesterKind<StandardPair<CapsuleWide, TriangleWide>, 4> {};
template <> struct BatchKind<22> : TesterKind<StandardPair<CuboidWide, TriangleWide>, 4> {};
// The triangle is shape a from here on, while against the capsule and the cuboid it is shape b.
// The order has to match the tester's specialisation.
template <> struct BatchKind<23> : TesterKind<StandardPair<TriangleWide, CylinderWide>, 4, true> {};
template <> struct BatchKind<24> : TesterKind<StandardPair<TriangleWide, ConvexHullWide>, 4, true> {};
// Height-field triangles repeat the partners of kinds 20 to 24 in the same order, with the same
// slot counts and clear flags. The sphere is the exception in method: it runs through a tester
// here and in closed form against a mesh triangle.
template <> struct BatchKind<25> : TesterKind<SphereIncludingPair<HFieldTriangleWide>, 1> {};
template <> struct BatchKind<26> : TesterKind<StandardPair<CapsuleWide, HFieldTriangleWide>, 4> {};
template <> struct BatchKind<27> : TesterKind<StandardPair<CuboidWide, HFieldTriangleWide>, 4> {};
template <> struct BatchKind<28> : TesterKind<StandardPair<HFieldTriangleWide, CylinderWide>, 4, true> {};
template <> struct BatchKind<29> : TesterKind<StandardPair<HFieldTriangleWide, ConvexHullWide>, 4, true> {};
// The sphere comes first in this record, so the ellipsoid is shape b; in kinds 32 to 38 it is
// shape a.
template <> struct BatchKind<30> : EllipsoidKind<SphereIncludingPair<EllipsoidWide>> {};
template <> struct BatchKind<31> : EllipsoidKind<FliplessPair<EllipsoidWide>> {};
template <> struct BatchKind<32> : EllipsoidKind<StandardPair<EllipsoidWide, CapsuleWide>> {};
template <> struct BatchKind<33> : EllipsoidKind<StandardPair<EllipsoidWide, CuboidWide>> {};
template <> struct BatchKind<34> : EllipsoidKind<StandardPair<EllipsoidWide, CylinderWide>> {};
template <> struct BatchKind<35> : EllipsoidKind<StandardPair<EllipsoidWide, ConvexHullWide>> {};
// The one ellipsoid kind that does not run the ellipsoid test; against a plane the single contact
// has a closed form.
template <> struct BatchKind<36> : ClosedKind<StandardPair<EllipsoidWide, InfinitePlaneWide>, 1, closed_kind::EllipsoidPlane> {};
template <> struct BatchKind<37> : EllipsoidKind<StandardPair<EllipsoidWide, TriangleWide>> {};
// Last index, one less than kBatchKindCount. A new kind appended here needs the count raised with
// it.
template <> struct BatchKind<38> : EllipsoidKind<StandardPair<EllipsoidWide, HFieldTriangleWide>> {};
// clang-format on

template <size_t Index>
using BatchRecord = typename BatchKind<Index>::Record;

// Runs the records of batch kind Index (defined for every index in batch_kinds.cpp).
template <size_t Index>
void execute_kind(std::span<const BatchRecord<Index>> records, BatchesReductionContext& reduction,
                  CollisionCallBack& callback, const ShapeContainer* shapes);

}  // namespace phys_collision
