#include "velorin_collision/contact.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "velor_utils/fatal.hpp"
#include "velorin_collision/low/model.hpp"

namespace velorin_collision {

Vec3 ContactSet::axis_of(const ActiveContact& active, uint32_t axis) const {
    if (axis == 0) return contacts[active.contact_index].normal;
    uint32_t next = 1;
    if (axis < next + active.sliding.count) return sliding[active.sliding.start + axis - next].direction;
    next += active.sliding.count;
    if (active.torsional) {
        if (axis == next) return torsional[*active.torsional].axis;
        ++next;
    }
    if (axis < next + active.rolling.count) return rolling[active.rolling.start + axis - next].axis;
    velor_utils::fatal(fmt::format(kAxisOutOfRange, axis, active.contact_index));
}

float ContactSet::warm_start(const FeatureKey& key) const {
    const auto at = std::lower_bound(feature_lambdas.begin(), feature_lambdas.end(), key,
                                     [](const FeatureLambda& entry, const FeatureKey& k) { return entry.key < k; });
    return at != feature_lambdas.end() && at->key == key ? at->lambda : 0.0f;
}

void ContactSet::store_feature_lambdas() {
    feature_lambdas.clear();
    for (const ActiveContact& active : this->active) {
        const Contact& c = contacts[active.contact_index];
        for (uint32_t axis = 0; axis < kMaxContactAxes; ++axis) {
            if (active.rows[axis] == kNoRow) continue;
            feature_lambdas.push_back({{c.collider_a, c.collider_b, c.feature_id, axis}, active.impulse[axis]});
        }
    }
    // In place (a stable sort would take a buffer each step); the order is
    // fixed by the input, so equal keys resolve the same way every run.
    std::sort(feature_lambdas.begin(), feature_lambdas.end(),
              [](const FeatureLambda& x, const FeatureLambda& y) { return x.key < y.key; });
}

void ColliderToContactMap::clear(size_t colliders) {
    entries.clear();
    index.assign(colliders, Chain{});
}

void ColliderToContactMap::add(uint64_t collider, uint64_t contact) {
    const uint64_t k = entries.size();
    entries.push_back({contact, kNoRow});
    if (collider >= index.size()) index.resize(collider + 1);
    Chain& chain = index[collider];
    if (chain.first == kNoRow) {
        chain = {k, k};
    } else {
        entries[chain.last].next = k;
        chain.last = k;
    }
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
