#pragma once
// The two row buffers that constraint plug-ins fill every step: compressed
// sparse rows over the generalized velocities, one force-parameter record and
// one warm-start impulse per row. The assembly stage empties them at the start
// of a step and later copies every row into its island's block of the system.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "algebra_sparse/csv.hpp"
#include "velor_utils/fatal.hpp"

namespace velorin_core::pipeline::constraints::buffer {

// Jacobian entries of magnitude at or below this are dropped on push.
inline constexpr float kPushThreshold = 1e-4f;

inline constexpr const char* kFrictionAfterNormal = "assertion failed: friction.normal_jacobi_index < constraint_index";
inline constexpr const char* kBufferRowOutOfRange = "index out of bounds: constraint buffer row past its last";

// Jacobian sources: each walks its entries in ascending column order and hands
// (column, value) to a sink.

// A dense row slice; entry k is column k + column_offset.
struct DenseRow {
    std::span<const float> values;
    std::uint64_t column_offset = 0;
    template <class Sink>
    void for_each(Sink&& sink) const {
        for (std::size_t k = 0; k < values.size(); ++k) sink(column_offset + k, values[k]);
    }
};

// One (column, value) entry.
struct SingleEntry {
    std::uint64_t column;
    float value;
    template <class Sink>
    void for_each(Sink&& sink) const {
        sink(column, value);
    }
};

// A run of consecutive columns starting at first_column.
struct ConsecutiveRun {
    std::uint64_t first_column;
    std::span<const float> values;
    template <class Sink>
    void for_each(Sink&& sink) const {
        for (std::size_t k = 0; k < values.size(); ++k) sink(first_column + k, values[k]);
    }
};

struct DofCoefficient {
    std::uint64_t dof;
    float coefficient;
};

// (dof, coefficient) entries, each coefficient times `scale`.
struct ScaledDofEntries {
    std::span<const DofCoefficient> entries;
    float scale = 1.0f;
    template <class Sink>
    void for_each(Sink&& sink) const {
        for (const DofCoefficient& entry : entries) sink(entry.dof, scale * entry.coefficient);
    }
};

// (dof, coefficient) entries taken as they are.
struct DofEntries {
    std::span<const DofCoefficient> entries;
    template <class Sink>
    void for_each(Sink&& sink) const {
        for (const DofCoefficient& entry : entries) sink(entry.dof, entry.coefficient);
    }
};

// Precomputed (column, value) pairs, possibly in several chunks.
struct ColumnValuePairs {
    std::span<const std::pair<std::uint64_t, float>> pairs;
    template <class Sink>
    void for_each(Sink&& sink) const {
        for (const auto& [column, value] : pairs) sink(column, value);
    }
};

struct PushResult {
    bool pushed;
    std::uint64_t constraint_index;
};

template <class P>
struct GenericConstraintBuffer {
    std::vector<std::uint64_t> col_indices;
    std::vector<std::uint64_t> row_offsets{0};
    std::vector<float> values;
    std::uint64_t n_cols = 0;
    std::vector<P> params;
    std::vector<float> impulses;  // one a row, pushed and cleared with its params

    // Counted on the impulses: their size needs no division by the size of a P.
    std::uint64_t num_rows() const { return impulses.size(); }

    // Empties the buffer for a new step, keeping capacity.
    void reset(std::uint64_t columns) {
        col_indices.clear();
        row_offsets.clear();
        row_offsets.push_back(0);
        values.clear();
        params.clear();
        impulses.clear();
        n_cols = columns;
    }

    algebra_sparse::CsVecView row(std::uint64_t r) const {
        if (r + 1 >= row_offsets.size()) velor_utils::fatal(kBufferRowOutOfRange);
        const std::uint64_t begin = row_offsets[r];
        const std::uint64_t end = row_offsets[r + 1];
        return {std::span<const std::uint64_t>(col_indices).subspan(begin, end - begin),
                std::span<const float>(values).subspan(begin, end - begin)};
    }

