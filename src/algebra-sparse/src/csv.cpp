/*
 * Multiplies a sparse row with a dense vector, appends dense runs to a sparse vector and cuts
 * ranges out of a set of sparse vectors. Precondition failures in a set stop through fatal with
 * the offending numbers in the message.
 */
#include "algebra_sparse/csv.hpp"

#include <fmt/format.h>
#include <cmath>

#include "algebra_sparse/dense.hpp"
#include "algebra_sparse/record_range.hpp"
#include "velor_utils/fatal.hpp"

namespace algebra_sparse::csv {

using velor_utils::fatal;

float dot(CsVecView row, std::span<const float> x) {
    float sum = 0.0f;
    for (uint64_t k = 0; k < row.indices.size(); ++k) {
        const uint64_t column = row.indices[k];
        // Only stored indices are compared with x, so a short x passes as long as no entry reaches
        // past its end.
        if (column >= x.size()) fatal(kMatrixIndexOutOfBounds);
        sum += row.values[k] * x[column];
    }
    return sum;
}

uint64_t CsVecBuilder::push_dense(uint64_t column_offset, std::span<const float> dense) {
    uint64_t appended = 0;
    // A dropped element still uses up its position: with column_offset 4, element k = 2 goes to
    // column 6 whatever happened to the two before it.
    for (uint64_t k = 0; k < dense.size(); ++k) appended += push_or_drop(column_offset + k, dense[k]) ? 1 : 0;
    return appended;
}

CsVecSetView CsVecSetView::range(uint64_t begin, uint64_t end) const {
    if (begin > end) fatal(fmt::format(kRangeInverted, begin, end));
    if (end > records.size()) fatal(fmt::format(kRangeBeyondVectors, end, records.size()));
    // Answered before records.front() is read, which an empty set does not have.
    if (begin == end) return {{}, {}, {}, {}};
    const CsVecRecord& base = records.front();
    const CsVecRecord& first = records[begin];
    const CsVecRecord& last = records[end - 1];
    // Indices and values have separate starts in each record, so each array gets its own range,
    // with the same nnz closing both.
    const RecordRange index = record_range(base.index_start, first.index_start, last.index_start, last.nnz);
    const RecordRange value = record_range(base.value_start, first.value_start, last.value_start, last.nnz);
    return {indices.subspan(index.begin, index.size()), values.subspan(value.begin, value.size()),
            dims.subspan(begin, end - begin), records.subspan(begin, end - begin)};
}

void CsVecSetBuilder::refuse_zero() { fatal(kSetCannotPushZero); }

void CsVecSetBuilder::refuse_not_ascending(uint64_t index, uint64_t previous) {
    fatal(fmt::format(kSetIndicesNotAscending, index, previous));
}

void CsVecSetBuilder::refuse_out_of_bounds(uint64_t index, uint64_t dim) {
    fatal(fmt::format(kSetIndexOutOfBounds, index, dim));
}

void CsVecSet::clear() {
    indices.clear();
    values.clear();
    dims.clear();
    records.clear();
}

}  // namespace algebra_sparse::csv
