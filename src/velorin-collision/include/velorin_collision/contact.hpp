#pragma once
// The contacts of one world after the collision stage: one record per
// contact point, the normal pointing from collider a toward collider b and
// the distance negative while the two overlap (the margin already taken off).
// The active contacts, the ones the solver sees, carry their force model and
// friction axes; axis 0 is the normal, then the sliding directions, the
// torsional axis and the rolling directions. The rows, the warm-start keys,
// the force readers and `axis_of` share that numbering.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "korvane_math/vec.hpp"
#include "velorin_core/data/any_data.hpp"
#include "velorin_core/model/force_desc.hpp"

namespace velorin_collision {

using korvane_math::Vec3;

inline constexpr uint64_t kNoRow = ~uint64_t{0};
// The normal, up to five sliding and rolling directions each, and the torsional axis.
inline constexpr uint32_t kMaxContactAxes = 12;
inline constexpr std::string_view kAxisOutOfRange = "local_constraint_index {} out of range for active contact {}";

struct Contact {
    std::optional<uint64_t> explicit_pair;  // the contact pair of the model that set its parameters
    uint32_t collider_a = 0;
    uint32_t collider_b = 0;
    Vec3 position = Vec3::zero();  // world point; moved half the gap along the normal when active with a gap
    Vec3 normal = Vec3::unit(2);   // unit, from a toward b
    float distance = 0.0f;         // negative: overlapping (beyond the margin); shifted by the gap when active
    uint32_t feature_id = 0;       // names the point from step to step within its pair
};

struct AxisRange {
    uint32_t start = 0;
    uint32_t count = 0;
};

struct SlidingAxis {
    Vec3 direction;
    float mu = 0.0f;
};

struct SpinAxis {  // torsional and rolling
    Vec3 axis;
    float mu = 0.0f;
};

// A contact of a pyramid with edges (ContactModel::pyramid_edges) takes no normal row and no
// friction rows: per friction axis u with coefficient mu (in axis_of's order) two edge rows,
// n + mu u and n - mu u, each pushing with an impulse of at least zero. Its row axes are
// numbered 0 (the normal, without a row), then 2k + 1 and 2k + 2 for the edges of friction axis k.
struct ActiveContact {
    uint64_t contact_index = 0;
    velorin_core::model::ForceDesc force;
    AxisRange sliding;
    std::optional<uint32_t> torsional;
    AxisRange rolling;
    // Its axes' entries in the set's axis_rows and axis_impulses start here.
    uint32_t first_axis = 0;
    // The velocity of b's body against a's along the normal, positive while they part: b's
    // at the point on its side (position + distance · normal), a's at the position.
    float normal_velocity = 0.0f;
    bool edges = false;

    uint32_t axis_count() const { return 1 + sliding.count + (torsional ? 1u : 0u) + rolling.count; }
    // The axes that take rows: at most kMaxContactAxes, or two edges per friction axis.
    uint32_t row_axes() const { return edges ? 2 * axis_count() - 1 : std::min(axis_count(), kMaxContactAxes); }
    // Axes from 1 + sliding.count on are angular (torsional, rolling).
    bool is_angular(uint32_t axis) const { return axis > sliding.count; }
};

// Per collider, the chain of its contacts in the order they were added.
struct ColliderToContactMap {
    struct Entry {
        uint64_t contact = 0;
        uint64_t next = kNoRow;
    };
    struct Chain {
        uint64_t first = kNoRow;
        uint64_t last = kNoRow;
    };
    std::vector<Entry> entries;
    std::vector<Chain> index;  // per collider; first = kNoRow: no contact

