#pragma once
// What the fork-join system asks of the data it splits.
//
// SplitAt:   a view of items: len(), and split_at(mid) giving the views of
//            items [0, mid) and [mid, len). The two never overlap, so both
//            halves may be written concurrently.
// SplitInto: a job: split() gives two jobs, or nothing when the job is a leaf.

#include <concepts>
#include <cstddef>
#include <optional>
#include <utility>

namespace korvane_parallel::traits {

template <class V>
concept SplitAt = std::movable<V> && requires(V view, size_t mid) {
    { std::as_const(view).len() } -> std::convertible_to<size_t>;
    { std::move(view).split_at(mid) } -> std::same_as<std::pair<V, V>>;
};

template <class J>
concept SplitInto = std::movable<J> && requires(J job) {
    { job.split() } -> std::same_as<std::optional<std::pair<J, J>>>;
};

// A plain index range [begin, end), e.g. of worlds.
struct IndexRange {
    size_t begin = 0;
    size_t end = 0;

    size_t len() const { return end - begin; }
    std::pair<IndexRange, IndexRange> split_at(size_t mid) && {
        return {IndexRange{begin, begin + mid}, IndexRange{begin + mid, end}};
    }
};

}  // namespace korvane_parallel::traits
