#pragma once
// ExactChunkSpliter: splits a view proportionally to a piece budget.
//
// A job of n items and budget k is cut at n·⌊k/2⌋/k; the halves get budgets
// ⌊k/2⌋ and k − ⌊k/2⌋. With n ≥ k this gives exactly k leaves of ⌊n/k⌋ or
// ⌈n/k⌉ items; with n < k, n leaves of one item (and possibly empty ones).

#include <cstdint>
#include <optional>
#include <utility>

#include "korvane_parallel/traits.hpp"

namespace korvane_parallel::spliter {

template <traits::SplitAt V>
struct ExactChunkSpliter {
    V view;
    uint64_t pieces = 1;  // how many pieces this job may still be cut into

    std::optional<std::pair<ExactChunkSpliter, ExactChunkSpliter>> split() {
        const uint64_t n = view.len();
        const uint64_t k = pieces;
        if (n < 2 || k < 2) return std::nullopt;
        const uint64_t half = k / 2;
        const uint64_t mid = (n * half) / k;
        auto [left, right] = std::move(view).split_at(mid);
        return std::pair{ExactChunkSpliter{std::move(left), half}, ExactChunkSpliter{std::move(right), k - half}};
    }
};

}  // namespace korvane_parallel::spliter