    void clear(size_t colliders);
    void add(uint64_t collider, uint64_t contact);
    // add(collider_a, k) then add(collider_b, k) for every contact k in order.
    void add_contacts(std::span<const Contact> contacts);
    // The contacts of a collider, in the order added.
    template <class F>
    void for_each(uint64_t collider, F&& f) const {
        if (collider >= index.size()) return;
        for (uint64_t k = index[collider].first; k != kNoRow; k = entries[k].next) f(entries[k].contact);
    }

private:
    // Puts entry `entry` at the end of the collider's chain.
    void link(uint64_t collider, uint64_t entry) {
        if (collider >= index.size()) index.resize(collider + 1);
        Chain& chain = index[collider];
        if (chain.first == kNoRow) {
            chain = {entry, entry};
        } else {
            entries[chain.last].next = entry;
            chain.last = entry;
        }
    }
};

// Names one row of a contact from step to step: the collider pair, the
// contact's feature and the axis number.
struct FeatureKey {
    uint32_t collider_a = 0;
    uint32_t collider_b = 0;
    uint32_t feature = 0;
    uint32_t axis = 0;
    auto operator<=>(const FeatureKey&) const = default;
};

struct FeatureLambda {
    FeatureKey key;
    float lambda = 0.0f;
    uint32_t row = 0;  // the entry's place in the store's row order
};

class ContactSet final : public velorin_core::data::DataImpl<ContactSet> {
public:
    static constexpr std::string_view kTypePath = "velorin_collision::ContactSet";
    std::vector<Contact> contacts;
    std::vector<ActiveContact> active;        // in contact order
    std::vector<uint64_t> contact_to_active;  // per contact; kNoRow when not active
    std::vector<SlidingAxis> sliding;
    std::vector<SpinAxis> torsional;
    std::vector<SpinAxis> rolling;
    // Per axis of the active contacts, a contact's row_axes() of them from its first_axis on:
    // the row the step's contact rows gave it in the unilateral buffer (kNoRow: none) and its
    // solved impulse. Apart from the records, so that a step writes lines only for the axes a
    // contact has.
    std::vector<uint64_t> axis_rows;
    std::vector<float> axis_impulses;
    // After the force stage, per active contact: the force on collider b's
    // body and the torque of its torsional and rolling rows, world axes.
    std::vector<Vec3> force;
    std::vector<Vec3> torque;
    // The last solve's impulses by feature, sorted by key: the next step's warm start.
    std::vector<FeatureLambda> feature_lambdas;

    // The last solve's impulse of a row, or 0 for a row that is new.
    float warm_start(const FeatureKey& key) const;
    // Whether the last solve had a row of a contact of this collider pair.
    bool held_last_step(uint32_t collider_a, uint32_t collider_b) const;
    // The same answer for keys asked in stored order (a step's rows in the
    // last step's order): the entry at cursor is tried before a search, and
    // cursor moves past the entry found, or to where the key would be.
    float warm_start(const FeatureKey& key, size_t& cursor) const;
    // Where a step's rows have got to in the last store's row order and in its sorted order.
    struct WarmCursor {
        size_t in_row_order = 0;
        size_t sorted = 0;
    };
    // The same answer for keys asked in the order of the last step's rows: while the store's
    // keys are distinct, the next entry in row order that holds the key is the answer, with no
    // search. Otherwise the sorted search answers, and the row cursor moves past what it found.
    float warm_start(const FeatureKey& key, WarmCursor& cursor) const {
        if (distinct_keys_ && cursor.in_row_order < sorted_of_row_.size()) {
            const size_t sorted = sorted_of_row_[cursor.in_row_order];
            // Checked against the list too: it is a public field, which an owner may edit.
            if (sorted < feature_lambdas.size() && feature_lambdas[sorted].key == key) {
                ++cursor.in_row_order;
                cursor.sorted = sorted + 1;
                return feature_lambdas[sorted].lambda;
            }
        }
        return warm_start_searched(key, cursor);
    }
    // Replaces feature_lambdas by the impulses of the active contacts' rows.
    void store_feature_lambdas();
    // Asks the caches, as a step starts, for the lines the step will read and write here, as
    // many as the last step used: the warm-start store (read by the contact rows) and the
    // contacts, active contacts, their axes and forces and the store's scratch (written
    // again). A world of a large
    // batch comes from memory, and the narrow phase covers the wait.
    void prefetch_step_lines() const;
    void load_buffers() const;

