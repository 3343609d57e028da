#pragma once
// A flat input cut into one row per world. Inputs taken by the flat rule (any
// shape, only the element count matters) are checked here before a loop
// starts, so a wrong count writes no world.

#include <fmt/format.h>

#include <cstddef>
#include <span>
#include <string_view>
#include <utility>

#include "velor_utils/fatal.hpp"

namespace velorin_py::internal {

inline constexpr std::string_view kChunkSizeZero = "assertion failed: chunk_size > 0";
inline constexpr std::string_view kNotDivisible = " data length {} is not divisible by chunk size {}";
inline constexpr std::string_view kInconsistentLength = "ParallelZip: inconsistent length {} != {}";

// Stops with the zip's text unless a loop over `worlds` worlds gets `rows` rows.
inline void check_zip_length(size_t worlds, size_t rows) {
    if (worlds != rows) velor_utils::fatal(fmt::format(fmt::runtime(kInconsistentLength), worlds, rows));
}

class ChunkedSlice {
public:
    // Stops with kChunkSizeZero or kNotDivisible unless `data` holds whole rows of `chunk`.
    ChunkedSlice(std::span<const float> data, size_t chunk) : data_(data), chunk_(chunk) {
        if (chunk == 0) velor_utils::fatal(kChunkSizeZero);
        if (data.size() % chunk != 0) velor_utils::fatal(fmt::format(fmt::runtime(kNotDivisible), data.size(), chunk));
    }
    size_t size() const { return data_.size() / chunk_; }
    size_t len() const { return size(); }
    std::span<const float> operator[](size_t k) const { return data_.subspan(k * chunk_, chunk_); }
    // The first `mid` chunks and the rest.
    std::pair<ChunkedSlice, ChunkedSlice> split_at(size_t mid) && {
        if (mid > size()) velor_utils::fatal("mid > len");
        return {ChunkedSlice(data_.first(mid * chunk_), chunk_), ChunkedSlice(data_.subspan(mid * chunk_), chunk_)};
    }

private:
    std::span<const float> data_;
    size_t chunk_;
};

}  // namespace velorin_py::internal
