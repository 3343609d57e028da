#include "velorin_core/pipeline/constraints/build_constraints.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fmt/format.h"
#include "korvane_math/lane_arrays.hpp"
#include "velor_utils/fatal.hpp"
#include "velor_utils/slice.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/checked.hpp"
#include "velorin_core/model/options.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_core/pipeline/constraints/constraint_data.hpp"
#include "velorin_core/pipeline/constraints/context.hpp"
#include "velorin_core/pipeline/constraints/island_trees.hpp"
#include "velorin_core/pipeline/constraints/plugin.hpp"
#include "velorin_core/pipeline/constraints/plugin_data.hpp"
#include "velorin_core/pipeline/constraints/reports.hpp"
#include "velorin_core/pipeline/explicit_force/explicit_force_data.hpp"
#include "velorin_core/pipeline/implicit_damping_force/damping_forces.hpp"
#include "velorin_core/pipeline/inertia_force/centre_basis.hpp"
#include "velorin_core/pipeline/inertia_force/inertia_matrix_bias_force.hpp"
#include "velorin_core/pipeline/union/hierarchy.hpp"

namespace velorin_core::pipeline::constraints {

namespace {

using algorithm::impulse_method::islanded::IslandedDynamicSystem;
using algorithm::impulse_method::islanded::IslandPartition;
using explicit_force::ExplicitForceData;
using implicit_damping_force::ImplicitDampingForces;
using implicit_damping_force::MassGroupToDampingForces;
using inertia_force::CentredBodies;
using inertia_force::CentredBody;
using inertia_force::InertiaMatrixBiasForce;
using union_::ConstraintIslandHierarchy;

// {} = damping term, its mass group, the other mass group.
constexpr const char* kDampingSpansMassGroups = "damping term {} spans mass groups {} and {}";
// {} = dofs placed, dofs of the world.
constexpr const char* kDofsPlaced = "assertion `left == right` failed\n  left: {}\n right: {}";

constexpr const char* kBlockBeyondGroup = "index out of bounds: articulation block beyond its mass group";

constexpr uint64_t kNoParent = std::numeric_limits<uint64_t>::max();

struct StageInputs {
    const model::LowPhyScene& scene;
    const ConstraintIslandHierarchy& hierarchy;
    const data::DofKinematics& kinematics;
    const InertiaMatrixBiasForce& inertia;
    const ExplicitForceData& explicit_forces;
    const ImplicitDampingForces& damping;
    const MassGroupToDampingForces& damping_groups;
    std::span<const CentredBody> centred;  // ascending dofs
};

// Runs while the step's constraint data is out of the pipeline: the plug-ins
// see the workspace without it.
void collect_plugin_rows(const RunContext& context, velor_utils::mem::ObjectPools& pools, const model::Options& options,
                         ConstraintPluginData& plugin_data, ConstraintData& constraint_data,
                         BuildConstraintReport* report) {
    const model::Model& model = context.model;
    data::PipelineData& pipeline = context.pipeline;
    const auto& plugins = model.get<ConstraintPluginSet>();
    // A workspace is prepared when it first serves a model; a plug-in set changed in place since then is caught here.
    if (plugin_data.unilateral_offsets.size() != plugins.size() + 1) plugin_data.prepare_for_model(model);
    if (options.disable_constraints) {
        std::fill(plugin_data.unilateral_offsets.begin(), plugin_data.unilateral_offsets.end(), 0);
        std::fill(plugin_data.equality_offsets.begin(), plugin_data.equality_offsets.end(), 0);
        return;
    }
    // The rows before each plug-in are those after the one before it.
    uint64_t unilateral_before = constraint_data.unilateral_buffer.num_rows();
    uint64_t equality_before = constraint_data.equality_buffer.num_rows();
    const size_t count = plugins.size();
    for (size_t i = 0; i < count; ++i) {
        const ConstraintPlugin& plugin = plugins[i];
        uint64_t unilateral_count = 0;
        uint64_t equality_count = 0;
        if (plugin.is_active(model)) {
            plugin::ConstraintBuildContext build_context{model,
                                                         context.data,
                                                         pipeline,
                                                         pools,
                                                         constraint_data.unilateral_buffer,
                                                         constraint_data.equality_buffer,
                                                         options.timestep};
            plugin.build_constraints(build_context);
            const uint64_t unilateral_after = constraint_data.unilateral_buffer.num_rows();
            const uint64_t equality_after = constraint_data.equality_buffer.num_rows();
            unilateral_count = unilateral_after - unilateral_before;
            equality_count = equality_after - equality_before;
            unilateral_before = unilateral_after;
            equality_before = equality_after;
        }
        if (report != nullptr) {
            if (equality_count != 0) report->equality_counts[std::string(plugin.name())] = equality_count;
            if (unilateral_count != 0) report->unilateral_counts[std::string(plugin.name())] = unilateral_count;
        }
        plugin_data.unilateral_offsets[i + 1] = plugin_data.unilateral_offsets[i] + unilateral_count;
        plugin_data.equality_offsets[i + 1] = plugin_data.equality_offsets[i] + equality_count;
    }
}

template <class T>
void copy_run(std::vector<T>& target, uint64_t position, const std::vector<T>& source, uint64_t start, uint64_t count) {
    velor_utils::slice::check(start, count, source.size());
    velor_utils::slice::check(position, count, target.size());
    std::copy_n(source.begin() + static_cast<std::ptrdiff_t>(start), count,
                target.begin() + static_cast<std::ptrdiff_t>(position));
}

// Copies the damping terms of one mass group into the system, columns made
// group-local.
void lay_out_damping(const StageInputs& in, IslandedDynamicSystem& system, uint64_t group_index,
                     uint64_t group_in_island) {
    const union_::MassGroup& group = in.hierarchy.mass_groups[group_index];
    in.damping_groups.for_each_term(group_index, [&](uint64_t term) {
        const algebra_sparse::CsVecView row = in.damping.row(term);
        {
            auto builder = system.damping.jacobian.builder(group.num_dofs, implicit_damping_force::kDampingThreshold);
            inertia_force::row_to_centre(row.indices, row.values, in.centred, [&](uint64_t dof, float value) {
                const union_::IslandArticulation& entry = in.hierarchy.entry_of_dof(in.scene, dof);
                if (entry.mass_group != group_index) {
                    velor_utils::fatal(fmt::format(kDampingSpansMassGroups, term, group_index, entry.mass_group));
                }
                const uint64_t dof_start = in.scene.articulations[entry.articulation].dof_start;
                builder.push(entry.group_dof_offset + (dof - dof_start), value);
            });
        }
        system.damping.coefficients.push_back(model::checked(in.damping.coefficients, term));
        system.damping.articulation_indices.push_back(group_in_island);
    });
}

// Writes the group's dense mass block (column-major, as the solver stores it).
void lay_out_mass_block(const StageInputs& in, IslandedDynamicSystem& system, const union_::MassGroup& group,
                        uint64_t block_start) {
    const uint64_t size = group.num_dofs;
    velor_utils::slice::check(block_start, size * size, system.mass_values.size());
    // A group of one articulation is overwritten whole; only the coupling
    // blocks between articulations of a larger group stay zero.
    if (group.num_articulation > 1) {
        std::fill_n(system.mass_values.begin() + static_cast<std::ptrdiff_t>(block_start), size * size, 0.0f);
    }
    for (uint64_t a = group.articulation_start; a < group.articulation_start + group.num_articulation; ++a) {
        const union_::IslandArticulation& entry = in.hierarchy.articulations[a];
        const model::Articulation& articulation = in.scene.articulations[entry.articulation];
        const uint64_t n = articulation.dof_count;
        const uint64_t o = entry.group_dof_offset;
        if (o + n > size) velor_utils::fatal(kBlockBeyondGroup);
        // The island's blocks were written above (write_island_blocks), each at its offset.
        const uint64_t offset = model::checked(in.inertia.block_offsets, entry.articulation);
        velor_utils::slice::check(offset, n * n, in.inertia.inertia_matrix.size());
        // The block is symmetric, so row c of the articulation's row-major
        // block is column o + c of the group's column-major block.
        const float* source = in.inertia.inertia_matrix.data() + offset;
        float* target = system.mass_values.data() + block_start;
        if (n == size) {
            // The articulation fills the group: its columns lie back to back.
            std::copy_n(source, n * n, target);
            continue;
        }
        for (uint64_t c = 0; c < n; ++c) std::copy_n(source + c * n, n, target + (o + c) * size + o);
    }
}

// Per-dof state of one articulation at its position in the store.
void lay_out_dofs(const StageInputs& in, IslandedDynamicSystem& system, const model::Articulation& articulation,
                  uint64_t position) {
    const uint64_t start = articulation.dof_start;
    const uint64_t n = articulation.dof_count;
    using algorithm::impulse_method::islanded::kDofArrays;
    // The world's source of each per-dof array, in the table's order.
    const std::array<const std::vector<float>*, kDofArrays.size()> sources = {&in.kinematics.vel,
                                                                              &in.kinematics.acc,
                                                                              &in.inertia.bias_force,
                                                                              &in.explicit_forces.forces,
                                                                              &in.explicit_forces.accelerations,
                                                                              &in.scene.dof_acc_dampings};
    algorithm::impulse_method::islanded::for_each_dof_array(
        [&](auto a) { copy_run(system.*kDofArrays[a].store, position, *sources[a], start, n); });
}

// The elimination tree of every island, numbered within each mass group.
void lay_out_elimination_tree(const StageInputs& in, IslandedDynamicSystem& system) {
    for (size_t k = 0; k < in.hierarchy.islands.size(); ++k) {
        const union_::ConstraintIsland& island = in.hierarchy.islands[k];
        const uint64_t island_start = system.partitions[k].dof_offset;
        for (uint64_t a = island.articulation_start; a < island.articulation_start + island.num_articulation; ++a) {
            const union_::IslandArticulation& entry = in.hierarchy.articulations[a];
            const model::Articulation& articulation = in.scene.articulations[entry.articulation];
            const uint64_t position = island_start + entry.island_dof_offset;
            for (uint64_t k2 = 0; k2 < articulation.dof_count; ++k2) {
                const int64_t parent = model::checked(articulation.dof_parents, k2);
                model::checked(system.elimination_tree, position + k2) =
                    parent < 0 ? kNoParent : entry.group_dof_offset + static_cast<uint64_t>(parent);
            }
        }
    }
}

// Whether the island's dofs lie back to back in world order, so that it can be solved on
// views of the world's arrays.
bool in_world_order(const StageInputs& in, const union_::ConstraintIsland& island) {
    const uint64_t first =
        in.scene.articulations[in.hierarchy.articulations[island.articulation_start].articulation].dof_start;
    for (uint64_t a = island.articulation_start; a < island.articulation_start + island.num_articulation; ++a) {
        const union_::IslandArticulation& entry = in.hierarchy.articulations[a];
        if (in.scene.articulations[entry.articulation].dof_start != first + entry.island_dof_offset) return false;
    }
    return true;
}

// What depends only on the islands: every partition's dof and mass ranges, the block offsets,
// which islands lie in world order, and the elimination tree.
void lay_out_structure(const StageInputs& in, IslandedDynamicSystem& system) {
    const auto& hierarchy = in.hierarchy;
    system.partitions.assign(hierarchy.islands.size(), IslandPartition{});
    uint64_t position = 0;
    uint64_t massgroup_offset = 0;
    for (size_t k = 0; k < hierarchy.islands.size(); ++k) {
        const union_::ConstraintIsland& island = hierarchy.islands[k];
        IslandPartition& partition = system.partitions[k];
        partition.dof_offset = position;
        partition.num_dofs = island.num_dofs;
        partition.massgroup_offset = massgroup_offset;
        partition.num_massgroups = island.num_mass_groups;
        partition.has_joint_damping = island.has_acceleration_damping;
        partition.in_world_order = in_world_order(in, island);
        partition.world_dof_offset =
            in.scene.articulations[hierarchy.articulations[island.articulation_start].articulation].dof_start;
        massgroup_offset += island.num_mass_groups + 1;

        uint64_t group_dofs = 0;
        uint64_t group_elements = 0;
        system.block_row_offsets.push_back(0);
        system.block_element_offsets.push_back(0);
        for (uint64_t g = 0; g < island.num_mass_groups; ++g) {
            const union_::MassGroup& group = hierarchy.mass_groups[island.mass_group_start + g];
            group_dofs += group.num_dofs;
            group_elements += group.num_dofs * group.num_dofs;
            system.block_row_offsets.push_back(group_dofs);
            system.block_element_offsets.push_back(group_elements);
        }
        position += island.num_dofs;
    }
    if (position != system.velocity.size())
        velor_utils::fatal(fmt::format(kDofsPlaced, position, system.velocity.size()));
    lay_out_elimination_tree(in, system);
    // The block of every row follows from the block offsets alone.
    for (const IslandPartition& partition : system.partitions) {
        algebra_sparse::compute_row_to_block(
            velor_utils::slice::subspan(system.block_row_offsets, partition.massgroup_offset,
                                        partition.num_massgroups + 1),
            velor_utils::slice::subspan(system.row_to_block, partition.dof_offset, partition.num_dofs));
    }
    system.row_to_block_ready = true;
}

// What changes every step, apart from the mass blocks: the damping terms and the per-dof
// state of the islands that are not solved on views of the world.
void lay_out_values(const StageInputs& in, IslandedDynamicSystem& system) {
    const auto& hierarchy = in.hierarchy;
    const bool damped = in.damping.num_terms() != 0;
    for (size_t k = 0; k < hierarchy.islands.size(); ++k) {
        const union_::ConstraintIsland& island = hierarchy.islands[k];
        IslandPartition& partition = system.partitions[k];
        partition.damping_offset = system.damping.coefficients.size();
        if (damped) {
            for (uint64_t g = 0; g < island.num_mass_groups; ++g)
                lay_out_damping(in, system, island.mass_group_start + g, g);
        }
        partition.num_damping_forces = system.damping.coefficients.size() - partition.damping_offset;
        if (partition.in_world_order) continue;
        for (uint64_t a = island.articulation_start; a < island.articulation_start + island.num_articulation; ++a) {
            const union_::IslandArticulation& entry = hierarchy.articulations[a];
            lay_out_dofs(in, system, in.scene.articulations[entry.articulation],
                         partition.dof_offset + entry.island_dof_offset);
        }
    }
}

// Whether the solve takes the island's free motion through the articulated-body recursion,
// which reads the world's mass blocks (the solver's uses_tree_free_motion on this layout).
bool takes_tree_path(const StageInputs& in, const IslandedDynamicSystem& system, const union_::ConstraintIsland& island,
                     const IslandPartition& partition) {
    if (partition.num_dofs < algorithm::impulse_method::solver::kTreeFreeMotionMinDofs) return false;
    if (partition.num_unilateral + partition.num_equality != 0) return false;
    if (!one_articulation_per_group(in.hierarchy, island)) return false;
    const auto first = system.damping.coefficients.begin() + static_cast<std::ptrdiff_t>(partition.damping_offset);
    return std::all_of(first, first + static_cast<std::ptrdiff_t>(partition.num_damping_forces),
                       [](float g) { return g == 0.0f; });
}

// Whether the island's explicit accelerations have a nonzero entry: the recursion then forms
// M a from the world's blocks.
bool has_explicit_acceleration(const StageInputs& in, const union_::ConstraintIsland& island) {
    const std::span<const float> accelerations = in.explicit_forces.accelerations;
    for (uint64_t a = island.articulation_start; a < island.articulation_start + island.num_articulation; ++a) {
        const model::Articulation& articulation = in.scene.articulations[in.hierarchy.articulations[a].articulation];
        velor_utils::slice::check(articulation.dof_start, articulation.dof_count, accelerations.size());
        if (korvane_math::lane_arrays::any_nonzero(accelerations.subspan(articulation.dof_start, articulation.dof_count)))
            return true;
    }
    return false;
}

void write_island_blocks(const StageInputs& in, const union_::ConstraintIsland& island,
                         InertiaMatrixBiasForce& inertia) {
    for (uint64_t a = island.articulation_start; a < island.articulation_start + island.num_articulation; ++a) {
        inertia_force::write_block(in.scene, in.hierarchy.articulations[a].articulation, inertia);
    }
}

// The mass blocks of every island that factors them (the solve factors them in place, so they
// are written every step), packed in island order: the recursion reads the world's blocks and
// its islands get neither a copy nor room for one. A waiting block of the world is written
// only for an island that reads it.
void lay_out_mass_blocks(const StageInputs& in, IslandedDynamicSystem& system, InertiaMatrixBiasForce& inertia) {
    const bool trees = has_tree_articulations(in.scene);
    uint64_t elements = 0;
    for (size_t k = 0; k < in.hierarchy.islands.size(); ++k) {
        const union_::ConstraintIsland& island = in.hierarchy.islands[k];
        IslandPartition& partition = system.partitions[k];
        partition.mass_laid_out = !(trees && takes_tree_path(in, system, island, partition));
        partition.mass_element_offset = elements;
        partition.num_mass_elements = partition.mass_laid_out ? island.mass_size : 0;
        elements += partition.num_mass_elements;
    }
    // Shrinking keeps the storage; growing fills only the new entries.
    if (system.mass_values.size() != elements) system.mass_values.resize(elements);
    for (size_t k = 0; k < in.hierarchy.islands.size(); ++k) {
        const union_::ConstraintIsland& island = in.hierarchy.islands[k];
        const IslandPartition& partition = system.partitions[k];
        if (!partition.mass_laid_out) {
            if (has_explicit_acceleration(in, island)) write_island_blocks(in, island, inertia);
            continue;
        }
        if (trees) write_island_blocks(in, island, inertia);
        for (uint64_t g = 0; g < island.num_mass_groups; ++g) {
            const union_::MassGroup& group = in.hierarchy.mass_groups[island.mass_group_start + g];
            lay_out_mass_block(in, system, group, partition.mass_element_offset + group.mass_offset);
        }
    }
}

// The islands of the bodies solved in their centre's velocities (see centre_basis.hpp) on
// copies: their velocities, accelerations and forces turned into those velocities, their mass
// blocks and bias forces the centre's. An island the recursion takes stays as it is.
void solve_centred_bodies_in_centre(const StageInputs& in, IslandedDynamicSystem& system,
                                    std::span<CentredBody> bodies) {
    for (CentredBody& body : bodies) {
        const union_::IslandArticulation& entry = in.hierarchy.entry_of_dof(in.scene, body.dof);
        IslandPartition& partition = model::checked(system.partitions, entry.island);
        if (!partition.mass_laid_out) continue;
        const union_::ConstraintIsland& island = in.hierarchy.islands[entry.island];
        if (partition.in_world_order) {
            // Solved on copies from now on: the world's arrays stay in the joint's velocities.
            partition.in_world_order = false;
            for (uint64_t a = island.articulation_start; a < island.articulation_start + island.num_articulation; ++a) {
                const union_::IslandArticulation& other = in.hierarchy.articulations[a];
                lay_out_dofs(in, system, in.scene.articulations[other.articulation],
                             partition.dof_offset + other.island_dof_offset);
            }
        }
        const uint64_t position = partition.dof_offset + entry.island_dof_offset;
        velor_utils::slice::check(position, 6, system.velocity.size());
        inertia_force::velocities_to_centre(body, system.velocity.data() + position);
        inertia_force::velocities_to_centre(body, system.acceleration.data() + position);
        inertia_force::velocities_to_centre(body, system.explicit_acceleration.data() + position);
        inertia_force::forces_to_centre(body, system.explicit_force.data() + position);
        std::copy_n(body.bias, 6, system.bias_force.begin() + static_cast<std::ptrdiff_t>(position));
        if (body.held) {
            for (uint64_t i = 0; i < 3; ++i) system.bias_force[position + i] += body.swing[i];
        }
        const union_::MassGroup& group = model::checked(in.hierarchy.mass_groups, entry.mass_group);
        const uint64_t size = group.num_dofs;
        const uint64_t start = partition.mass_element_offset + group.mass_offset;
        const uint64_t o = entry.group_dof_offset;
        if (o + 6 > size) velor_utils::fatal(kBlockBeyondGroup);
        velor_utils::slice::check(start, size * size, system.mass_values.size());
        float* block = system.mass_values.data() + start;
        for (uint64_t c = 0; c < 6; ++c) {
            for (uint64_t r = 0; r < 6; ++r) block[(o + c) * size + o + r] = body.mass_block[6 * r + c];
        }
        body.solved_in_centre = true;
    }
}

// Lays the islands out, reusing the layout of the last step while the islands are the same.
// Damping terms of two or more entries extend the elimination tree in place during the solve,
// so a step after one with such terms writes the tree afresh. The rows stay in the store for the placement,
// which keeps their layout while their columns stay the same.
void lay_out_islands(const StageInputs& in, const model::Model& model, ConstraintData& constraint_data) {
    IslandedDynamicSystem& system = constraint_data.system;
    IslandLayoutKey& key = constraint_data.layout_key;
    const IslandLayoutKey wanted{model.uid(), in.hierarchy.generation(), true, false};
    if (key.valid && key.model_uid == wanted.model_uid && key.hierarchy_generation == wanted.hierarchy_generation &&
        system.velocity.size() == in.kinematics.vel.size()) {
        if (!key.without_rows) system.damping.clear();
        if (key.tree_extended) lay_out_elimination_tree(in, system);
    } else {
        key = IslandLayoutKey{};
        // The placement writes every row array whole: they keep their storage and contents
        // through the reset instead of being refilled from zero.
        algorithm::impulse_method::islanded::UnilateralConstraints unilateral = std::move(system.unilateral);
        algorithm::impulse_method::islanded::EqualityConstraints equality = std::move(system.equality);
        std::vector<float> lambda = std::move(system.lambda);
        std::vector<float> eq_lambda = std::move(system.eq_lambda);
        // The mass values are sized with the blocks, for the islands that factor them.
        system.reset(in.kinematics.vel.size(), system.mass_values.size());
        system.unilateral = std::move(unilateral);
        system.equality = std::move(equality);
        system.lambda = std::move(lambda);
        system.eq_lambda = std::move(eq_lambda);
        constraint_data.unilateral_placement.kept = false;
        constraint_data.equality_placement.kept = false;
        lay_out_structure(in, system);
        fill_dof_islands(in.scene, in.hierarchy, constraint_data.dof_island, constraint_data.dof_run_end);
        key = wanted;
    }
    lay_out_values(in, system);
    // A term of one entry links no dofs (a joint's own damping): the tree stays as laid out.
    const auto& terms = system.damping.jacobian.records;
    key.tree_extended =
        std::any_of(terms.begin(), terms.end(), [](const algebra_sparse::csv::CsVecRecord& term) { return term.nnz > 1; });
}

// Without rows every island gets empty row ranges: the placement has nothing to do.
void place_no_rows(const StageInputs& in, ConstraintData& constraint_data) {
    IslandedDynamicSystem& system = constraint_data.system;
    // Placed so by the last step, on the same layout.
    if (constraint_data.layout_key.without_rows) return;
    for (IslandPartition& partition : system.partitions) {
        partition.unilateral_offset = 0;
        partition.num_unilateral = 0;
        partition.equality_offset = 0;
        partition.num_equality = 0;
    }
    constraint_data.unilateral_order.clear();
    constraint_data.unilateral_row_map.clear();
    constraint_data.equality_order.clear();
    constraint_data.equality_row_map.clear();
    system.lambda.clear();
    system.eq_lambda.clear();
    // The store holds no row matrices: the solve gives every island an empty one.
    system.unilateral.clear();
    system.equality.clear();
    constraint_data.unilateral_placement.kept = false;
    constraint_data.equality_placement.kept = false;
    (void)in;
}

void place_rows(const StageInputs& in, ConstraintData& constraint_data) {
    IslandedDynamicSystem& system = constraint_data.system;
    if (constraint_data.unilateral_buffer.num_rows() == 0 && constraint_data.equality_buffer.num_rows() == 0) {
        place_no_rows(in, constraint_data);
        return;
    }
    const PlacementInputs placement{in.scene, in.hierarchy, constraint_data.dof_island, constraint_data.dof_run_end};
    place_unilateral_rows(placement, constraint_data.unilateral_buffer, system,
                          {constraint_data.unilateral_order, constraint_data.unilateral_row_map,
                           constraint_data.unilateral_placement});
    place_equality_rows(
        placement, constraint_data.equality_buffer, system,
        {constraint_data.equality_order, constraint_data.equality_row_map, constraint_data.equality_placement});
}

}  // namespace

void BuildConstraints::run_with_mems(const RunContext& context, velor_utils::mem::ObjectPools& pools) {
    const model::Model& model = context.model;
    data::InstanceState& data = context.data;
    data::PipelineData& pipeline = context.pipeline;
    const auto& scene = model.get<model::LowPhyScene>();
    const auto& options = model.get<model::Options>();
    const bool reporting = reports_enabled(model);
    if (!reporting) remove_constraints_reports(data);

    // Components live behind pointers in the workspace: these stay valid while the plug-ins run.
    const auto& explicit_forces = pipeline.ensure<ExplicitForceData>();
    const auto& damping = pipeline.ensure<ImplicitDampingForces>();
    const auto& damping_groups = pipeline.ensure<MassGroupToDampingForces>();
    ConstraintPluginData* plugin_data = pipeline.try_get_mut<ConstraintPluginData>();
    if (plugin_data == nullptr) {
        auto made = std::make_unique<ConstraintPluginData>();
        made->prepare_for_model(model);
        plugin_data = &pipeline.insert(std::move(made));
    }

    BuildConstraintReport* report = nullptr;
    if (reporting) {
        report = data.try_get_mut<BuildConstraintReport>();
        if (report == nullptr) report = &data.insert(BuildConstraintReport{});
        report->equality_counts.clear();
        report->unilateral_counts.clear();
    }

    // Built in place: taking it out and back would cost two table updates a step.
    ConstraintData* constraint_data = pipeline.try_get_mut<ConstraintData>();
    if (constraint_data == nullptr) constraint_data = &pipeline.insert(std::make_unique<ConstraintData>());
    take_placed_columns(constraint_data->unilateral_placement, constraint_data->unilateral_buffer);
    take_placed_columns(constraint_data->equality_placement, constraint_data->equality_buffer);
    constraint_data->unilateral_buffer.reset(scene.num_dof_vel);
    constraint_data->equality_buffer.reset(scene.num_dof_vel);
    collect_plugin_rows(context, pools, options, *plugin_data, *constraint_data, report);
    CentredBodies* centred = data.try_get_mut<CentredBodies>();
    std::span<CentredBody> centred_bodies;
    if (centred != nullptr && !centred->bodies.empty()) {
        centred_bodies = centred->bodies;
        inertia_force::buffer_rows_to_centre(constraint_data->unilateral_buffer, *centred, false);
        inertia_force::buffer_rows_to_centre(constraint_data->equality_buffer, *centred, true);
    }

    const StageInputs in{scene,
                         pipeline.query<const ConstraintIslandHierarchy&>(),
                         data.query<const data::DofKinematics&>(),
                         data.query<const InertiaMatrixBiasForce&>(),
                         explicit_forces,
                         damping,
                         damping_groups,
                         centred_bodies};
    lay_out_islands(in, model, *constraint_data);
    const bool without_rows = constraint_data->unilateral_buffer.num_rows() == 0 &&
                              constraint_data->equality_buffer.num_rows() == 0 &&
                              constraint_data->system.damping.coefficients.empty();
    // The solve stage adds the world's velocities and accelerations, which it writes.
    constraint_data->system.world = {{},
                                     {},
                                     in.inertia.bias_force,
                                     in.explicit_forces.forces,
                                     in.explicit_forces.accelerations,
                                     scene.dof_acc_dampings};
    place_rows(in, *constraint_data);
    lay_out_mass_blocks(in, constraint_data->system, data.query<InertiaMatrixBiasForce&>());
    solve_centred_bodies_in_centre(in, constraint_data->system, centred_bodies);
    constraint_data->layout_key.without_rows = without_rows;
}

}  // namespace velorin_core::pipeline::constraints
