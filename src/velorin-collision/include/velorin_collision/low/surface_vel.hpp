#pragma once
// The surface velocities of one step: per contact on a moving surface (a
// conveyor's collider), the dofs that drive the surface and the contact
// point's velocity per unit rate of each, found by (surface link, contact
// index). Written after the collision stage by whoever drives the surface;
// the contact rows add each entry to their friction rows as a column of its
// dof, so the dof's velocity moves the contact's tangential velocity. The
// collision stage empties the store; the lists keep their storage from step
// to step.

#include <cstdint>
#include <string_view>
#include <vector>

#include "korvane_math/vec.hpp"
#include "velorin_core/data/pipeline_data.hpp"

namespace velorin_collision::low::surface_vel {

inline constexpr std::string_view kDuplicateKey =
    "Surface velocity already exists for this link and contact index ({},{})";

class SurfaceVels final : public velorin_core::data::PipelineDataImpl<SurfaceVels> {
public:
    static constexpr std::string_view kTypePath = "velorin_collision::low::surface_vel::SurfaceVels";
    struct Entry {
        uint64_t dof = 0;
        korvane_math::Vec3 velocity = korvane_math::Vec3::zero();
    };
    struct Range {
        uint64_t link = 0;
        uint64_t contact = 0;
        uint64_t first = 0;  // into entries
        uint64_t count = 0;
        uint64_t articulation = 0;  // of the driving dofs
    };
    std::vector<Entry> entries;
    std::vector<Range> ranges;  // sorted by (link, contact) once sealed

    void clear() {
        entries.clear();
        ranges.clear();
    }
    // Appends one (dof, velocity) entry under a key; seal() once all are in.
    void push(uint64_t link, uint64_t contact, uint64_t articulation, uint64_t dof, korvane_math::Vec3 velocity);
    // Sorts the keys for find(); a key written twice is a broken invariant.
    void seal();
    // The range of a (link, contact) key, or none.
    const Range* find(uint64_t link, uint64_t contact) const;
};

}  // namespace velorin_collision::low::surface_vel

namespace velorin_collision::low {
using surface_vel::SurfaceVels;
}  // namespace velorin_collision::low
