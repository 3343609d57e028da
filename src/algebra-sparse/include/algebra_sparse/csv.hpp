#pragma once
// Sparse vectors: the read-only view, the builder that appends one sparse row to
// a CSR store, and a set of sparse vectors (each with a dimension) in one storage.
//
// Stored entries are never at or below the zero threshold of the builder that
// wrote them, and their indices ascend strictly.

#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "algebra_sparse/errors.hpp"
#include "velor_utils/fatal.hpp"

namespace algebra_sparse::csv {

inline constexpr const char* kCannotPushZero = "Cannot push zero value to Sparse Vec";
inline constexpr const char* kIndicesNotAscending = "sparse element indices must be in ascending order";
inline constexpr const char* kSetCannotPushZero = "Cannot push zero value to sparse vector";
// {} = new index, previous index.
inline constexpr const char* kSetIndicesNotAscending =
    "Sparse vector indices must be in ascending order, got {} after {}";
// {} = index, dimension.
inline constexpr const char* kSetIndexOutOfBounds = "Index {} out of bounds for vector with dim {}";
// {} = range start, range end / range end, vector count.
inline constexpr const char* kRangeInverted = "range start {} must be <= range end {}";
inline constexpr const char* kRangeBeyondVectors = "range end {} exceeds vector count {}";

struct CsVecView {
    std::span<const uint64_t> indices;
    std::span<const float> values;

    uint64_t nnz() const { return indices.size(); }
    bool empty() const { return indices.empty(); }
};

// Σ values[k] · x[indices[k]] in ascending index order, accumulated in float32.
float dot(CsVecView row, std::span<const float> x);

// dot(row, x) and dot(row, y) in one walk of the row, each summed as dot sums it.
struct DotPair {
    float x;
    float y;
};
// Inline: the dense solve takes it for every row of an island.
inline DotPair dot_pair(CsVecView row, std::span<const float> x, std::span<const float> y) {
    DotPair sums{0.0f, 0.0f};
    for (uint64_t k = 0; k < row.indices.size(); ++k) {
        const uint64_t column = row.indices[k];
        if (column >= x.size() || column >= y.size()) velor_utils::fatal(kMatrixIndexOutOfBounds);
        sums.x += row.values[k] * x[column];
        sums.y += row.values[k] * y[column];
    }
    return sums;
}

// Appends one row to a CSR store (column indices, row offsets, values). The
// row's end offset, relative to `base`, is appended when the builder ends and
// only if at least one entry was appended, so an empty row adds no row.
class CsVecBuilder {
public:
    CsVecBuilder(std::vector<uint64_t>& indices, std::vector<uint64_t>& row_offsets, std::vector<float>& values,
                 uint64_t base, float threshold)
        : indices_(indices), row_offsets_(row_offsets), values_(values), base_(base), threshold_(threshold) {}
    CsVecBuilder(const CsVecBuilder&) = delete;
    CsVecBuilder& operator=(const CsVecBuilder&) = delete;
    ~CsVecBuilder() { finish(); }

    // Appends one entry; a value at or below the threshold or an index that does
    // not ascend is a broken invariant of the caller. Inline, like the rest of a row's
    // building: rows are built one entry at a time every step.
    void push(uint64_t index, float value) {
        if (!(std::fabs(value) > threshold_)) velor_utils::fatal(kCannotPushZero);
        append(index, value);
    }

    // Appends the entry when |value| exceeds the threshold and drops it
    // otherwise; reports whether it was appended.
    bool push_or_drop(uint64_t index, float value) {
        if (!(std::fabs(value) > threshold_)) return false;
        append(index, value);
        return true;
    }

    // Appends (column_offset + k, dense[k]) for every k with |dense[k]| above the
    // threshold; returns the number of entries appended.
    uint64_t push_dense(uint64_t column_offset, std::span<const float> dense);

    uint64_t count() const { return count_; }
    float threshold() const { return threshold_; }

private:
    void append(uint64_t index, float value) {
        if (count_ > 0 && index <= indices_.back()) velor_utils::fatal(kIndicesNotAscending);
        indices_.push_back(index);
        values_.push_back(value);
        ++count_;
    }
    void finish() noexcept {
        if (count_ > 0) row_offsets_.push_back(values_.size() - base_);
    }

