#include "velorin_core/graph/compute_graph.hpp"

#include <fmt/format.h>

#include "velor_utils/fatal.hpp"

namespace velorin_core::graph::detail {

void stage_not_found(std::string_view type_path) { velor_utils::fatal(fmt::format(kStageNotFoundNamed, type_path)); }

void fail(std::string_view message) { velor_utils::fatal(message); }

std::vector<uint32_t> longest_path_depths(std::span<const NodeId> base_nodes,
                                          std::span<const std::vector<NodeId>* const> dependents,
                                          std::span<const uint32_t> deps_count) {
    const size_t n = deps_count.size();
    std::vector<uint32_t> depth(n, 0);
    std::vector<uint32_t> waiting(deps_count.begin(), deps_count.end());
    std::vector<uint32_t> ready;
    ready.reserve(n);
    for (NodeId id : base_nodes) {
        const uint32_t slot = vslab::key_index(id);
        if (slot >= n || dependents[slot] == nullptr) fail(kIndexNotFound);
        depth[slot] = 1;
        ready.push_back(slot);
    }
    // Every node leaves `ready` once, after its last dependency: its depth is final then.
    for (size_t head = 0; head < ready.size(); ++head) {
        const uint32_t slot = ready[head];
        for (NodeId next_id : *dependents[slot]) {
            const uint32_t next = vslab::key_index(next_id);
            if (next >= n || dependents[next] == nullptr) fail(kIndexNotFound);
            depth[next] = std::max(depth[next], depth[slot] + 1);
            if (--waiting[next] == 0) ready.push_back(next);
        }
    }
    // A node never released waits on a cycle (or on a node downstream of one).
    if (ready.size() != n) fail(kLoopDetected);
    return depth;
}

}  // namespace velorin_core::graph::detail
