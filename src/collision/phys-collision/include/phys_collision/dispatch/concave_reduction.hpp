#pragma once
// Contacts of concave parents: every tested pair has an entry; a pair split
// into child pairs (one per height-field triangle) collects its children's
// contacts in a reduction slot and, when the last child has reported, is
// reduced to at most four contacts and reported once under the parent's
// pair number.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "korvane_math/vec.hpp"
#include "phys_collision/dispatch/inline_vec.hpp"
#include "velor_utils/fatal.hpp"
#include "vslab/slab.hpp"

namespace phys_collision {

using korvane_math::Vec3;

inline constexpr uint64_t kNoReductionSlot = 0x1FFFFFFFFull;
inline constexpr std::string_view kUnknownPairKey = "unknown reduction pair key";

// One pair's own manifold, packed from the first contact.
struct Convex4ContactManifold {
    struct Contact {
        Vec3 offset;  // contact position minus A's position, world axes
        float depth;
        uint32_t feature_id;
    };
    std::array<Contact, 4> contacts{};
    uint64_t count = 0;
    Vec3 offset_b = Vec3::zero();
    Vec3 normal = Vec3::unit(0);
};

struct ConcaveContact {
    Vec3 offset_b = Vec3::zero();
    Vec3 normal = Vec3::unit(0);
    Vec3 offset = Vec3::zero();
    float depth = 0.0f;
    uint32_t feature_id = 0;
};

struct ConcaveManifold {
    static constexpr size_t MAX_CONTACTS = 4;
    std::array<ConcaveContact, MAX_CONTACTS> contacts{};
    uint64_t count = 0;
};

// The concave parent's contacts, in arrival order, reduced to at most four:
// the deepest (biased toward a fixed direction) first, then contacts spread
// away from the earlier picks. Contacts sharing the last pick's normal are
// scored by their spread alone, so that a box on flat ground keeps its corners.
// Depths weigh from -margin up: a contact inside the pair's margin but apart
// from the ground stays a candidate as a touching one does without a margin.
ConcaveManifold reduce_concave_contacts(std::span<const ConcaveContact> contacts, float margin = 0.0f);

class CollisionCallBack {
public:
    virtual ~CollisionCallBack() = default;
    virtual void on_pair_complete(uint64_t pair, const Convex4ContactManifold& manifold) = 0;
    virtual void on_pair_complete(uint64_t pair, const ConcaveManifold& manifold) = 0;
};

class BatchesReductionContext {
public:
    // Room for 1024 pair entries and 1024 reduction slots.
    BatchesReductionContext() {
        entries_.reserve(1024);
        slots_.reserve(1024);
    }
    // Every pair pushed takes one: inline, an append and its key.
    uint64_t create_reduction_pair(uint64_t pair_number) {
        const uint64_t index = entries_.size();
        if (index > UINT32_MAX) velor_utils::fatal(kUnknownPairKey);
        entries_.push_back(PairEntry{pair_number});
        return (static_cast<uint64_t>(epoch_) << 32) | index;
    }
    // Switches an entry to concave mode with a fresh reduction slot; `margin`
    // is the parent pair's contact margin.
    void set_to_concave_reduction(uint64_t key, float margin = 0.0f);
    // Set by the producer of the children after the last one.
    void set_expected_children(uint64_t key, uint64_t count);
    uint64_t pair_number(uint64_t key) const;
    void on_pair_complete(uint64_t key, const Convex4ContactManifold& manifold, CollisionCallBack& callback);
    // Every key from before no longer matches; storage is kept.
    void clear();

private:
    struct PairEntry {
        uint64_t pair_number;
        uint64_t slot = kNoReductionSlot;
        bool concave = false;
    };
    struct ReductionSlot {
        uint64_t expected = 0;
        uint64_t completed = 0;
        uint64_t list = 0;  // its entry in contact_lists_
        float margin = 0.0f;
    };
    // The entry of a key of this epoch, else fatal.
    size_t index_of(uint64_t key) const {
        const size_t index = static_cast<uint32_t>(key);
        if ((key >> 32) != epoch_ || index >= entries_.size()) velor_utils::fatal(kUnknownPairKey);
        return index;
    }
    PairEntry& entry(uint64_t key) { return entries_[index_of(key)]; }
    ReductionSlot& slot(uint64_t key);

    // The pairs' entries since the last clear, by the index in their key; the key's upper
    // half is the clear count (the epoch), so that no key from before a clear matches.
    std::vector<PairEntry> entries_;
    uint32_t epoch_ = 1;
    vslab::Slab<uint64_t, ReductionSlot> slots_;
    // The slots' contacts, outside the slab so that `clear` keeps their spilled
    // storage; the first lists_in_use_ belong to the current slots.
    std::vector<InlineVec<ConcaveContact, 16>> contact_lists_;  // each spills past 16
    size_t lists_in_use_ = 0;
};

}  // namespace phys_collision
