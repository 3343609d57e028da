#pragma once
// A compiled stage graph as a table: depth -> short names of the stages at
// that depth, sorted, so that whole graphs compare in one expectation.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "velorin_core/graph/compute_graph.hpp"

namespace velorin_test {

using DepthTable = std::map<uint32_t, std::vector<std::string>>;

template <class R>
DepthTable depth_table(const velorin_core::graph::ComputeGraph<R>& graph) {
    DepthTable table;
    uint32_t previous = 0;
    for (const auto& entry : graph.order()) {
        EXPECT_GE(entry.depth, previous) << "order must ascend by depth";
        previous = entry.depth;
        table[entry.depth].push_back(graph.node(entry.id).name);
    }
    for (auto& [depth, names] : table) std::sort(names.begin(), names.end());
    return table;
}

}  // namespace velorin_test