    // An active contact's rows and impulses, one per axis of row_axes().
    std::span<uint64_t> rows_of(const ActiveContact& a) { return {axis_rows.data() + a.first_axis, a.row_axes()}; }
    std::span<const uint64_t> rows_of(const ActiveContact& a) const {
        return {axis_rows.data() + a.first_axis, a.row_axes()};
    }
    std::span<float> impulses_of(const ActiveContact& a) { return {axis_impulses.data() + a.first_axis, a.row_axes()}; }
    std::span<const float> impulses_of(const ActiveContact& a) const {
        return {axis_impulses.data() + a.first_axis, a.row_axes()};
    }

    // The direction of an axis of an active contact; fatal beyond its axes.
    Vec3 axis_of(const ActiveContact& contact, uint32_t axis) const;
    // f(axis, direction, angular, mu) for every axis of an active contact in axis_of's numbering
    // (the normal, the sliding axes, the torsional one, the rolling ones), straight from its
    // ranges; the normal's mu is 0.
    template <class F>
    void for_each_axis(const ActiveContact& active, F&& f) const {
        uint32_t axis = 0;
        f(axis++, contacts[active.contact_index].normal, false, 0.0f);
        for (uint32_t i = 0; i < active.sliding.count; ++i) {
            const SlidingAxis& s = sliding[active.sliding.start + i];
            f(axis++, s.direction, false, s.mu);
        }
        if (active.torsional) {
            const SpinAxis& t = torsional[*active.torsional];
            f(axis++, t.axis, true, t.mu);
        }
        for (uint32_t i = 0; i < active.rolling.count; ++i) {
            const SpinAxis& r = rolling[active.rolling.start + i];
            f(axis++, r.axis, true, r.mu);
        }
    }

private:
    float warm_start_searched(const FeatureKey& key, WarmCursor& cursor) const;

    // Per row of the last store, in row order, its entry's place in feature_lambdas; and
    // whether the store's keys are distinct.
    std::vector<uint32_t> sorted_of_row_;
    bool distinct_keys_ = false;
    // The store's scratch: per contact with rows, its collider pair (a in the high half),
    // feature, first row in row order and place in `active`.
    struct ContactOrder {
        uint64_t pair;
        uint32_t feature;
        uint32_t first_row;
        uint32_t active;
    };
    std::vector<ContactOrder> store_order_;
    uint32_t insertion_retry_in_ = 0;  // stores left before the insertion sort is tried again

    // read(lists...) over the lists a step reads (the warm-start store), written(lists...) over
    // those it writes again.
    template <class Read, class Written>
    void with_step_lists(Read&& read, Written&& written) const {
        read(feature_lambdas, sorted_of_row_);
        written(contacts, active, axis_rows, axis_impulses, contact_to_active, sliding, force, torque, store_order_);
    }
};

// Copies of a step's results that the model's report switches ask for;
// a part is absent while its switch is off (or contacts are disabled).
class ContactReport final : public velorin_core::data::DataImpl<ContactReport> {
public:
    static constexpr std::string_view kTypePath = "velorin_collision::ContactReport";
    struct Forces {
        std::vector<Vec3> force;
        std::vector<Vec3> torque;
    };
    std::optional<Forces> forces;
    std::optional<ColliderToContactMap> contacting_geoms;
    // The last step's forces with the contacts they act at, taken before
    // forward kinematics replaces the world's contacts (it solves no forces);
    // empty while the world's contacts are the step's own. The next step's
    // report drops them.
    struct SteppedForce {
        Contact contact;
        Vec3 force;
        Vec3 torque;
    };
    std::vector<SteppedForce> stepped_forces;
};

}  // namespace velorin_collision
