#pragma once
// What the island hooks of constraint and damping plug-ins receive: the model,
// the world, the workspace (without ConstraintData, which is out during the
// stage) and the union-find being built.

#include <cstdint>
#include <iterator>

#include "velorin_core/algorithm/hierarchical_union_find.hpp"
#include "velorin_core/data/pipeline_data.hpp"
#include "velorin_core/model/model.hpp"
#include "velorin_core/model/scene.hpp"

namespace velorin_core::data {
class InstanceState;
}  // namespace velorin_core::data

namespace velorin_core::pipeline::union_ {

struct UnionContext {
    const model::Model& model;
    data::InstanceState& data;
    data::PipelineData& pipeline;
    algorithm::hierarchical_union_find::DualHierarchicalDSU& dsu;
    const model::LowPhyScene& scene;

    // Couples the articulations of two links (level 0); the world link couples nothing.
    void unite_two_link_constraint(uint64_t link_a, uint64_t link_b);

    // Couples the articulations of every entry's dof with the first entry's (level 0).
    template <class Entries>
    void unite_dof_constraint(const Entries& entries) {
        auto it = std::begin(entries);
        const auto end = std::end(entries);
        if (it == end) return;
        const uint64_t first = articulation_of_dof(it->dof);
        for (++it; it != end; ++it) dsu.unite_islands(first, articulation_of_dof(it->dof));
    }

    // Couples two articulations' mass matrices (level 1 and level 0).
    void unite_mass_groups(uint64_t articulation_a, uint64_t articulation_b) {
        dsu.unite_mass_groups(articulation_a, articulation_b);
    }

    uint64_t articulation_of_link(uint64_t link) const { return scene.articulations.link_to_articulation.at(link); }
    uint64_t articulation_of_dof(uint64_t dof) const { return articulation_of_link(scene.dof_to_link.at(dof)); }
};

}  // namespace velorin_core::pipeline::union_
