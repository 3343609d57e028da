/*
 * Collects surface velocities keyed by link and contact, then answers lookups by binary search;
 * push everything first, then seal, then find, since find relies on the order seal makes.
 */
#include "velorin_collision/low/surface_vel.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "velor_utils/fatal.hpp"

namespace velorin_collision::low::surface_vel {

namespace {

std::pair<uint64_t, uint64_t> key_of(const SurfaceVels::Range& range) { return {range.link, range.contact}; }

}  // namespace

void SurfaceVels::push(uint64_t link, uint64_t contact, uint64_t articulation, uint64_t dof,
                       korvane_math::Vec3 velocity) {
    // The range starts at the current end of entries, so it must be taken before the entry itself
    // is appended.
    ranges.push_back({link, contact, entries.size(), 1, articulation});
    entries.push_back({dof, velocity});
}

void SurfaceVels::seal() {
    // Only ranges move; their stored offsets still point at the right entries.
    std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return key_of(a) < key_of(b); });
    // Sorting puts equal keys side by side, so comparing neighbours finds every duplicate.
    for (size_t i = 1; i < ranges.size(); ++i) {
        if (key_of(ranges[i]) == key_of(ranges[i - 1])) {
            velor_utils::fatal(fmt::format(fmt::runtime(kDuplicateKey), ranges[i].link, ranges[i].contact));
        }
    }
}

const SurfaceVels::Range* SurfaceVels::find(uint64_t link, uint64_t contact) const {
    const auto it =
        std::lower_bound(ranges.begin(), ranges.end(), std::make_pair(link, contact),
                         [](const Range& r, const std::pair<uint64_t, uint64_t>& key) { return key_of(r) < key; });
    // lower_bound gives the first key not less than the wanted one: with (1,2) and (1,5) stored,
    // (1,3) lands on (1,5) and yields null.
    if (it == ranges.end() || key_of(*it) != std::make_pair(link, contact)) return nullptr;
    return &*it;
}

}  // namespace velorin_collision::low::surface_vel
