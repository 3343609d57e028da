/*
 * Copies flat spans into fixed-size arrays, either one array from the front or a list of
 * consecutive groups, and returns an error when the item count does not fit. The versions for 2
 * and 3 only fix N and forward to the general templates.
 */
#pragma once
// Flat number lists of importers and mesh readers turned into small vectors.

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "velor_utils/result.hpp"

namespace korvane_scene_descriptor::tools::conv {

inline constexpr const char kTooFewItems[] = "expected at least {} items, got {}";
inline constexpr const char kIncompleteGroup[] = "list of {} items does not split into groups of {}";

// The first N items of a sequence.
template <std::size_t N, class T>
velor_utils::Result<std::array<T, N>> to_vec(std::span<const T> items) {
    // Only a shortage is an error; surplus items are ignored. With N = 3, five items yield the
    // first three, and two items fail. Checking first keeps the loop within the span.
    if (items.size() < N) return velor_utils::error(fmt::format(kTooFewItems, N, items.size()));
    std::array<T, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = items[i];
    return out;
}
template <class T>
velor_utils::Result<std::array<T, 2>> to_vec2(std::span<const T> items) {
    return to_vec<2>(items);
}
template <class T>
velor_utils::Result<std::array<T, 3>> to_vec3(std::span<const T> items) {
    return to_vec<3>(items);
}

// Consecutive groups of N; no partial last group.
template <std::size_t N, class T>
velor_utils::Result<std::vector<std::array<T, N>>> group_to_vec(std::span<const T> items) {
    if (items.size() % N != 0) return velor_utils::error(fmt::format(kIncompleteGroup, items.size(), N));
    std::vector<std::array<T, N>> out(items.size() / N);
    // Division picks the group and the remainder the slot: with N = 3, item 4 goes to group 1,
    // slot 1. An empty list passes the check above and gives an empty result.
    for (std::size_t i = 0; i < items.size(); ++i) out[i / N][i % N] = items[i];
    return out;
}
template <class T>
velor_utils::Result<std::vector<std::array<T, 2>>> group_to_vec2(std::span<const T> items) {
    return group_to_vec<2>(items);
}
template <class T>
velor_utils::Result<std::vector<std::array<T, 3>>> group_to_vec3(std::span<const T> items) {
    return group_to_vec<3>(items);
}

}  // namespace korvane_scene_descriptor::tools::conv
