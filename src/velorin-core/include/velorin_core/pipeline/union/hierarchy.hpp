#pragma once
// ConstraintIslandHierarchy: the constraint islands and mass groups of one
// step, built from the sorted union-find keys of the island stage. Islands
// come in ascending order of their island root, mass groups within an island
// in ascending order of their mass-group root, articulations within a group by
// ascending index; an articulation coupled to nothing is an island of its own.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "velorin_core/algorithm/hierarchical_union_find.hpp"
#include "velorin_core/data/pipeline_data.hpp"
#include "velorin_core/model/checked.hpp"
#include "velorin_core/model/scene.hpp"

namespace velorin_core::pipeline::union_ {

inline constexpr const char* kEmptyIsland = "assertion failed: island.num_articulation > 0";

struct ConstraintIsland {
    uint64_t num_dofs = 0;
    uint64_t mass_offset = 0;  // start in the world's shared mass storage
    uint64_t mass_size = 0;    // Σ num_dofs² over its mass groups
    uint64_t articulation_start = 0;
    uint64_t num_articulation = 0;
    uint64_t mass_group_start = 0;
    uint64_t num_mass_groups = 0;
    bool has_acceleration_damping = false;
};

struct MassGroup {
    uint64_t articulation_start = 0;
    uint64_t num_articulation = 0;
    uint64_t num_dofs = 0;
    uint64_t mass_offset = 0;  // of its block inside the island's storage
    bool has_acceleration_damping = false;
};

struct IslandArticulation {
    uint64_t articulation = 0;
    uint64_t island_dof_offset = 0;
    uint64_t group_dof_offset = 0;
    uint64_t island = 0;
    uint64_t mass_group = 0;  // global index into mass_groups
};

class ConstraintIslandHierarchy final : public data::PipelineDataImpl<ConstraintIslandHierarchy> {
public:
    static constexpr std::string_view kTypePath = "velorin_core::pipeline::union::ConstraintIslandHierarchy";

    std::vector<uint64_t> articulation_to_entry;  // kNoIndex when none
    std::vector<ConstraintIsland> islands;
    std::vector<MassGroup> mass_groups;
    std::vector<IslandArticulation> articulations;
    std::vector<uint64_t> dof_to_island_dof;  // kNoIndex when none
    uint64_t total_mass_size = 0;
    // Scratch of the island stage: the step's sorted union-find keys, kept
    // here so that their storage lives with the workspace.
    std::vector<algorithm::hierarchical_union_find::HierarchicalKey> sorted_keys;

    void rebuild(const model::LowPhyScene& scene,
                 std::span<const algorithm::hierarchical_union_find::HierarchicalKey> keys);
    // Whether the last rebuild saw these keys and a scene of the same articulation layout, so that
    // rebuilding would give the same hierarchy.
    bool built_from(const model::LowPhyScene& scene,
                    std::span<const algorithm::hierarchical_union_find::HierarchicalKey> keys) const;

    // Counts the rebuilds: the same value means the same hierarchy as the last time it was read.
    uint64_t generation() const { return generation_; }

    // The island entry of the articulation owning `dof` (dof → link → articulation → entry).
    // Inline: the row and damping builders ask it for every entry they lay out.
    const IslandArticulation& entry_of_dof(const model::LowPhyScene& scene, uint64_t dof) const {
        const uint64_t link = model::checked(scene.dof_to_link, dof);
        const uint64_t articulation = model::checked(scene.articulations.link_to_articulation, link);
        return model::checked(articulations, model::checked(articulation_to_entry, articulation));
    }

private:
    // What the hierarchy depends on: the keys, the world's dof count and, per articulation, its dofs.
    struct ArticulationLayout {
        uint64_t dof_start = 0;
        uint64_t dof_count = 0;
        bool has_acceleration_damping = false;
    };
    static ArticulationLayout layout_of(const model::Articulation& articulation);
    void remember_inputs(const model::LowPhyScene& scene,
                         std::span<const algorithm::hierarchical_union_find::HierarchicalKey> keys);

    bool built_ = false;
    uint64_t generation_ = 0;
    uint64_t built_num_dof_vel_ = 0;
    std::vector<algorithm::hierarchical_union_find::HierarchicalKey> built_keys_;
    std::vector<ArticulationLayout> built_layouts_;
};

}  // namespace velorin_core::pipeline::union_
