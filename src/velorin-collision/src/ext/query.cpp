/*
 * Answers contact questions in terms of apparent geometries and links, from contacts stored in the
 * instance state under collider indices. ContactQuery looks the apparent model and contact set up
 * once, at construction. is_colliding scans that set at first and may later build a hash table,
 * which it keeps for the life of the query; collect_contacting_geoms instead follows the
 * per-collider lists of the contact report. fill_link_net_contact_wrenches stands apart from the
 * class and sums contact forces into one row of six floats per requested link.
 */
#include "velorin_collision/ext/query.hpp"

#include <algorithm>
#include <bit>

#include <fmt/format.h>

#include "velorin_collision/contact.hpp"
#include "velorin_collision/low/model.hpp"
#include "velorin_core/anyset/any_set.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_hl/model/apparent.hpp"

namespace velorin_collision::ext {

namespace {

using korvane_math::Vec3;
using velorin_hl::model::apparent::ApparentModel;

// The largest index value fails every range check against a geometry count, so a missing geometry
// and a bad index take the same path.
constexpr uint64_t kNoGeometry = ~uint64_t{0};
// No contact pairs a geometry with itself, so this pair marks an empty slot.
constexpr std::array<uint64_t, 2> kEmptyPair{kNoGeometry, kNoGeometry};
// Up to this many contacts a world's list is scanned for a pair.
constexpr size_t kScannedContacts = 16;

const ContactSet* contact_set(const velorin_core::data::InstanceState& data) { return data.try_get<ContactSet>(); }

uint64_t geometry_of(const ApparentModel& apparent, uint64_t collider) {
    return collider < apparent.collider_geometries.size() ? apparent.collider_geometries[collider] : kNoGeometry;
}

// The apparent link a collider moves with, or none.
std::optional<uint64_t> link_of(const ApparentModel& apparent, uint64_t collider) {
    const uint64_t g = geometry_of(apparent, collider);
    // One test covers both kNoGeometry and an index past the end of the list.
    if (g >= apparent.geometries.size()) return std::nullopt;
    return apparent.geometries[g].link;
}

// The world centre of mass of an apparent link: its local one carried through
// the link's map offset into its low frame, then posed by that frame.
Vec3 world_com(const velorin_core::model::Model& model, const velorin_core::data::InstanceState& data,
               const ApparentModel& apparent, uint64_t link) {
    const auto& transforms = data.get<velorin_core::data::GlobalTransforms>().transforms;
    const auto* inertias = model.try_get<velorin_hl::model::apparent::ApparentLinkInertias>();
    Vec3 local = Vec3::zero();
    // A link without an inertia entry or without positive mass keeps the zero vector, so its own
    // origin serves as the centre.
    if (inertias != nullptr && link < inertias->values.size() && inertias->values[link].mass > 0.0f) {
        local = inertias->values[link].center_of_mass();
    }
    const auto& map = apparent.link_low_maps[link];
    if (const auto* slot = std::get_if<velorin_hl::model::apparent::LowMocapSlot>(&map.target)) {
        const size_t links = model.get<velorin_core::model::LowPhyScene>().links.size();
        // Mocap frames follow those of the low links: with 5 links, slot 2 reads transform 7. This
        // branch applies no map offset to the point.
        return transforms.at(links + slot->index).transform_point(local);
    }
    const auto& span = std::get<velorin_hl::model::apparent::LowLinkSpan>(map.target);
    // The last low link of the span carries the apparent link: start 4 and count 3 give frame 6.
    // An empty span uses start itself, since start - 1 would name another frame or wrap around at
    // 0.
    const uint64_t frame = span.count > 0 ? span.start + span.count - 1 : span.start;
    return transforms.at(frame).transform_point(map.transform_point_to_low(local));
}

}  // namespace

// contacts_ points into data, so data must outlive the query and keep its ContactSet in place.
// Either pointer may be null, which the methods test for.
ContactQuery::ContactQuery(const velorin_core::model::Model& model, const velorin_core::data::InstanceState& data)
    : model_(model), data_(data), apparent_(model.try_get<ApparentModel>()), contacts_(contact_set(data)) {}

velor_utils::Result<bool, std::string> ContactQuery::is_colliding(uint64_t a, uint64_t b) const {
    const ApparentModel* apparent = apparent_;
    const ContactSet* set = contacts_;
    if (apparent == nullptr || set == nullptr) return false;
    const uint64_t count = apparent->geometries.size();
    for (const uint64_t g : {a, b}) {
        // Both indices are checked before the equality test, so asking about (9, 9) among 5
        // geometries is an error, not false.
        if (g >= count) return velor_utils::error(fmt::format(kGeometryOutOfRange, g, count));
    }
    if (a == b) return false;
    if (!touching_) {
        // A short list, or the only question asked, is read faster than a table is built and probed;
        // a second question on a longer list indexes it.
        if (set->contacts.size() <= kScannedContacts || !asked_) {
            // Set before the scan, so the next question on a list of more than 16 contacts goes on
            // to build the table.
            asked_ = true;
            for (const Contact& c : set->contacts) {
                const uint64_t ga = geometry_of(*apparent, c.collider_a), gb = geometry_of(*apparent, c.collider_b);
                if ((ga == a && gb == b) || (ga == b && gb == a)) return true;
            }
            return false;
        }
        // The contact count is an upper bound on the distinct pairs, which is what keeps the table
        // at most half full.
        TouchingGeometries& touching = touching_.emplace(set->contacts.size());
        for (const Contact& c : set->contacts) {
            const uint64_t ga = geometry_of(*apparent, c.collider_a), gb = geometry_of(*apparent, c.collider_b);
            // Sorting the pair lets contacts (7, 3) and (3, 7) share one entry, and the lookup
            // below sorts the same way. Colliders without a geometry are left out, so the empty
            // marker is never inserted as a pair.
            if (ga != kNoGeometry && gb != kNoGeometry && ga != gb) touching.insert(std::min(ga, gb), std::max(ga, gb));
        }
    }
    return touching_->contains(std::min(a, b), std::max(a, b));
}

// The size is a power of two, so that masking can replace a modulo: 20 pairs ask for 40 slots and
// get 64, with mask 63, while 3 pairs get the minimum of 16. The vector comes from a pool, so
// assign resets every slot whatever it held before.
ContactQuery::TouchingGeometries::TouchingGeometries(size_t pairs)
    : slots_(velor_utils::mem::mem_pool().take<std::vector<std::array<uint64_t, 2>>>()),
      mask_(std::bit_ceil(std::max<size_t>(16, 2 * pairs)) - 1) {
    slots_->assign(mask_ + 1, kEmptyPair);
}

// The two multipliers differ, so the order of a and b matters and callers must pass the smaller
// index first. The product is formed before the shift by 32, and the mask then cuts the result to
// a slot.
size_t ContactQuery::TouchingGeometries::home(uint64_t a, uint64_t b) const {
    // Multiplicative (Fibonacci) hashing of both indices: the high bits of the product.
    const uint64_t x = (a * 0x9E3779B97F4A7C15ull) ^ (b * 0xC2B2AE3D27D4EB4Full);
    return static_cast<size_t>((x ^ (x >> 29)) * 0x9E3779B97F4A7C15ull >> 32) & mask_;
}

void ContactQuery::TouchingGeometries::insert(uint64_t a, uint64_t b) {
    // Linear probing; the table is never more than half full.
    for (size_t i = home(a, b);; i = (i + 1) & mask_) {
        std::array<uint64_t, 2>& slot = (*slots_)[i];
        if (slot == kEmptyPair) {
            slot = {a, b};
            return;
        }
        // Several contact points between the same two geometries end here and use a single slot.
        if (slot[0] == a && slot[1] == b) return;
    }
}

// Stopping at the first empty slot is correct because entries are never removed, and the search
// ends because at least half the slots stay empty.
bool ContactQuery::TouchingGeometries::contains(uint64_t a, uint64_t b) const {
    for (size_t i = home(a, b);; i = (i + 1) & mask_) {
        const std::array<uint64_t, 2>& slot = (*slots_)[i];
        if (slot == kEmptyPair) return false;
        if (slot[0] == a && slot[1] == b) return true;
    }
}

uint64_t ContactQuery::num_contacts() const { return contacts_ != nullptr ? contacts_->contacts.size() : 0; }

// Clears out first, so an error also leaves it empty. A missing report is an error, but a missing
// apparent model or contact set gives an empty success.
velor_utils::Result<void, std::string> ContactQuery::collect_contacting_geoms(uint64_t geometry,
                                                                              std::vector<uint64_t>& out) const {
    out.clear();
    const auto* report = data_.try_get<ContactReport>();
    if (report == nullptr) {
        return velor_utils::error(
            fmt::format(fmt::runtime(velorin_core::anyset::kTypeNotFound), ContactReport::kTypePath));
    }
    const ApparentModel* apparent = apparent_;
    const ContactSet* set = contacts_;
    if (apparent == nullptr || set == nullptr) return {};
    const uint64_t count = apparent->geometries.size();
    if (geometry >= count) return velor_utils::error(fmt::format(kGeometryOutOfRange, geometry, count));
    // Answers need the report switch on and a step that ran with it (only such
    // a step keeps the per-collider lists).
    const auto* switches = model_.try_get<low::model::ContactModel>();
    if (switches == nullptr || !switches->contacting_geoms || !report->contacting_geoms) return {};
    if (geometry >= apparent->geometry_low_maps.size()) return {};
    const ColliderToContactMap& map = *report->contacting_geoms;
    const auto& range = apparent->geometry_low_maps[geometry];
    for (uint64_t i = range.first_collider; i < range.first_collider + range.collider_count; ++i) {
        map.for_each(i, [&](uint64_t k) {
            if (k >= set->contacts.size()) return;
            const Contact& c = set->contacts[k];
            // The list belongs to collider i, so the partner is the other side: for i = 4 and a
            // contact (4, 9) it is collider 9.
            const uint64_t other = geometry_of(*apparent, c.collider_a == i ? c.collider_b : c.collider_a);
            if (other != kNoGeometry && other != geometry) out.push_back(other);
        });
    }
    // unique drops only adjacent repeats, hence the sort: 7, 3, 7 becomes 3, 7.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return {};
}

// Each row holds the force, then the torque about the link's world centre of mass. A link listed
// twice gets the full sum in both rows.
velor_utils::Result<void, std::string> fill_link_net_contact_wrenches(const velorin_core::model::Model& model,
                                                                      const velorin_core::data::InstanceState& data,
                                                                      std::span<const uint64_t> links,
                                                                      std::span<float> out) {
    // Dividing the buffer size avoids overflow in 6 * links.size(): 13 floats hold 2 rows. Like
    // the link check below, this runs before any write, so an error leaves out as it was.
    if (out.size() / 6 < links.size()) {
        return velor_utils::error(fmt::format(kWrenchBufferTooShort, out.size(), links.size(), 6 * links.size()));
    }
    const auto* apparent = model.try_get<ApparentModel>();
    // Without an apparent model the count is 0 and any requested link is refused, so the loop
    // below dereferences apparent only when it exists.
    const uint64_t link_count = apparent != nullptr ? apparent->links.size() : 0;
    for (const uint64_t link : links) {
        if (link >= link_count) return velor_utils::error(fmt::format(kLinkOutOfRange, link, link_count));
    }
    std::fill(out.begin(), out.end(), 0.0f);
    const auto* set = contact_set(data);
    if (set == nullptr) return {};
    // After forward kinematics the world's contacts are not those of the step's forces.
    const auto* report = data.try_get<ContactReport>();
    const bool kept = report != nullptr && !report->stepped_forces.empty();
    // Taking the shortest list keeps every index below valid, even when forces have not been
    // filled for all active contacts.
    const size_t forces =
        kept ? report->stepped_forces.size() : std::min({set->active.size(), set->force.size(), set->torque.size()});
    for (size_t r = 0; r < links.size(); ++r) {
        const Vec3 com = world_com(model, data, *apparent, links[r]);
        float* w = &out[6 * r];
        auto add = [w](const Vec3& f, const Vec3& t) {
            for (size_t k = 0; k < 3; ++k) {
                w[k] += f[k];
                w[3 + k] += t[k];
            }
        };
        for (size_t k = 0; k < forces; ++k) {
            const Contact& c = kept ? report->stepped_forces[k].contact : set->contacts[set->active[k].contact_index];
            const Vec3& f = kept ? report->stepped_forces[k].force : set->force[k];
            const Vec3& tau = kept ? report->stepped_forces[k].torque : set->torque[k];
            // The stored force acts on b, at the contact position moved by distance along the
            // normal. With the centre at the origin, a point at (1, 0, 0) and force (0, 0, 10) add
            // a torque of (0, -10, 0). A collider without a link matches no row.
            if (link_of(*apparent, c.collider_b) == links[r]) {
                add(f, tau + korvane_math::cross(c.position + c.distance * c.normal - com, f));
            }
            // Collider a takes the opposite force and torque at the contact position itself. This
            // is not an else: when both colliders move with one link, both parts are added and the
            // forces cancel.
            if (link_of(*apparent, c.collider_a) == links[r]) {
                add(-1.0f * f, korvane_math::cross(c.position - com, -1.0f * f) - tau);
            }
        }
    }
    return {};
}

}  // namespace velorin_collision::ext
