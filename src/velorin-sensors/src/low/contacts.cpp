/*
 * Joins each contact with the force solved for it and offers sorted lookups from a collider or a
 * collider pair to contact indices. ContactReader borrows the model and the contact set, so both
 * must outlive it. ContactIndex holds one flat list of (key, contact index) entries, which a build
 * call fills and sorts before find can search it.
 */
#include "velorin_sensors/low/contacts.hpp"

#include <algorithm>

#include "velorin_collision/contact.hpp"
#include "velorin_core/model/options.hpp"
#include "velorin_core/model/scene.hpp"

namespace velorin_sensors::low::contacts {

ContactReader::ContactReader(const velorin_core::model::Model& model, const velorin_core::data::InstanceState& data)
    : model_(&model),
      set_(data.try_get<velorin_collision::ContactSet>()),
      timestep_(model.get<velorin_core::model::Options>().timestep) {}

size_t ContactReader::size() const { return set_ == nullptr ? 0 : set_->contacts.size(); }

ContactView ContactReader::operator[](size_t i) const {
    // Needs a contact set and an index below size(); size() is 0 when there is no set.
    const velorin_collision::Contact& c = set_->contacts.at(i);
    ContactView view;
    view.collider_a = c.collider_a;
    view.collider_b = c.collider_b;
    view.position = c.position;
    view.normal = c.normal;
    view.distance = c.distance;
    // Forces and torques come from the contact-force stage, per active contact.
    const uint64_t active = i < set_->contact_to_active.size() ? set_->contact_to_active[i] : velorin_collision::kNoRow;
    // A contact with force has a normal row: its first axis's.
    const auto has_normal_row = [&] {
        const uint32_t first_axis = set_->active[active].first_axis;
        return first_axis < set_->axis_rows.size() && set_->axis_rows[first_axis] != velorin_collision::kNoRow;
    };
    // The order of the tests matters: has_normal_row indexes the active list and may run only once
    // the index has passed the bounds checks before it.
    view.has_force = active != velorin_collision::kNoRow && active < set_->force.size() &&
                     active < set_->active.size() && has_normal_row();
    if (view.has_force) {
        view.force = set_->force[active];
        // Read under the bound checked for force, so both arrays must have the same length.
        view.torque = set_->torque[active];
    }
    return view;
}

std::optional<uint64_t> ContactReader::owner_link(uint64_t collider) const {
    const auto& owner = model_->get<velorin_core::model::LowPhyScene>().colliders.at(collider).owner;
    if (!owner.is_link()) return std::nullopt;
    return owner.index;
}

// The smaller index goes into the high half, so (7, 3) and (3, 7) both give 3 * 2^32 + 7. Keys are
// unique only while collider indices stay below 2^32.
uint64_t ContactIndex::pair_key(uint64_t a, uint64_t b) { return (std::min(a, b) << 32) | std::max(a, b); }

namespace {
// By (key, contact): the order a stable sort by key gives, without the
// buffer a stable sort allocates.
void sort_entries(std::vector<std::pair<uint64_t, uint32_t>>& entries) { std::sort(entries.begin(), entries.end()); }
}  // namespace

void ContactIndex::build_by_pair(const ContactReader& contacts) {
    entries.clear();
    for (size_t i = 0; i < contacts.size(); ++i) {
        const ContactView c = contacts[i];
        entries.emplace_back(pair_key(c.collider_a, c.collider_b), static_cast<uint32_t>(i));
    }
    sort_entries(entries);
}

void ContactIndex::build_by_collider(const ContactReader& contacts) {
    entries.clear();
    for (size_t i = 0; i < contacts.size(); ++i) {
        const ContactView c = contacts[i];
        entries.emplace_back(c.collider_a, static_cast<uint32_t>(i));
        // A contact of a collider with itself is entered once, so find does not return it twice.
        if (c.collider_b != c.collider_a) entries.emplace_back(c.collider_b, static_cast<uint32_t>(i));
    }
    sort_entries(entries);
}

// Returns the run of entries with this key, empty if there is none. With keys 2, 5, 5, 9 a search
// for 5 yields the middle two. The key must be of the kind last built, and the span is invalid
// after the next build.
std::span<const std::pair<uint64_t, uint32_t>> ContactIndex::find(uint64_t key) const {
    const auto lo = std::lower_bound(entries.begin(), entries.end(), key,
                                     [](const auto& entry, uint64_t k) { return entry.first < k; });
    auto hi = lo;
    while (hi != entries.end() && hi->first == key) ++hi;
    return {lo, hi};
}

}  // namespace velorin_sensors::low::contacts
