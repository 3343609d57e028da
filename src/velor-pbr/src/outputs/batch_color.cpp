/*
 * Converts between two forms of the batched scene: instances with per-world state, and a flat list
 * with one entry per mesh copy and world. batch_instances() flattens; fold_instances() gathers
 * flat entries back into shared rows with one slot per world, then lets mesh_row_state() turn each
 * row into transforms and active flags. Both use view_count as the number of worlds.
 */
#include "velor_pbr/outputs/batch_color.hpp"

#include <algorithm>
#include <map>
#include <tuple>

namespace velor_pbr::outputs {

std::vector<Instance> batch_instances(std::span<const BatchInstance> instances, uint32_t view_count) {
    std::vector<Instance> out;
    for (const BatchInstance& instance : instances) {
        const BatchInstanceState& state = instance.state;
        if (state.world_from_locals.size() != view_count) continue;
        // A world past the end of the active list counts as inactive.
        const size_t worlds = std::min<size_t>(view_count, state.active.size());
        for (size_t w = 0; w < worlds; ++w) {
            if (!state.active[w]) continue;
            out.push_back({instance.mesh, instance.material, state.world_from_locals[w], static_cast<uint32_t>(w),
                           instance.group});
        }
    }
    return out;
}

// Example: mesh M twice in world 0 and once in world 1 gives two rows. Row 0 has a copy in both
// worlds; row 1 has none in world 1, where source stays nullopt and the slot is inactive.
std::vector<FoldedInstance> fold_instances(std::span<const Instance> instances, uint32_t view_count,
                                           const std::function<bool(size_t)>& shown, uint32_t group_mask,
                                           const std::function<uint64_t(MaterialId)>& material_kind) {
    using Key = std::tuple<MeshId, uint64_t, uint32_t>;
    std::vector<FoldedInstance> out;
    std::vector<std::vector<std::optional<MeshCopy>>> row_copies;  // per shared instance, per world
    std::map<Key, std::vector<size_t>> rows;                  // a key's shared instances, by copy number
    std::map<std::pair<Key, uint32_t>, size_t> copies;        // copies of a key seen in a world
    for (size_t i = 0; i < instances.size(); ++i) {
        const Instance& instance = instances[i];
        if (instance.world >= view_count) continue;
        // Without material_kind the material id itself is the key, so different materials never
        // share a row. With it, materials of one kind do.
        const uint64_t kind = material_kind ? material_kind(instance.material) : instance.material;
        const Key key{instance.mesh, kind, instance.group};
        // Copies are numbered per world, so the n-th copy in each world lands in the key's n-th
        // row.
        const size_t copy = copies[{key, instance.world}]++;
        std::vector<size_t>& key_rows = rows[key];
        if (copy == key_rows.size()) {
            key_rows.push_back(out.size());
            FoldedInstance row;
            row.instance = {instance.mesh, instance.material, instance.group, {}};
            row.source.assign(view_count, std::nullopt);
            // Worlds without a copy keep the first instance's material as a filler.
            row.materials.assign(view_count, instance.material);
            out.push_back(std::move(row));
            row_copies.emplace_back(view_count);
        }
        row_copies[key_rows[copy]][instance.world] = MeshCopy{instance.transform, instance.group, shown(i)};
        out[key_rows[copy]].source[instance.world] = i;
        out[key_rows[copy]].materials[instance.world] = instance.material;
    }
    // This waits until all instances are placed, since a later one may still fill a slot of an
    // earlier row.
    for (size_t r = 0; r < out.size(); ++r) {
        MeshRowState state = mesh_row_state(row_copies[r], group_mask);
        out[r].instance.state = {std::move(state.transforms), std::move(state.active)};
    }
    return out;
}

}  // namespace velor_pbr::outputs
