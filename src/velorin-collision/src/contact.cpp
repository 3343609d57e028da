#include "velorin_collision/contact.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "velor_utils/fatal.hpp"
#include "velor_utils/mem/prefetch.hpp"
#include "velorin_collision/low/model.hpp"

namespace velorin_collision {

Vec3 ContactSet::axis_of(const ActiveContact& active, uint32_t axis) const {
    const Vec3* found = nullptr;
    for_each_axis(active, [&](uint32_t k, const Vec3& direction, bool, float) {
        if (k == axis) found = &direction;
    });
    if (found == nullptr) velor_utils::fatal(fmt::format(kAxisOutOfRange, axis, active.contact_index));
    return *found;
}

namespace {

// Moves per entry an insertion sort may take before the list counts as unsorted.
constexpr size_t kInsertionMovesPerEntry = 8;
// Stores that sort outright after an insertion sort ran out of moves.
constexpr uint32_t kStoresBeforeInsertionRetry = 15;

bool below(const FeatureLambda& x, const FeatureLambda& y) { return x.key < y.key; }

bool same_key(const FeatureLambda& x, const FeatureLambda& y) { return x.key == y.key; }

// Sorts a list whose entries sit near their places (a pair's contacts in its
// tester's order, the pairs ascending) by insertion; false once the moves
// pass max_moves, the list then partly sorted (a full sort takes it from there).
template <class T, class Below>
bool sort_nearly_sorted(std::vector<T>& list, Below below, size_t max_moves) {
    size_t moves = 0;
    for (size_t i = 1; i < list.size(); ++i) {
        if (!below(list[i], list[i - 1])) continue;
        const T moved = list[i];
        size_t j = i;
        for (; j > 0 && below(moved, list[j - 1]); --j) {
            if (++moves > max_moves) {
                list[j] = moved;
                return false;
            }
            list[j] = list[j - 1];
        }
        list[j] = moved;
    }
    return true;
}

std::vector<FeatureLambda>::const_iterator first_not_below(const std::vector<FeatureLambda>& lambdas,
                                                           const FeatureKey& key) {
    return std::lower_bound(lambdas.begin(), lambdas.end(), key,
                            [](const FeatureLambda& entry, const FeatureKey& k) { return entry.key < k; });
}

// The first entry not below key, as first_not_below, searched outward from `near`: a key
// asked out of stored order (a pair's features in another order) usually lies a few
// entries away, which doubling steps bracket before the bisection.
size_t first_not_below_near(const std::vector<FeatureLambda>& lambdas, const FeatureKey& key, size_t near) {
    const size_t n = lambdas.size();
    size_t lo = 0;
    size_t hi = n;
    if (near < n && lambdas[near].key < key) {
        // Everything up to near is below key.
        lo = near + 1;
        for (size_t step = 1;; step *= 2) {
            if (step > n - lo) break;
            const size_t probe = lo + step - 1;
            if (!(lambdas[probe].key < key)) {
                hi = probe;
                break;
            }
            lo = probe + 1;
        }
    } else {
        // Entry near (or the end) is not below key.
        hi = std::min(near, n);
        for (size_t step = 1;; step *= 2) {
            if (step > hi) break;
            const size_t probe = hi - step;
            if (lambdas[probe].key < key) {
                lo = probe + 1;
                break;
            }
            hi = probe;
        }
    }
    const auto begin = lambdas.begin();
    return static_cast<size_t>(std::lower_bound(begin + static_cast<std::ptrdiff_t>(lo),
                                                begin + static_cast<std::ptrdiff_t>(hi), key,
                                                [](const FeatureLambda& entry, const FeatureKey& k) {
                                                    return entry.key < k;
                                                }) -
                               begin);
}

}  // namespace

float ContactSet::warm_start(const FeatureKey& key) const {
    const auto at = first_not_below(feature_lambdas, key);
    return at != feature_lambdas.end() && at->key == key ? at->lambda : 0.0f;
}

float ContactSet::warm_start(const FeatureKey& key, size_t& cursor) const {
    // The entry at cursor is the search's answer when it holds the key and the
    // one before it is lower (the first of equal keys).
    const size_t n = feature_lambdas.size();
    if (cursor < n && feature_lambdas[cursor].key == key && (cursor == 0 || feature_lambdas[cursor - 1].key < key)) {
        return feature_lambdas[cursor++].lambda;
    }
    cursor = first_not_below_near(feature_lambdas, key, cursor);
    if (cursor == n || feature_lambdas[cursor].key != key) return 0.0f;
    return feature_lambdas[cursor++].lambda;
}

float ContactSet::warm_start_searched(const FeatureKey& key, WarmCursor& cursor) const {
    const float lambda = warm_start(key, cursor.sorted);
    // Found: the sorted cursor stands just past the entry.
    const size_t past = cursor.sorted;
    if (distinct_keys_ && past > 0 && past <= feature_lambdas.size() && feature_lambdas[past - 1].key == key) {
        cursor.in_row_order = feature_lambdas[past - 1].row + size_t{1};
    }
    return lambda;
}

bool ContactSet::held_last_step(uint32_t collider_a, uint32_t collider_b) const {
    const auto at = first_not_below(feature_lambdas, FeatureKey{collider_a, collider_b, 0, 0});
    return at != feature_lambdas.end() && at->key.collider_a == collider_a && at->key.collider_b == collider_b;
}

void ContactSet::store_feature_lambdas() {
    // The contacts with rows, each with its key less the axis and its first row in fill order.
    store_order_.clear();
    // Read through copies of the arrays' starts: the appends below store where the compiler
    // cannot rule out the vectors' own fields.
    const uint64_t* const axis_row = axis_rows.data();
    const float* const axis_impulse = axis_impulses.data();
    uint32_t rows = 0;
    for (size_t a = 0; a < active.size(); ++a) {
        const ActiveContact& contact = active[a];
        const uint64_t* const contact_rows = axis_row + contact.first_axis;
        uint32_t with_rows = 0;
        for (uint32_t axis = 0; axis < contact.row_axes(); ++axis) with_rows += contact_rows[axis] != kNoRow ? 1u : 0u;
        if (with_rows == 0) continue;
        const Contact& c = contacts[contact.contact_index];
        store_order_.push_back(
            {(uint64_t{c.collider_a} << 32) | c.collider_b, c.feature_id, rows, static_cast<uint32_t>(a)});
        rows += with_rows;
    }
    // A contact's axes ascend, so while no two contacts share a pair and feature the entries'
    // sorted order is the contacts' sorted order, each expanded by its axes: a sort of a third
    // as many entries, none of which holds equal keys (whose order the full sort fixes).
    const auto contact_below = [](const ContactOrder& x, const ContactOrder& y) {
        return x.pair != y.pair ? x.pair < y.pair : x.feature < y.feature;
    };
    // Contacts that come far from their places (robots that touch each other) fail the
    // insertion sort store after store: after a failure the next stores sort outright for a while.
    const bool by_insertion = insertion_retry_in_ == 0;
    if (!by_insertion) --insertion_retry_in_;
    if (!by_insertion ||
        !sort_nearly_sorted(store_order_, contact_below, kInsertionMovesPerEntry * store_order_.size())) {
        if (by_insertion) insertion_retry_in_ = kStoresBeforeInsertionRetry;
        std::sort(store_order_.begin(), store_order_.end(), contact_below);
    }
    const bool distinct_contacts =
        std::adjacent_find(store_order_.begin(), store_order_.end(), [](const ContactOrder& x, const ContactOrder& y) {
            return x.pair == y.pair && x.feature == y.feature;
        }) == store_order_.end();
    // Appends a contact's entries, its rows numbered on from `row`.
    const auto append = [&](const ActiveContact& contact, uint32_t row) {
        const Contact& c = contacts[contact.contact_index];
        const uint64_t* const contact_rows = axis_row + contact.first_axis;
        const float* const impulses = axis_impulse + contact.first_axis;
        const uint32_t count = contact.row_axes();
        for (uint32_t axis = 0; axis < count; ++axis) {
            if (contact_rows[axis] == kNoRow) continue;
            feature_lambdas.push_back({{c.collider_a, c.collider_b, c.feature_id, axis}, impulses[axis], row++});
        }
    };
    feature_lambdas.clear();
    if (distinct_contacts) {
        for (const ContactOrder& order : store_order_) append(active[order.active], order.first_row);
        distinct_keys_ = true;
    } else {
        // Entries in fill order through std::sort, in place (a stable sort would take a buffer
        // each step): the order of equal keys is fixed by the input, the same every run.
        for (const ActiveContact& contact : active) append(contact, static_cast<uint32_t>(feature_lambdas.size()));
        std::sort(feature_lambdas.begin(), feature_lambdas.end(), below);
        distinct_keys_ =
            std::adjacent_find(feature_lambdas.begin(), feature_lambdas.end(), same_key) == feature_lambdas.end();
    }
    sorted_of_row_.resize(feature_lambdas.size());
    for (size_t i = 0; i < feature_lambdas.size(); ++i) sorted_of_row_[feature_lambdas[i].row] = static_cast<uint32_t>(i);
}

void ContactSet::prefetch_step_lines() const {
    using velor_utils::prefetch_lines;
    using velor_utils::PrefetchFor;
    with_step_lists([](const auto&... lists) { (prefetch_lines<PrefetchFor::Read>(lists), ...); },
                    [](const auto&... lists) { (prefetch_lines<PrefetchFor::Write>(lists), ...); });
}

void ContactSet::load_buffers() const {
    const auto load = [](const auto&... lists) { velor_utils::load_lists(lists...); };
    with_step_lists(load, load);
}

void ColliderToContactMap::clear(size_t colliders) {
    entries.clear();
    index.assign(colliders, Chain{});
}

void ColliderToContactMap::add_contacts(std::span<const Contact> contacts) {
    uint64_t k = entries.size();
    entries.resize(k + 2 * contacts.size());
    for (uint64_t c = 0; c < contacts.size(); ++c, k += 2) {
        entries[k] = {c, kNoRow};
        entries[k + 1] = {c, kNoRow};
        link(contacts[c].collider_a, k);
        link(contacts[c].collider_b, k + 1);
    }
}

void ColliderToContactMap::add(uint64_t collider, uint64_t contact) {
    const uint64_t k = entries.size();
    entries.push_back({contact, kNoRow});
    link(collider, k);
}

namespace low::model {

std::vector<std::unique_ptr<velorin_core::data::AnyData>> ContactModel::on_require_data_plugins(
    const velorin_core::model::Model&) const {
    std::vector<std::unique_ptr<velorin_core::data::AnyData>> out;
    out.push_back(std::make_unique<ContactSet>());
    out.push_back(std::make_unique<ContactReport>());
    return out;
}

std::optional<uint64_t> ExplicitContactPairModel::find(uint64_t a, uint64_t b) const {
    const std::pair<uint64_t, uint64_t> key{std::min(a, b), std::max(a, b)};
    const auto at = std::lower_bound(pair_index.begin(), pair_index.end(), key,
                                     [](const auto& entry, const auto& k) { return entry.first < k; });
    if (at == pair_index.end() || at->first != key) return std::nullopt;
    return at->second;
}

}  // namespace low::model

}  // namespace velorin_collision
