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
