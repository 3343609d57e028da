#pragma once
// The implicit damping terms of one step: term k is c_k · j_k · j_kᵀ with j_k a
// sparse row over the dofs. The solver folds every term into the effective
// mass of its mass group, so each term is filed under the mass group of the
// articulation that owns its first dof.

#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "algebra_sparse/csv.hpp"
#include "velorin_core/data/pipeline_data.hpp"
#include "velorin_core/model/checked.hpp"
#include "velorin_core/model/model.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_core/pipeline/union/hierarchy.hpp"

namespace velorin_core::data {
class InstanceState;
}  // namespace velorin_core::data

namespace velorin_core::pipeline::implicit_damping_force {

inline constexpr uint64_t kNone = std::numeric_limits<uint64_t>::max();
// Row entries of magnitude at or below this are dropped.
inline constexpr float kDampingThreshold = 1e-4f;

class ImplicitDampingForces final : public data::PipelineDataImpl<ImplicitDampingForces> {
public:
    static constexpr std::string_view kTypePath =
        "velorin_core::pipeline::implicit_damping_force::ImplicitDampingForces";

    std::vector<float> coefficients;
    std::vector<uint64_t> col_indices;
    std::vector<uint64_t> row_offsets{0};
    std::vector<float> values;
    uint64_t n_cols = 0;

    uint64_t num_terms() const { return coefficients.size(); }
    algebra_sparse::CsVecView row(uint64_t term) const;
    void reset(uint64_t columns);
};

// Per mass group, a singly linked list of its terms in the order they were added.
class MassGroupToDampingForces final : public data::PipelineDataImpl<MassGroupToDampingForces> {
public:
    static constexpr std::string_view kTypePath =
        "velorin_core::pipeline::implicit_damping_force::MassGroupToDampingForces";

    struct List {
        uint64_t head = kNone;
        uint64_t tail = kNone;
    };
    struct Node {
        uint64_t term = 0;
        uint64_t next = kNone;
    };

    std::vector<List> groups;
    std::vector<Node> nodes;

    // Inline: the damping plug-ins add a term for every damped dof every step.
    void add(uint64_t group, uint64_t term) {
        const uint64_t node = nodes.size();
        nodes.push_back(Node{term, kNone});
        List& list = model::checked(groups, group);
        if (list.tail == kNone) {
            list.head = node;
        } else {
            nodes[list.tail].next = node;
        }
        list.tail = node;
    }
    void reset(uint64_t num_groups);

    // Calls visit(term) for every term of the group in order.
    template <class Visit>
    void for_each_term(uint64_t group, Visit&& visit) const {
        for (uint64_t node = groups.at(group).head; node != kNone; node = nodes.at(node).next) visit(nodes[node].term);
    }
};

struct AddResult {
    bool added;
    uint64_t term;
};

// The writer handed to the damping plug-ins.
struct ImplicitDampingForceBuilder {
    const model::LowPhyScene& scene;
    ImplicitDampingForces& forces;
    MassGroupToDampingForces& groups;
    const union_::ConstraintIslandHierarchy& hierarchy;

    // Appends one term; Source is a row source of the constraint buffers
    // (a dense run, tendon entries with or without a common scale).
    template <class Source>
    AddResult add(const Source& row, float coefficient) {
        uint64_t group = kNone;
        uint64_t kept = 0;
        {
            algebra_sparse::CsVecBuilder builder(forces.col_indices, forces.row_offsets, forces.values, 0,
                                                 kDampingThreshold);
            row.for_each([&](uint64_t dof, float value) {
                if (group == kNone) group = hierarchy.entry_of_dof(scene, dof).mass_group;
                builder.push_or_drop(dof, value);
            });
            kept = builder.count();
        }
        if (kept == 0) return {false, kNone};
        const uint64_t term = forces.coefficients.size();
        forces.coefficients.push_back(coefficient);
        groups.add(group, term);
        return {true, term};
    }

    // The term add(SingleEntry{dof, 1}, coefficient) appends, for a caller that knows the mass
    // group of the dof's articulation (the same for every dof of a joint): a unit entry is
    // never dropped, and one entry ascends.
    uint64_t add_unit(uint64_t dof, float coefficient, uint64_t group) {
        forces.col_indices.push_back(dof);
        forces.values.push_back(1.0f);
        forces.row_offsets.push_back(forces.values.size());
        const uint64_t term = forces.coefficients.size();
        forces.coefficients.push_back(coefficient);
        groups.add(group, term);
        return term;
    }
};

struct ImplicitDampingForceContext {
    const model::Model& model;
    data::InstanceState& data;
    ImplicitDampingForceBuilder& builder;
};

}  // namespace velorin_core::pipeline::implicit_damping_force
