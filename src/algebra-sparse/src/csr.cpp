/*
 * Appends CSR matrices to the shared arrays of a set, hands out bounds-checked views of them and
 * expands a single matrix to dense form. Between begin_matrix and end_matrix the rows of one
 * matrix go to the end of the arrays; end_matrix then stores a record of its absolute starts and
 * counts. Views subtract the starts of their own first record, so a range can reuse the records
 * unchanged over narrower arrays.
 */
#include "algebra_sparse/csr.hpp"

#include "algebra_sparse/record_range.hpp"
#include "velor_utils/fatal.hpp"

namespace algebra_sparse::csr {

using velor_utils::fatal;

DenseMatrix to_dense(const CsrMatrixView& view) {
    const uint64_t rows = view.nrows();
    DenseMatrix dense = DenseMatrix::Zero(static_cast<Eigen::Index>(rows), static_cast<Eigen::Index>(view.ncols));
    for (uint64_t i = 0; i < rows; ++i) {
        const csv::CsVecView row = view.row(i);
        for (uint64_t k = 0; k < row.nnz(); ++k) {
            if (row.indices[k] >= view.ncols) fatal(kMatrixIndexOutOfBounds);
            // Assigns rather than adds: if a row held the same column twice, the later value would
            // stand.
            dense(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(row.indices[k])) = row.values[k];
        }
    }
    return dense;
}

void CsrMatrix::clear() {
    indices.clear();
    values.clear();
    // A matrix of n rows has n + 1 offsets, so one 0 has to remain even when no row does.
    row_offsets.assign(1, 0);
}

CsrMatrixView CsrMatrixSetView::view(uint64_t i) const {
    if (i >= records.size()) fatal(kMatrixIndexOutOfBounds);
    const CsrMatrixRecord& first = records.front();
    const CsrMatrixRecord& record = records[i];
    // Rebases absolute starts to this view. For records with row_offset_start 0, 3 and 4, a view
    // that begins at the second one finds the third at 4 − 3 = 1.
    const uint64_t entry_start = record.entry_start - first.entry_start;
    const uint64_t offset_start = record.row_offset_start - first.row_offset_start;
    if (entry_start + record.entry_count > indices.size() || entry_start + record.entry_count > values.size() ||
        offset_start + record.row_offset_count > row_offsets.size()) {
        fatal(kMatrixIndexOutOfBounds);
    }
    return {indices.subspan(entry_start, record.entry_count),
            row_offsets.subspan(offset_start, record.row_offset_count), values.subspan(entry_start, record.entry_count),
            ncols[i]};
}

CsrMatrixSetView CsrMatrixSetView::range(uint64_t begin, uint64_t end) const {
    if (begin > end || end > records.size()) fatal(kMatrixIndexOutOfBounds);
    // An empty run has no last record, and end - 1 would wrap around for end = 0, so this returns
    // before any record is read.
    if (begin == end) return {{}, {}, {}, {}, {}};
    const CsrMatrixRecord& base = records.front();
    const CsrMatrixRecord& first = records[begin];
    const CsrMatrixRecord& last = records[end - 1];
    const RecordRange entries = record_range(base.entry_start, first.entry_start, last.entry_start, last.entry_count);
    const RecordRange offsets =
        record_range(base.row_offset_start, first.row_offset_start, last.row_offset_start, last.row_offset_count);
    return {indices.subspan(entries.begin, entries.size()), values.subspan(entries.begin, entries.size()),
            row_offsets.subspan(offsets.begin, offsets.size()), ncols.subspan(begin, end - begin),
            records.subspan(begin, end - begin)};
}

CsrMatrixStart CsrMatrixSet::begin_matrix() {
    CsrMatrixStart start{values.size(), row_offsets.size()};
    // Pushed after start has noted the array lengths, so this leading 0 belongs to the new matrix.
    // A matrix without rows therefore still owns one offset.
    row_offsets.push_back(0);
    return start;
}

void CsrMatrixSet::end_matrix(const CsrMatrixStart& start, uint64_t columns) {
    ncols.push_back(columns);
    // The counts are whatever was appended since begin_matrix, so matrices must be written one at
    // a time, each ended before the next begins.
    records.push_back({start.entry_start, values.size() - start.entry_start, start.row_offset_start,
                       row_offsets.size() - start.row_offset_start});
}

CsrMatrixSet CsrMatrixSet::clone() const {
    CsrMatrixSet copy;
    copy.indices.reserve(indices.size());
    copy.values.reserve(values.size());
    copy.row_offsets.reserve(row_offsets.size());
    copy.ncols.reserve(ncols.size());
    copy.records.reserve(records.size());
    copy.indices.assign(indices.begin(), indices.end());
    copy.values.assign(values.begin(), values.end());
    copy.row_offsets.assign(row_offsets.begin(), row_offsets.end());
    copy.ncols.assign(ncols.begin(), ncols.end());
    copy.records.assign(records.begin(), records.end());
    return copy;
}

// Leaves no offset behind, unlike CsrMatrix::clear, because begin_matrix pushes the leading 0 of
// each matrix.
void CsrMatrixSet::clear() {
    indices.clear();
    values.clear();
    row_offsets.clear();
    ncols.clear();
    records.clear();
}

}  // namespace algebra_sparse::csr
