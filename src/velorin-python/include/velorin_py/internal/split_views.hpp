#pragma once
// Writable and strided per-world views of flat buffers, beside ChunkedSlice:
// each has a length (the worlds it covers), an item per world and a split at
// a world count whose halves address disjoint elements, so workers write one
// buffer without locks. None copies or allocates.

#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <utility>

#include "velor_utils/fatal.hpp"
#include "velorin_py/internal/chunked_slice.hpp"

namespace velorin_py::internal {

inline constexpr std::string_view kMutNotDivisible = "assertion failed: data.len().is_multiple_of(chunk_size)";
inline constexpr std::string_view kRowWidthZero = "assertion failed: row_width > 0";
inline constexpr std::string_view kRowsNotDivisible = "assertion failed: data.len().is_multiple_of(row_width)";
inline constexpr std::string_view kMidPastEnd = "mid > len";
inline constexpr std::string_view kStridedMidPastEnd = "assertion failed: index <= self.len_of(axis)";

// World k owns elements [k * chunk, (k + 1) * chunk) of an output buffer.
template <class T>
class ChunkedSliceMut {
public:
    ChunkedSliceMut(std::span<T> data, size_t chunk) : data_(data), chunk_(chunk) {
        if (chunk == 0) velor_utils::fatal(kChunkSizeZero);
        if (data.size() % chunk != 0) velor_utils::fatal(kMutNotDivisible);
    }
    size_t len() const { return data_.size() / chunk_; }
    std::span<T> operator[](size_t k) const { return data_.subspan(k * chunk_, chunk_); }
    std::pair<ChunkedSliceMut, ChunkedSliceMut> split_at(size_t mid) && {
        if (mid > len()) velor_utils::fatal(kMidPastEnd);
        return {ChunkedSliceMut(data_.first(mid * chunk_), chunk_), ChunkedSliceMut(data_.subspan(mid * chunk_), chunk_)};
    }

private:
    std::span<T> data_;
    size_t chunk_;
};

// The rows listed in `rows` (strictly ascending) of a buffer of rows of
// `width`; `data` starts at row `base`. Rows not listed are never touched.
class SelectedRowsMut {
public:
    SelectedRowsMut(std::span<float> data, size_t width, std::span<const size_t> rows)
        : data_(data), rows_(rows), width_(width) {
        if (width == 0) velor_utils::fatal(kRowWidthZero);
        if (data.size() % width != 0) velor_utils::fatal(kRowsNotDivisible);
    }
    size_t len() const { return rows_.size(); }
    std::span<const size_t> rows() const { return rows_; }
    size_t base() const { return base_; }
    std::span<float> operator[](size_t i) const {
        if (rows_[i] < base_) velor_utils::fatal(kMidPastEnd);
        const size_t offset = (rows_[i] - base_) * width_;
        if (offset > data_.size() || width_ > data_.size() - offset) velor_utils::fatal(kMidPastEnd);
        return data_.subspan(offset, width_);
    }
    std::pair<SelectedRowsMut, SelectedRowsMut> split_at(size_t mid) && {
        if (mid > len()) velor_utils::fatal(kMidPastEnd);
        if (mid == len()) return {*this, SelectedRowsMut({}, width_, {}, base_)};
        if (rows_[mid] < base_) velor_utils::fatal(kMidPastEnd);
        const size_t cut = (rows_[mid] - base_) * width_;
        if (cut > data_.size()) velor_utils::fatal(kMidPastEnd);
        return {SelectedRowsMut(data_.first(cut), width_, rows_.first(mid), base_),
                SelectedRowsMut(data_.subspan(cut), width_, rows_.subspan(mid), rows_[mid])};
    }

private:
    SelectedRowsMut(std::span<float> data, size_t width, std::span<const size_t> rows, size_t base)
        : data_(data), rows_(rows), width_(width), base_(base) {}
    std::span<float> data_;
    std::span<const size_t> rows_;
    size_t width_;
    size_t base_ = 0;
};

// One value per world read in place with the caller's stride (in elements).
class StridedSlice {
public:
    StridedSlice(const float* start, size_t length, ptrdiff_t stride) : start_(start), length_(length), stride_(stride) {}
    size_t len() const { return length_; }
    float operator[](size_t i) const { return start_[static_cast<ptrdiff_t>(i) * stride_]; }
    std::pair<StridedSlice, StridedSlice> split_at(size_t mid) && {
        if (mid > length_) velor_utils::fatal(kStridedMidPastEnd);
        const float* right = mid == length_ ? start_ : start_ + static_cast<ptrdiff_t>(mid) * stride_;
        return {StridedSlice(start_, mid, stride_), StridedSlice(right, length_ - mid, stride_)};
    }

private:
    const float* start_;
    size_t length_;
    ptrdiff_t stride_;
};

// One row of N values per world, read in place with the caller's row and
// column strides (in elements).
template <size_t N>
class StridedRows {
public:
    StridedRows(const float* start, size_t rows, ptrdiff_t row_stride, ptrdiff_t column_stride)
        : start_(start), rows_(rows), row_stride_(row_stride), column_stride_(column_stride) {}
    size_t len() const { return rows_; }
    std::array<float, N> operator[](size_t i) const {
        std::array<float, N> row;
        const float* first = start_ + static_cast<ptrdiff_t>(i) * row_stride_;
        for (size_t c = 0; c < N; ++c) row[c] = first[static_cast<ptrdiff_t>(c) * column_stride_];
        return row;
    }
    std::pair<StridedRows, StridedRows> split_at(size_t mid) && {
        if (mid > rows_) velor_utils::fatal(kStridedMidPastEnd);
        return {StridedRows(start_, mid, row_stride_, column_stride_),
                StridedRows(start_ + static_cast<ptrdiff_t>(mid) * row_stride_, rows_ - mid, row_stride_,
                            column_stride_)};
    }

private:
    const float* start_;
    size_t rows_;
    ptrdiff_t row_stride_;
    ptrdiff_t column_stride_;
};

}  // namespace velorin_py::internal