    std::vector<uint64_t>& indices_;
    std::vector<uint64_t>& row_offsets_;
    std::vector<float>& values_;
    uint64_t base_;
    uint64_t count_ = 0;
    float threshold_;
};

struct CsVecRecord {
    uint64_t index_start;
    uint64_t value_start;
    uint64_t nnz;
};

// A borrowed run of vectors of a CsVecSet. Records keep their positions in the
// whole set; positions are taken relative to the first record of the view.
struct CsVecSetView {
    std::span<const uint64_t> indices;
    std::span<const float> values;
    std::span<const uint64_t> dims;
    std::span<const CsVecRecord> records;

    uint64_t size() const { return records.size(); }
    // Inline: the dense solve reads every implicit damping force's row through it each step.
    CsVecView vector(uint64_t i) const {
        if (i >= records.size()) velor_utils::fatal(kMatrixIndexOutOfBounds);
        const CsVecRecord& first = records.front();
        const CsVecRecord& record = records[i];
        const uint64_t index_start = record.index_start - first.index_start;
        const uint64_t value_start = record.value_start - first.value_start;
        if (index_start + record.nnz > indices.size() || value_start + record.nnz > values.size()) {
            velor_utils::fatal(kMatrixIndexOutOfBounds);
        }
        return {indices.subspan(index_start, record.nnz), values.subspan(value_start, record.nnz)};
    }
    uint64_t dim(uint64_t i) const { return dims[i]; }
    // Vectors [begin, end) of this view.
    CsVecSetView range(uint64_t begin, uint64_t end) const;
};

class CsVecSet;

// Builds one vector of a CsVecSet; the vector is recorded when the builder
// ends, only if it has at least one entry.
class CsVecSetBuilder {
public:
    CsVecSetBuilder(CsVecSet& set, uint64_t dim, float threshold);
    CsVecSetBuilder(const CsVecSetBuilder&) = delete;
    CsVecSetBuilder& operator=(const CsVecSetBuilder&) = delete;
    ~CsVecSetBuilder() { finish(); }

    // Inline, like CsVecBuilder's: the island assembly pushes its rows entry by entry every step.
    void push(uint64_t index, float value);
    uint64_t count() const { return count_; }

private:
    void finish() noexcept;
    // The broken invariants push reports (never returning).
    [[noreturn]] static void refuse_zero();
    [[noreturn]] static void refuse_not_ascending(uint64_t index, uint64_t previous);
    [[noreturn]] static void refuse_out_of_bounds(uint64_t index, uint64_t dim);

    CsVecSet& set_;
    uint64_t dim_;
    uint64_t index_start_;
    uint64_t value_start_;
    uint64_t count_ = 0;
    float threshold_;
};

class CsVecSet {
public:
    std::vector<uint64_t> indices;
    std::vector<float> values;
    std::vector<uint64_t> dims;
    std::vector<CsVecRecord> records;

    uint64_t size() const { return records.size(); }
    CsVecView vector(uint64_t i) const { return view().vector(i); }
    uint64_t dim(uint64_t i) const { return dims[i]; }
    CsVecSetView view() const { return {indices, values, dims, records}; }
    CsVecSetBuilder builder(uint64_t dim, float threshold) { return CsVecSetBuilder(*this, dim, threshold); }
    // Empties every array, keeping capacity.
    void clear();
};

inline CsVecSetBuilder::CsVecSetBuilder(CsVecSet& set, uint64_t dim, float threshold)
    : set_(set), dim_(dim), index_start_(set.indices.size()), value_start_(set.values.size()), threshold_(threshold) {}

inline void CsVecSetBuilder::push(uint64_t index, float value) {
    if (!(std::fabs(value) > threshold_)) refuse_zero();
    if (count_ > 0) {
        const uint64_t previous = set_.indices.back();
        if (index <= previous) refuse_not_ascending(index, previous);
    }
    if (index >= dim_) refuse_out_of_bounds(index, dim_);
    set_.indices.push_back(index);
    set_.values.push_back(value);
    ++count_;
}

inline void CsVecSetBuilder::finish() noexcept {
    if (count_ == 0) return;
    set_.records.push_back({index_start_, value_start_, count_});
    set_.dims.push_back(dim_);
}

}  // namespace algebra_sparse::csv

namespace algebra_sparse {
using csv::CsVecBuilder;
using csv::CsVecSet;
using csv::CsVecSetView;
using csv::CsVecView;
}  // namespace algebra_sparse
