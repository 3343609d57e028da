#include "velor_pbr/outputs/batch_color.hpp"

#include <algorithm>

namespace velor_pbr::outputs {

std::vector<Instance> batch_instances(std::span<const BatchInstance> instances, uint32_t view_count) {
    std::vector<Instance> out;
    for (const BatchInstance& instance : instances) {
        const BatchInstanceState& state = instance.state;
        if (state.world_from_locals.size() != view_count) continue;
        const size_t worlds = std::min<size_t>(view_count, state.active.size());
        for (size_t w = 0; w < worlds; ++w) {
            if (!state.active[w]) continue;
            out.push_back({instance.mesh, instance.material, state.world_from_locals[w], static_cast<uint32_t>(w),
                           instance.group});
        }
    }
    return out;
}

}  // namespace velor_pbr::outputs
