#pragma once
// Compressed-sparse-row matrices: the borrowed view, the owned matrix, and a
// set of CSR matrices (one per island) sharing one storage.

#include <cstdint>
#include <span>
#include <vector>

#include "algebra_sparse/csv.hpp"
#include "algebra_sparse/dense.hpp"
#include "velor_utils/fatal.hpp"

namespace algebra_sparse::csr {

struct CsrMatrixView {
    std::span<const uint64_t> indices;      // column of every entry, ascending within a row
    std::span<const uint64_t> row_offsets;  // rows + 1, first 0, last = entries
    std::span<const float> values;
    uint64_t ncols = 0;

    uint64_t nrows() const { return row_offsets.empty() ? 0 : row_offsets.size() - 1; }
    uint64_t nnz() const { return indices.size(); }
    // Inline: every row solver walks rows in its innermost loops.
    csv::CsVecView row(uint64_t i) const {
        if (i + 1 >= row_offsets.size()) velor_utils::fatal(kMatrixIndexOutOfBounds);
        const uint64_t begin = row_offsets[i];
        const uint64_t end = row_offsets[i + 1];
        if (begin > end || end > indices.size() || end > values.size()) velor_utils::fatal(kMatrixIndexOutOfBounds);
        return {indices.subspan(begin, end - begin), values.subspan(begin, end - begin)};
    }
    // Row i times a dense vector.
    float row_dot(uint64_t i, std::span<const float> x) const { return csv::dot(row(i), x); }
    // visit(i, columns, values, count) for every row in order, as row(i) gives them, with the
    // arrays read once for all rows rather than through a checked view of each.
    template <class Visit>
    void for_each_row(Visit visit) const {
        const uint64_t rows = nrows();
        if (rows == 0) return;
        const uint64_t* const offsets = row_offsets.data();
        const uint64_t entries = indices.size() < values.size() ? indices.size() : values.size();
        uint64_t begin = offsets[0];
        for (uint64_t i = 0; i < rows; ++i) {
            const uint64_t end = offsets[i + 1];
            if (begin > end || end > entries) velor_utils::fatal(kMatrixIndexOutOfBounds);
            visit(i, indices.data() + begin, values.data() + begin, end - begin);
            begin = end;
        }
    }
};

// A new dense nrows × ncols matrix holding the view's entries.
DenseMatrix to_dense(const CsrMatrixView& view);

class CsrMatrix {
public:
    std::vector<uint64_t> indices;
    std::vector<uint64_t> row_offsets{0};
    std::vector<float> values;
    uint64_t ncols = 0;

    CsrMatrix() = default;
    explicit CsrMatrix(uint64_t columns) : ncols(columns) {}

    CsrMatrixView view() const { return {indices, row_offsets, values, ncols}; }
    uint64_t nrows() const { return row_offsets.size() - 1; }
    // Builder for the next row; the row is added when the builder ends.
    csv::CsVecBuilder row_builder(float threshold) {
        return csv::CsVecBuilder(indices, row_offsets, values, 0, threshold);
    }
    // Back to zero rows of the same column count, keeping capacity.
    void clear();
};

struct CsrMatrixRecord {
    uint64_t entry_start;
    uint64_t entry_count;
    uint64_t row_offset_start;
    uint64_t row_offset_count;  // rows + 1
};

// A borrowed run of matrices of a CsrMatrixSet. Records keep their positions in
// the whole set; positions are taken relative to the first record of the view.
struct CsrMatrixSetView {
    std::span<const uint64_t> indices;
    std::span<const float> values;
    std::span<const uint64_t> row_offsets;
    std::span<const uint64_t> ncols;
    std::span<const CsrMatrixRecord> records;

    uint64_t size() const { return records.size(); }
    CsrMatrixView view(uint64_t i) const;
    // Matrices [begin, end) of this view.
    CsrMatrixSetView range(uint64_t begin, uint64_t end) const;
};

// Where a matrix begins in a CsrMatrixSet while its rows are being written.
struct CsrMatrixStart {
    uint64_t entry_start;
    uint64_t row_offset_start;
};

class CsrMatrixSet {
public:
    std::vector<uint64_t> indices;
    std::vector<float> values;
    std::vector<uint64_t> row_offsets;
    std::vector<uint64_t> ncols;
    std::vector<CsrMatrixRecord> records;

    uint64_t size() const { return records.size(); }
    CsrMatrixSetView view() const { return {indices, values, row_offsets, ncols, records}; }
    CsrMatrixView view(uint64_t i) const { return view().view(i); }

    // Starts a matrix: appends its first row offset 0.
    CsrMatrixStart begin_matrix();
    // Builder for the next row of the matrix begun at `start`.
    csv::CsVecBuilder row_builder(const CsrMatrixStart& start, float threshold) {
        return csv::CsVecBuilder(indices, row_offsets, values, start.entry_start, threshold);
    }
    // Ends the matrix begun at `start`: appends its column count and record.
    void end_matrix(const CsrMatrixStart& start, uint64_t columns);

    // Copy whose arrays have capacity equal to their length.
    CsrMatrixSet clone() const;
    // Empties every array, keeping capacity.
    void clear();
};

}  // namespace algebra_sparse::csr

namespace algebra_sparse {
using csr::CsrMatrix;
using csr::CsrMatrixRecord;
using csr::CsrMatrixSet;
using csr::CsrMatrixSetView;
using csr::CsrMatrixStart;
using csr::CsrMatrixView;
using csr::to_dense;
}  // namespace algebra_sparse
