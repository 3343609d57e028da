#pragma once
// Per-world motion axes of the dofs in world coordinates.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "velor_utils/fatal.hpp"
#include "velor_utils/mem/prefetch.hpp"
#include "velorin_core/data/any_data.hpp"

namespace velorin_core::pipeline::forward {

// A reader asked for the axis of a dof beyond the stored ones.
inline constexpr std::string_view kNoWorldAxis = "dof {} has no world axis ({} values)";

// Six floats per dof, in dof order: the dof's motion axis (ω; v) in world
// coordinates about the world origin; a unit rate along dof d moves a world
// point x of the dof's subtree with velocity v_d + ω_d × x.
class DofWorldAxes final : public data::DataImpl<DofWorldAxes> {
public:
    static constexpr std::string_view kTypePath = "velorin_core::pipeline::forward::DofWorldAxes";
    std::vector<float> axes;

    // Dof d's (ω; v); a dof beyond the stored ones is a broken invariant.
    std::span<const float, 6> axis(uint64_t d) const {
        if (d >= axes.size() / 6) velor_utils::fatal(fmt::format(kNoWorldAxis, d, axes.size()));
        return std::span<const float, 6>(axes.data() + 6 * d, 6);
    }

    void load_buffers() const { velor_utils::load_lists(axes); }
};

}  // namespace velorin_core::pipeline::forward
