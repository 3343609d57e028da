// The warm-start store: a step's impulses by feature key, kept sorted, and the
// next step's lookups, by search or by a cursor that follows the stored order.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "velorin_collision/contact.hpp"

namespace velorin_collision {
namespace {

// A contact of collider pair (a, b) and feature, with `axes` axes, each with a row
// unless its bit in `without_row` is set.
struct StoredContact {
    uint32_t a;
    uint32_t b;
    uint32_t feature;
    uint32_t axes;
    uint32_t without_row = 0;
};

bool has_row(const StoredContact& s, uint32_t axis) { return (s.without_row >> axis & 1u) == 0; }

// The set as the force stage leaves it: each row's impulse is its entry's index,
// so that a lookup shows which of equal keys it found.
ContactSet stored_set(const std::vector<StoredContact>& stored) {
    ContactSet set;
    float impulse = 0.0f;
    for (const StoredContact& s : stored) {
        Contact contact;
        contact.collider_a = s.a;
        contact.collider_b = s.b;
        contact.feature_id = s.feature;
        ActiveContact active{};
        active.contact_index = set.contacts.size();
        // Axes past the normal as sliding directions, so that the contact has `axes` axes.
        active.sliding.count = s.axes > 0 ? s.axes - 1 : 0;
        active.first_axis = static_cast<uint32_t>(set.axis_rows.size());
        for (uint32_t axis = 0; axis < active.row_axes(); ++axis) {
            const bool row = axis < s.axes && has_row(s, axis);
            set.axis_rows.push_back(row ? axis : kNoRow);
            set.axis_impulses.push_back(row ? impulse++ : 0.0f);
        }
        set.contacts.push_back(contact);
        set.active.push_back(active);
    }
    set.store_feature_lambdas();
    return set;
}

// The entries in the order the contacts list them, sorted the way the store always sorted them.
std::vector<FeatureLambda> sorted_reference(const std::vector<StoredContact>& stored) {
    std::vector<FeatureLambda> out;
    float impulse = 0.0f;
    for (const StoredContact& s : stored) {
        for (uint32_t axis = 0; axis < s.axes; ++axis) {
            if (has_row(s, axis)) out.push_back({{s.a, s.b, s.feature, axis}, impulse++});
        }
    }
    std::sort(out.begin(), out.end(), [](const FeatureLambda& x, const FeatureLambda& y) { return x.key < y.key; });
    return out;
}

// 64 pairs of four corners each, the corners in the tester's order (not ascending).
std::vector<StoredContact> boxes_on_a_plane() {
    std::vector<StoredContact> out;
    for (uint32_t box = 1; box <= 64; ++box) {
        for (const uint32_t corner : {1u, 5u, 3u, 7u}) out.push_back({0, box, corner, 3});
    }
    return out;
}

std::vector<StoredContact> descending(uint32_t pairs) {
    std::vector<StoredContact> out;
    for (uint32_t k = pairs; k > 0; --k) out.push_back({0, k, 0, 3});
    return out;
}

struct StoreCase {
    const char* name;
    std::vector<StoredContact> stored;
};

std::vector<StoreCase> store_cases() {
    std::vector<StoredContact> duplicates = boxes_on_a_plane();
    duplicates.insert(duplicates.begin() + 17, {0, 5, 3, 2});  // a corner of box 5 twice
    duplicates.push_back({0, 1, 1, 3});
    return {
        {"none", {}},
        {"ascending", {{0, 1, 0, 3}, {0, 1, 2, 1}, {0, 2, 0, 6}, {1, 2, 4, 3}}},
        {"corners in the tester's order", boxes_on_a_plane()},
        {"descending pairs (past the insertion sort's moves)", descending(200)},
        {"equal keys", duplicates},
        // Contacts with no rows, axes without one, and one pair and feature twice over other axes.
        {"axes without rows",
         {{0, 3, 1, 3, 0b010}, {0, 1, 2, 3, 0b111}, {0, 2, 1, 3, 0b110}, {0, 1, 0, 2}, {0, 2, 1, 3, 0b001}}},
    };
}

TEST(FeatureLambdas, StoreSortsLikeTheFullSortWhateverTheOrder) {
    for (const StoreCase& c : store_cases()) {
        const ContactSet set = stored_set(c.stored);
        const std::vector<FeatureLambda> expected = sorted_reference(c.stored);
        ASSERT_EQ(set.feature_lambdas.size(), expected.size()) << c.name;
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(set.feature_lambdas[i].key, expected[i].key) << c.name << " entry " << i;
            EXPECT_EQ(set.feature_lambdas[i].lambda, expected[i].lambda) << c.name << " entry " << i;
        }
    }
}

// The cursors' answers (the sorted one, and the one that follows the rows' order)
// equal the search's for every order of asking, keys missing from the store and
// equal keys included.
TEST(FeatureLambdas, CursorLookupAnswersAsTheSearch) {
    for (const StoreCase& c : store_cases()) {
        const ContactSet set = stored_set(c.stored);
        std::vector<FeatureKey> in_order;
        for (const StoredContact& s : c.stored) {
            for (uint32_t axis = 0; axis < s.axes + 1; ++axis) in_order.push_back({s.a, s.b, s.feature, axis});
        }
        in_order.push_back({9, 9, 9, 0});
        in_order.insert(in_order.begin(), {0, 0, 0, 0});
        std::vector<FeatureKey> reversed(in_order.rbegin(), in_order.rend());
        std::vector<FeatureKey> sorted = in_order;
        std::sort(sorted.begin(), sorted.end());
        std::vector<FeatureKey> strided;
        for (size_t i = 0; i < in_order.size(); i += 7) strided.push_back(in_order[i]);
        for (size_t i = 3; i < in_order.size(); i += 5) strided.push_back(in_order[i]);
        for (const std::vector<FeatureKey>* asked : {&in_order, &reversed, &sorted, &strided}) {
            size_t cursor = 0;
            ContactSet::WarmCursor in_rows;
            for (const FeatureKey& key : *asked) {
                const float searched = set.warm_start(key);
                EXPECT_EQ(set.warm_start(key, cursor), searched)
                    << c.name << " key " << key.collider_a << " " << key.collider_b << " " << key.feature << " "
                    << key.axis;
                EXPECT_EQ(set.warm_start(key, in_rows), searched)
                    << c.name << " in row order, key " << key.collider_a << " " << key.collider_b << " "
                    << key.feature << " " << key.axis;
            }
        }
        size_t beyond = set.feature_lambdas.size() + 5;
        EXPECT_EQ(set.warm_start({0, 1, 1, 0}, beyond), set.warm_start(FeatureKey{0, 1, 1, 0})) << c.name;
    }
}

}  // namespace
}  // namespace velorin_collision