    // Appends the row unless every entry is dropped; the index is the one the
    // row has, or would have had.
    template <class Source>
    PushResult push(const Source& jacobian, const P& row_params, float impulse) {
        const std::uint64_t constraint_index = num_rows();
        std::uint64_t kept = 0;
        {
            algebra_sparse::CsVecBuilder builder(col_indices, row_offsets, values, 0, kPushThreshold);
            jacobian.for_each([&](std::uint64_t column, float value) { builder.push_or_drop(column, value); });
            kept = builder.count();
        }
        if (kept == 0) return {false, constraint_index};
        if constexpr (requires { row_params.friction; }) {
            if (row_params.friction.has_value() && !(row_params.friction->normal_jacobi_index < constraint_index)) {
                velor_utils::fatal(kFrictionAfterNormal);
            }
        }
        params.push_back(row_params);
        impulses.push_back(impulse);
        return {true, constraint_index};
    }

    // push for a row given as strictly ascending columns and their values, written straight
    // into the buffer's arrays: the same kept entries, the same result.
    PushResult push_entries(std::span<const std::uint64_t> columns, std::span<const float> entry_values,
                            const P& row_params, float impulse) {
        return push_entries(columns.first(std::min(columns.size(), entry_values.size())), entry_values.data(), 1,
                            row_params, impulse);
    }

    // The same for column k's value at entry_values[k · stride] (one of several rows whose values
    // were computed side by side).
    PushResult push_entries(std::span<const std::uint64_t> columns, const float* entry_values, std::size_t stride,
                            const P& row_params, float impulse) {
        const std::uint64_t constraint_index = num_rows();
        const std::size_t start = col_indices.size();
        const std::size_t n = columns.size();
        bool first = true;
        std::uint64_t last = 0;
        const float* value_at = entry_values;
        for (std::size_t k = 0; k < n; ++k, value_at += stride) {
            const float value = *value_at;
            if (!(std::fabs(value) > kPushThreshold)) continue;
            const std::uint64_t column = columns[k];
            if (!first && column <= last) velor_utils::fatal(algebra_sparse::csv::kIndicesNotAscending);
            first = false;
            last = column;
            col_indices.push_back(column);
            values.push_back(value);
        }
        return finish_row(start, constraint_index, row_params, impulse);
    }

    // The same for columns the caller knows to ascend strictly (several rows over one column
    // list, checked once): the kept entries ascend with them, so no entry is tested.
    PushResult push_ascending_entries(std::span<const std::uint64_t> columns, const float* entry_values,
                                      std::size_t stride, const P& row_params, float impulse) {
        const std::uint64_t constraint_index = num_rows();
        const std::size_t start = col_indices.size();
        const std::size_t n = columns.size();
        const float* value_at = entry_values;
        for (std::size_t k = 0; k < n; ++k, value_at += stride) {
            const float value = *value_at;
            if (!(std::fabs(value) > kPushThreshold)) continue;
            col_indices.push_back(columns[k]);
            values.push_back(value);
        }
        return finish_row(start, constraint_index, row_params, impulse);
    }

    template <class Source>
    bool push2(const Source& jacobian, const P& row_params, float impulse) {
        return push(jacobian, row_params, impulse).pushed;
    }

private:
    // Ends a row whose entries were appended from start: dropped when none was kept.
    PushResult finish_row(std::size_t start, std::uint64_t constraint_index, const P& row_params, float impulse) {
        if (col_indices.size() == start) return {false, constraint_index};
        if constexpr (requires { row_params.friction; }) {
            if (row_params.friction.has_value() && !(row_params.friction->normal_jacobi_index < constraint_index)) {
                velor_utils::fatal(kFrictionAfterNormal);
            }
        }
        row_offsets.push_back(col_indices.size());
        params.push_back(row_params);
        impulses.push_back(impulse);
        return {true, constraint_index};
    }
};

}  // namespace velorin_core::pipeline::constraints::buffer
