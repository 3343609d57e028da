#pragma once
// The zip of a loop over worlds: the worlds' positions and per-world views
// (an output and up to three inputs) walked in lockstep. Every length is
// checked before the loop starts, so a view of another length runs nothing; a split cuts every
// part at the same world.

#include <algorithm>
#include <cstddef>
#include <tuple>
#include <utility>

#include "korvane_parallel/fork_join.hpp"
#include "korvane_parallel/traits.hpp"
#include "velorin_py/internal/chunked_slice.hpp"

namespace velorin_py::internal {

template <korvane_parallel::traits::SplitAt... Views>
struct Zip {
    korvane_parallel::traits::IndexRange positions;
    std::tuple<Views...> views;

    size_t len() const { return positions.len(); }
    std::pair<Zip, Zip> split_at(size_t mid) && {
        auto [left, right] = std::move(positions).split_at(mid);
        return std::apply(
            [&](Views&... parts) {
                auto halves = std::make_tuple(std::move(parts).split_at(mid)...);
                return std::apply(
                    [&](auto&... pair) {
                        return std::pair<Zip, Zip>{Zip{left, {std::move(pair.first)...}},
                                                   Zip{right, {std::move(pair.second)...}}};
                    },
                    halves);
            },
            views);
    }
};

// Runs body(position, views[i]...) for every position of `positions` (i
// counting from 0) on the shared worker pool; stops with the zip's text
// before the loop unless every view covers as many worlds as `positions`.
template <class Body, korvane_parallel::traits::SplitAt... Views>
    requires(sizeof...(Views) >= 1)
void parallel_zip(korvane_parallel::traits::IndexRange positions, const korvane_parallel::fork_join::ChunkPlan& plan,
                  Body&& body, Views... views) {
    (check_zip_length(positions.len(), views.len()), ...);
    korvane_parallel::fork_join::parallel_for_chunks(
        Zip<Views...>{positions, {std::move(views)...}},
        [&body](Zip<Views...>& leaf) {
            for (size_t i = 0; i < leaf.len(); ++i)
                std::apply([&](const Views&... parts) { body(leaf.positions.begin + i, parts[i]...); }, leaf.views);
        },
        plan);
}

}  // namespace velorin_py::internal
