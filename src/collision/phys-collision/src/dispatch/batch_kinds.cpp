/*
 * Carries the contacts of closed-form tests into the four-lane manifold and starts the batch run
 * of each kind of shape pair. A caller chooses a kind by template index, and execute_kind takes
 * that kind's contact count, clear setting and test function from BatchKind and hands them to
 * execute_batch along with the records. store_closed_form is a separate step that turns a
 * ClosedFormResult into manifold slots, masking off those the result did not fill. Nothing here
 * keeps state between calls: output goes through the manifold, reduction context and callback
 * passed in. The instances at the end fix which indices can be linked from other source files.
 */
#include "phys_collision/dispatch/batch_kinds.hpp"

namespace phys_collision {

// Writes the slots below k, and at most four of them. With k = 4 and result.slots = 1, slot 0 is
// copied and slots 1 to 3 are marked as holding no contact. With k = 1 and result.slots = 2, only
// slot 0 is written and the second contact is dropped. Slots from k upward keep whatever the
// manifold held before, their contact_exists included.
void store_closed_form(const ClosedFormResult& result, size_t k, Convex4ContactManifoldWide& manifold) {
    for (size_t s = 0; s < k && s < 4; ++s) {
        // The fixed bound of 2 holds whatever result.slots says, so a closed-form result never
        // supplies more than two contacts per lane. A count of zero sends every slot to the other
        // branch.
        if (static_cast<int>(s) < result.slots && s < 2) {
            manifold.offset_a[s] = result.offset[s];
            manifold.depth[s] = result.depth[s];
            manifold.feature_id[s] = result.feature[s];
            // The mask is per lane: a slot can hold a contact for some pairs and none for others,
            // so a copied slot is not necessarily a contact in all four lanes.
            manifold.contact_exists[s] = result.exists[s];
        } else {
            // Only the mask is reset. Offset, depth and feature id keep their earlier values here,
            // so a reader has to check contact_exists before using them.
            manifold.contact_exists[s] = korvane_math::mask_splat(false);
        }
    }
    // One normal per lane serves all slots, and it is stored even when no slot holds a contact.
    manifold.normal = result.normal;
}

// Joins the run-time batch to the compile-time facts of its kind. The record type depends on Index
// too, so records of one kind cannot be passed to another kind's instance by mistake.
template <size_t Index>
void execute_kind(std::span<const BatchRecord<Index>> records, BatchesReductionContext& reduction,
                  CollisionCallBack& callback, const ShapeContainer* shapes) {
    using Kind = BatchKind<Index>;
    // K and kClear go in as template arguments, so execute_batch is compiled separately for each
    // combination of them, while the test is passed as an ordinary argument. The shapes pointer is
    // handed on as it came, with no null check at this point.
    execute_batch<Kind::K, Kind::kClear>(records, reduction, callback, shapes, &Kind::test);
}

// One instance per batch kind.
template void execute_kind<0>(std::span<const BatchRecord<0>>, BatchesReductionContext&, CollisionCallBack&,
                              const ShapeContainer*);
// The template's body stands in this source file, so other source files can link only to the
// indices instantiated here. Each line also compiles the body for its index, so a BatchKind whose
// K, kClear or test does not fit execute_batch fails to build here even if nobody calls it.
template void execute_kind<1>(std::span<const BatchRecord<1>>, BatchesReductionContext&, CollisionCallBack&,
                              const ShapeContainer*);
template void execute_kind<2>(std::span<const BatchRecord<2>>, BatchesReductionContext&, CollisionCallBack&,
                              const ShapeContainer*);
template void execute_kind<3>(std::span<const BatchRecord<3>>, BatchesReductionContext&, CollisionCallBack&,
                              const ShapeContainer*);
template void execute_kind<4>(std::span<const BatchRecord<4>>, BatchesReductionContext&, CollisionCallBack&,
                              const ShapeContainer*);
template void execute_kind<5>(std::span<const BatchRecord<5>>, BatchesReductionContext&, CollisionCallBack&,
                              const ShapeContainer*);
template void execute_kind<6>(std::span<const BatchRecord<6>>, BatchesReductionContext&, CollisionCallBack&,
                              const ShapeContainer*);
template void execute_kind<7>(std::span<const BatchRecord<7>>, BatchesReductionContext&, CollisionCallBack&,
                              const ShapeContainer*);
template void execute_kind<8>(std::span<const BatchRecord<8>>, BatchesReductionContext&, CollisionCallBack&,
                              const ShapeContainer*);
template void execute_kind<9>(std::span<const BatchRecord<9>>, BatchesReductionContext&, CollisionCallBack&,
                              const ShapeContainer*);
template void execute_kind<10>(std::span<const BatchRecord<10>>, BatchesReductionContext&, CollisionCallBack&,
                               const ShapeContainer*);
template void execute_kind<11>(std::span<const BatchRecord<11>>, BatchesReductionContext&, CollisionCallBack&,
                               const ShapeContainer*);
template void execute_kind<12>(std::span<const BatchRecord<12>>, BatchesReductionContext&, CollisionCallBack&,
                               const ShapeContainer*);
template void execute_kind<13>(std::span<const BatchRecord<13>>, BatchesReductionContext&, CollisionCallBack&,
                               const ShapeContainer*);
template void execute_kind<14>(std::span<const BatchRecord<14>>, BatchesReductionContext&, CollisionCallBack&,
                               const ShapeContainer*);
template void execute_kind<15>(std::span<const BatchRecord<15>>, BatchesReductionContext&, CollisionCallBack&,
                               const ShapeContainer*);
template void execute_kind<16>(std::span<const BatchRecord<16>>, BatchesReductionContext&, CollisionCallBack&,
                               const ShapeContainer*);
template void execute_kind<17>(std::span<const BatchRecord<17>>, BatchesReductionContext&, CollisionCallBack&,
                               const ShapeContainer*);
template void execute_kind<18>(std::span<const BatchRecord<18>>, BatchesReductionContext&, CollisionCallBack&,
                               const ShapeContainer*);
template void execute_kind<19>(std::span<const BatchRecord<19>>, BatchesReductionContext&, CollisionCallBack&,
                               const ShapeContainer*);
template void execute_kind<20>(std::span<const BatchRecord<20>>, BatchesReductionContext&, CollisionCallBack&,
                               const ShapeContainer*);
template void execute_kind<21>(std::span<const BatchRecord<21>>, BatchesReductionContext&, CollisionCallBack&,
                               const ShapeContainer*);
template void execute_kind<22>(std::span<const BatchRecord<22>>, BatchesReductionContext&, CollisionCallBack&,
                               const ShapeContainer*);
template void execute_kind<23>(std::span<const BatchRecord<23>>, BatchesReductionContext&, CollisionCallBack&,
                               const ShapeContainer*);
template void execute_kind<24>(std::span<const BatchRecord<24>>, BatchesReductionContext&, CollisionCallBack&,
                               const ShapeContainer*);
template void execute_kind<25>(std::span<const BatchRecord<25>>, BatchesReductionContext&, CollisionCallBack&,
                               const ShapeContainer*);
template void execute_kind<26>(std::span<const BatchRecord<26>>, BatchesReductionContext&, CollisionCallBack&,
                               const ShapeContainer*);
template void execute_kind<27>(std::span<const BatchRecord<27>>, BatchesReductionContext&, CollisionCallBack&,
                               const ShapeContainer*);
template void execute_kind<28>(std::span<const BatchRecord<28>>, BatchesReductionContext&, CollisionCallBack&,
                               const ShapeContainer*);
template void execute_kind<29>(std::span<const BatchRecord<29>>, BatchesReductionContext&, CollisionCallBack&,
                               const ShapeContainer*);
template void execute_kind<30>(std::span<const BatchRecord<30>>, BatchesReductionContext&, CollisionCallBack&,
                               const ShapeContainer*);
template void execute_kind<31>(std::span<const BatchRecord<31>>, BatchesReductionContext&, CollisionCallBack&,
                               const ShapeContainer*);
template void execute_kind<32>(std::span<const BatchRecord<32>>, BatchesReductionContext&, CollisionCallBack&,
                               const ShapeContainer*);
template void execute_kind<33>(std::span<const BatchRecord<33>>, BatchesReductionContext&, CollisionCallBack&,
                               const ShapeContainer*);
template void execute_kind<34>(std::span<const BatchRecord<34>>, BatchesReductionContext&, CollisionCallBack&,
                               const ShapeContainer*);
template void execute_kind<35>(std::span<const BatchRecord<35>>, BatchesReductionContext&, CollisionCallBack&,
                               const ShapeContainer*);
template void execute_kind<36>(std::span<const BatchRecord<36>>, BatchesReductionContext&, CollisionCallBack&,
                               const ShapeContainer*);
template void execute_kind<37>(std::span<const BatchRecord<37>>, BatchesReductionContext&, CollisionCallBack&,
                               const ShapeContainer*);
// The indices run from 0 to 38 without a gap. A kind with index 39 would need its own line here,
// or calls to it from other source files would fail at link time.
template void execute_kind<38>(std::span<const BatchRecord<38>>, BatchesReductionContext&, CollisionCallBack&,
                               const ShapeContainer*);

}  // namespace phys_collision
