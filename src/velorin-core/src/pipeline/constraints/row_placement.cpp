#include "velorin_core/pipeline/constraints/row_placement.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "algebra_sparse/dense.hpp"
#include "velor_utils/fatal.hpp"
#include "velorin_core/model/checked.hpp"

namespace velorin_core::pipeline::constraints {

namespace {

using algorithm::impulse_method::islanded::EqualityConstraints;
using algorithm::impulse_method::islanded::FrictionLink;
using algorithm::impulse_method::islanded::IslandedDynamicSystem;
using algorithm::impulse_method::islanded::IslandPartition;
using algorithm::impulse_method::islanded::UnilateralConstraints;
using algorithm::impulse_method::solver::constraint::ForceParams;
using algorithm::impulse_method::solver::constraint::UnilateralForceParams;

// {} = kind, buffer row, island of its first column, other island.
constexpr const char* kRowSpansIslands = "{} constraint row {} spans islands {} and {}";
// {} = friction row, its island, its normal row, that row's island.
constexpr const char* kFrictionApartFromNormal = "friction row {} lies in island {} but its normal row {} in island {}";
constexpr const char* kEmptyBufferRow = "{} constraint row {} has no entries";

// The partition fields of one row kind.
struct KindRanges {
    uint64_t IslandPartition::*offset;
    uint64_t IslandPartition::*count;
    const char* name;
};
constexpr KindRanges kUnilateral{&IslandPartition::unilateral_offset, &IslandPartition::num_unilateral, "unilateral"};
constexpr KindRanges kEquality{&IslandPartition::equality_offset, &IslandPartition::num_equality, "equality"};

uint64_t island_of(const PlacementInputs& in, uint64_t dof) {
    if (dof < in.dof_island.size() && in.dof_island[dof] != model::kNoIndex) return in.dof_island[dof];
    // Not in the table: the hierarchy's own lookup reports the fault.
    return in.hierarchy.entry_of_dof(in.scene, dof).island;
}

// The island of every row (that of its first column, every column checked against it),
// the islands' row ranges, and the two maps, rows of one island in buffer order.
template <class Buffer>
void order_rows(const PlacementInputs& in, const Buffer& buffer, std::span<IslandPartition> partitions,
                const KindRanges& kind, const PlacementMaps& maps) {
    const uint64_t rows = buffer.num_rows();
    const std::span<const uint64_t> offsets = buffer.row_offsets;
    const std::span<const uint64_t> columns = buffer.col_indices;
    RowPlacement& kept = maps.kept;
    kept.row_island.resize(rows);
    kept.island_cursor.assign(partitions.size(), 0);
    for (uint64_t r = 0; r < rows; ++r) {
        const uint64_t begin = offsets[r];
        const uint64_t end = offsets[r + 1];
        if (begin >= end) velor_utils::fatal(fmt::format(fmt::runtime(kEmptyBufferRow), kind.name, r));
        const uint64_t first_column = columns[begin];
        const uint64_t island = island_of(in, first_column);
        // A row's columns ascend: when its last one lies in its first one's articulation, every
        // column of the row does, and so in that articulation's island.
        const bool one_articulation =
            first_column < in.dof_run_end.size() && columns[end - 1] <= in.dof_run_end[first_column];
        for (uint64_t j = one_articulation ? end : begin + 1; j < end; ++j) {
            const uint64_t other = island_of(in, columns[j]);
            if (other != island) velor_utils::fatal(fmt::format(kRowSpansIslands, kind.name, r, island, other));
        }
        kept.row_island[r] = island;
        ++model::checked(kept.island_cursor, island);
    }
    uint64_t start = 0;
    for (size_t k = 0; k < partitions.size(); ++k) {
        partitions[k].*kind.offset = start;
        partitions[k].*kind.count = kept.island_cursor[k];
        kept.island_cursor[k] = start;
        start += partitions[k].*kind.count;
    }
    maps.order.resize(rows);
    maps.row_map.resize(rows);
    bool in_order = true;
    for (uint64_t r = 0; r < rows; ++r) {
        const uint64_t p = kept.island_cursor[kept.row_island[r]]++;
        maps.order[p] = r;
        maps.row_map[r] = p;
        in_order = in_order && p == r;
    }
    kept.in_order = in_order;
}

// Writes every island's matrix (an empty one for an island without rows) with the rows in
// position order, columns island-local, and the buffer entry each stored value comes from.
// Island-local columns ascend with the world columns within a mass group, but an island
// orders its dofs group by group: a row over articulations of two groups can map out of
// order and is then sorted by its local columns. Returns whether every row kept its order.
template <class Buffer>
bool write_matrices(const union_::ConstraintIslandHierarchy& hierarchy, const Buffer& buffer,
                    std::span<const IslandPartition> partitions, const KindRanges& kind,
                    std::span<const uint64_t> order, algebra_sparse::CsrMatrixSet& set,
                    std::vector<uint64_t>& value_source) {
    const uint64_t* offsets = buffer.row_offsets.data();
    const uint64_t* columns = buffer.col_indices.data();
    const std::span<const uint64_t> dof_map = hierarchy.dof_to_island_dof;
    const uint64_t islands = partitions.size();
    const uint64_t entries = buffer.col_indices.size();
    set.indices.resize(entries);
    set.values.resize(entries);
    value_source.resize(entries);
    set.row_offsets.resize(buffer.num_rows() + islands);
    set.ncols.resize(islands);
    set.records.resize(islands);
    uint64_t* local_columns = set.indices.data();
    uint64_t* sources = value_source.data();
    uint64_t* row_offsets = set.row_offsets.data();
    bool kept_order = true;
    uint64_t entry = 0;
    uint64_t offset_slot = 0;
    for (uint64_t k = 0; k < islands; ++k) {
        const IslandPartition& partition = partitions[k];
        const uint64_t entry_start = entry;
        const uint64_t first_slot = offset_slot;
        row_offsets[offset_slot++] = 0;
        const uint64_t first = partition.*kind.offset;
        for (uint64_t p = first; p < first + partition.*kind.count; ++p) {
            const uint64_t r = order[p];
            const uint64_t begin = offsets[r];
            const uint64_t end = offsets[r + 1];
            const uint64_t row_start = entry;
            // Whether every local column lies above the one before it (the first has none before it).
            bool ascending = true;
            uint64_t last = 0;
            for (uint64_t j = begin; j < end; ++j) {
                const uint64_t local = model::checked(dof_map, columns[j]);
                if (j > begin) ascending &= local > last;
                last = local;
                local_columns[entry] = local;
                sources[entry] = j;
                ++entry;
            }
            if (!ascending) {
                kept_order = false;
                // Kept per thread, so that steady steps reuse its capacity.
                thread_local std::vector<std::pair<uint64_t, uint64_t>> pairs;
                pairs.clear();
                for (uint64_t e = row_start; e < entry; ++e) pairs.emplace_back(local_columns[e], sources[e]);
                std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
                for (uint64_t e = row_start; e < entry; ++e) {
                    local_columns[e] = pairs[e - row_start].first;
                    sources[e] = pairs[e - row_start].second;
                }
            }
            row_offsets[offset_slot++] = entry - entry_start;
        }
        set.ncols[k] = partition.num_dofs;
        set.records[k] = {entry_start, entry - entry_start, first_slot, offset_slot - first_slot};
    }
    return kept_order;
}

// The values of the laid-out rows: one run when every row sits at its own position in its
// own order, else each from its source entry.
void copy_values(std::span<const float> values, std::span<const uint64_t> value_source, bool in_order,
                 algebra_sparse::CsrMatrixSet& set) {
    if (in_order) {
        if (!values.empty()) std::memcpy(set.values.data(), values.data(), values.size() * sizeof(float));
        return;
    }
    float* target = set.values.data();
    const uint64_t* sources = value_source.data();
    const uint64_t n = value_source.size();
    for (uint64_t e = 0; e < n; ++e) target[e] = values[sources[e]];
}

// Lays the Jacobians out afresh unless the buffer's rows have the columns of the kept
// layout, then copies the values; the row maps and ranges are those of the layout.
template <class Buffer>
void place_matrices(const PlacementInputs& in, const Buffer& buffer, std::span<IslandPartition> partitions,
                    const KindRanges& kind, const PlacementMaps& maps, algebra_sparse::CsrMatrixSet& set) {
    RowPlacement& kept = maps.kept;
    if (!(kept.kept && set.size() == partitions.size() && kept.placed_row_offsets == buffer.row_offsets &&
          kept.placed_columns == buffer.col_indices)) {
        order_rows(in, buffer, partitions, kind, maps);
        const bool kept_order = write_matrices(in.hierarchy, buffer, partitions, kind, maps.order, set, kept.value_source);
        kept.in_order = kept.in_order && kept_order;
        // The buffer's columns become placed_* when the next step takes them over.
        kept.kept = true;
    }
    copy_values(buffer.values, kept.value_source, kept.in_order, set);
}

template <class T>
std::span<T> sized(std::vector<T>& array, uint64_t length) {
    array.resize(length);
    return array;
}

// The warm starts in position order.
template <class Buffer>
void gather_impulses(const Buffer& buffer, std::span<const uint64_t> order, std::vector<float>& lambda) {
    const std::span<float> target = sized(lambda, order.size());
    for (uint64_t p = 0; p < order.size(); ++p) target[p] = buffer.impulses[order[p]];
}

}  // namespace

void fill_dof_islands(const model::LowPhyScene& scene, const union_::ConstraintIslandHierarchy& hierarchy,
                      std::vector<uint64_t>& dof_island, std::vector<uint64_t>& dof_run_end) {
    dof_island.assign(scene.num_dof_vel, model::kNoIndex);
    // 0 lets no row of two or more columns past its check; a row of one has nothing to check.
    dof_run_end.assign(scene.num_dof_vel, 0);
    for (const union_::IslandArticulation& entry : hierarchy.articulations) {
        const model::Articulation& articulation = scene.articulations[entry.articulation];
        const uint64_t last = articulation.dof_start + articulation.dof_count - 1;
        for (uint64_t k = 0; k < articulation.dof_count; ++k) {
            model::checked(dof_island, articulation.dof_start + k) = entry.island;
            dof_run_end[articulation.dof_start + k] = last;
        }
    }
}

void place_unilateral_rows(const PlacementInputs& in, const buffer::GenericConstraintBuffer<UnilateralForceParams>& buffer,
                           IslandedDynamicSystem& system, const PlacementMaps& maps) {
    const std::span<IslandPartition> partitions = system.partitions;
    UnilateralConstraints& target = system.unilateral;
    place_matrices(in, buffer, partitions, kUnilateral, maps, target.jacobian);
    const uint64_t rows = buffer.num_rows();
    const std::span<float> bounciness = sized(target.bounciness, rows);
    const std::span<float> position_error = sized(target.position_error, rows);
    const std::span<float> scale = sized(target.inv_eff_mass_scale, rows);
    const std::span<float> add = sized(target.inv_eff_mass_add, rows);
    const std::span<float> lower = sized(target.lambda_lower_bound, rows);
    const std::span<float> upper = sized(target.lambda_upper_bound, rows);
    const std::span<FrictionLink> friction = sized(target.friction, rows);
    const std::span<float> reference = sized(target.inv_mass_reference, rows);
    const std::span<const uint64_t> row_island = maps.kept.row_island;
    for (uint64_t p = 0; p < rows; ++p) {
        const uint64_t r = maps.order[p];
        const UnilateralForceParams& params = buffer.params[r];
        FrictionLink link;
        if (params.friction) {
            // A friction row is bounded by its normal row's impulse, so both must be solved together.
            const uint64_t normal = params.friction->normal_jacobi_index;
            const uint64_t island = row_island[r];
            const uint64_t normal_island = model::checked(row_island, normal);
            if (normal_island != island) {
                velor_utils::fatal(fmt::format(kFrictionApartFromNormal, r, island, normal, normal_island));
            }
            // The normal row lies earlier in the same island.
            const uint64_t first = partitions[island].unilateral_offset;
            const uint64_t normal_position = maps.row_map[normal];
            if (normal_position < first || normal_position >= p) {
                velor_utils::fatal(algebra_sparse::kMatrixIndexOutOfBounds);
            }
            link = {1, normal_position - first, params.friction->friction};
        }
        bounciness[p] = params.bounciness;
        position_error[p] = params.force.position_error;
        scale[p] = params.force.inv_eff_mass_scale;
        add[p] = params.force.inv_eff_mass_add;
        lower[p] = params.lambda_lower_bound;
        upper[p] = params.lambda_upper_bound;
        friction[p] = link;
        reference[p] = params.inv_mass_reference;
    }
    gather_impulses(buffer, maps.order, system.lambda);
}

void place_equality_rows(const PlacementInputs& in, const buffer::GenericConstraintBuffer<ForceParams>& buffer,
                         IslandedDynamicSystem& system, const PlacementMaps& maps) {
    EqualityConstraints& target = system.equality;
    place_matrices(in, buffer, system.partitions, kEquality, maps, target.jacobian);
    const uint64_t rows = buffer.num_rows();
    const std::span<float> position_error = sized(target.position_error, rows);
    const std::span<float> scale = sized(target.inv_eff_mass_scale, rows);
    const std::span<float> add = sized(target.inv_eff_mass_add, rows);
    for (uint64_t p = 0; p < rows; ++p) {
        const ForceParams& params = buffer.params[maps.order[p]];
        position_error[p] = params.position_error;
        scale[p] = params.inv_eff_mass_scale;
        add[p] = params.inv_eff_mass_add;
    }
    gather_impulses(buffer, maps.order, system.eq_lambda);
}

}  // namespace velorin_core::pipeline::constraints
