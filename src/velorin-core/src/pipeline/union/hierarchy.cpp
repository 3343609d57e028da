/*
 * Turns union keys into a packed layout in which islands hold mass groups, groups hold
 * articulations, and each level records where its part starts. One pass over the keys closes a
 * group or an island whenever its root changes; a second pass maps scene dofs to island dofs. The
 * rebuild also stores the inputs it used, so that built_from can tell a caller whether the layout
 * still fits. Keys with equal roots must stand next to each other, since a root that came back
 * later would open a second island.
 */
#include "velorin_core/pipeline/union/hierarchy.hpp"
#include "velorin_core/model/checked.hpp"

#include <algorithm>
#include <atomic>

#include "velor_utils/fatal.hpp"

namespace velorin_core::pipeline::union_ {

using algorithm::hierarchical_union_find::HierarchicalKey;

namespace {

// Generations are unique across hierarchies, so a layout made from one hierarchy never
// passes for another's.
uint64_t draw_generation() {
    // The atomic add gives concurrent callers different numbers; relaxed order is enough because
    // no other data is published through the counter.
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

// Running state of one rebuild. The open island and group live here and reach the hierarchy only
// when closed, so until then islands.size() and mass_groups.size() are the indices they will get.
struct Builder {
    ConstraintIslandHierarchy& hierarchy;
    ConstraintIsland island;
    MassGroup group;
    uint64_t island_mass_offset = 0;  // Σ mass_size of the closed islands
    uint64_t group_mass_offset = 0;   // Σ num_dofs² of the island's closed groups

    void open_group() {
        group = MassGroup{};
        group.articulation_start = hierarchy.articulations.size();
        group.mass_offset = group_mass_offset;
    }
    void open_island() {
        island = ConstraintIsland{};
        island.articulation_start = hierarchy.articulations.size();
        island.mass_group_start = hierarchy.mass_groups.size();
        island.mass_offset = island_mass_offset;
        // Group offsets count from the start of their own island, so they restart at zero here.
        group_mass_offset = 0;
        open_group();
    }
    void close_group() {
        group.num_articulation = hierarchy.articulations.size() - group.articulation_start;
        // Each group is a dense square block: groups of 3 and 2 dofs take 9 and 4 entries, so the
        // second starts at 9 and the island's mass_size is 13.
        const uint64_t block = group.num_dofs * group.num_dofs;
        group_mass_offset += block;
        island.mass_size += block;
        island.num_dofs += group.num_dofs;
        island.has_acceleration_damping = island.has_acceleration_damping || group.has_acceleration_damping;
        ++island.num_mass_groups;
        hierarchy.mass_groups.push_back(group);
    }
    void close_island() {
        // The last group is still open, and its dofs and block are missing from the island's
        // totals until it is closed.
        close_group();
        island.num_articulation = hierarchy.articulations.size() - island.articulation_start;
        if (island.num_articulation == 0) velor_utils::fatal(kEmptyIsland);
        island_mass_offset += island.mass_size;
        hierarchy.islands.push_back(island);
    }
};

}  // namespace

void ConstraintIslandHierarchy::rebuild(const model::LowPhyScene& scene, std::span<const HierarchicalKey> keys) {
    generation_ = draw_generation();
    articulation_to_entry.clear();
    islands.clear();
    mass_groups.clear();
    articulations.clear();
    dof_to_island_dof.clear();
    remember_inputs(scene, keys);
    if (keys.empty()) {
        total_mass_size = 0;
        built_ = true;
        return;
    }
    const model::ArticulationSet& set = scene.articulations;
    articulation_to_entry.assign(set.size(), model::kNoIndex);

    Builder builder{*this, {}, {}};
    builder.open_island();
    uint32_t island_root = keys.front().island_root;
    uint32_t group_root = keys.front().mass_group_root;
    for (const HierarchicalKey& key : keys) {
        // The island root is compared first because a new island also starts a new group, whatever
        // the group root is.
        if (key.island_root != island_root) {
            builder.close_island();
            builder.open_island();
            island_root = key.island_root;
            group_root = key.mass_group_root;
        } else if (key.mass_group_root != group_root) {
            builder.close_group();
            builder.open_group();
            group_root = key.mass_group_root;
        }
        const model::Articulation& articulation = model::checked(set.articulations, key.articulation);
        model::checked(articulation_to_entry, key.articulation) = articulations.size();
        // The offsets are read before this articulation's own dofs are added. With 3 dofs in
        // closed groups and 2 in the open one, the next articulation gets island offset 5 and
        // group offset 2.
        articulations.push_back(IslandArticulation{
            .articulation = key.articulation,
            .island_dof_offset = builder.island.num_dofs + builder.group.num_dofs,
            .group_dof_offset = builder.group.num_dofs,
            .island = islands.size(),
            .mass_group = mass_groups.size(),
        });
        builder.group.num_dofs += articulation.dof_count;
        builder.group.has_acceleration_damping =
            builder.group.has_acceleration_damping || articulation.has_acceleration_damping;
    }
    builder.close_island();
    total_mass_size = builder.island_mass_offset;

    // Dofs that belong to no keyed articulation keep kNoIndex.
    dof_to_island_dof.assign(scene.num_dof_vel, model::kNoIndex);
    for (const IslandArticulation& entry : articulations) {
        const model::Articulation& articulation = set.articulations[entry.articulation];
        for (uint64_t k = 0; k < articulation.dof_count; ++k) {
            model::checked(dof_to_island_dof, articulation.dof_start + k) = entry.island_dof_offset + k;
        }
    }
    built_ = true;
}

ConstraintIslandHierarchy::ArticulationLayout ConstraintIslandHierarchy::layout_of(
    const model::Articulation& articulation) {
    return {articulation.dof_start, articulation.dof_count, articulation.has_acceleration_damping};
}

void ConstraintIslandHierarchy::remember_inputs(const model::LowPhyScene& scene,
                                                std::span<const HierarchicalKey> keys) {
    built_ = false;  // until the rebuild has finished
    built_num_dof_vel_ = scene.num_dof_vel;
    built_keys_.assign(keys.begin(), keys.end());
    built_layouts_.clear();
    for (const model::Articulation& articulation : scene.articulations.articulations) {
        built_layouts_.push_back(layout_of(articulation));
    }
}

bool ConstraintIslandHierarchy::built_from(const model::LowPhyScene& scene,
                                           std::span<const HierarchicalKey> keys) const {
    if (!built_ || scene.num_dof_vel != built_num_dof_vel_) return false;
    const auto& articulations_now = scene.articulations.articulations;
    if (articulations_now.size() != built_layouts_.size()) return false;
    // The four-iterator form also compares the lengths, so a longer or shorter key list counts as
    // a change.
    if (!std::equal(keys.begin(), keys.end(), built_keys_.begin(), built_keys_.end())) return false;
    for (size_t i = 0; i < articulations_now.size(); ++i) {
        const model::Articulation& now = articulations_now[i];
        const ArticulationLayout& then = built_layouts_[i];
        if (now.dof_start != then.dof_start || now.dof_count != then.dof_count ||
            now.has_acceleration_damping != then.has_acceleration_damping) {
            return false;
        }
    }
    return true;
}

}  // namespace velorin_core::pipeline::union_
