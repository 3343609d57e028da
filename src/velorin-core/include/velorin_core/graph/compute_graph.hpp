#pragma once
// ComputeGraph<R>: the stages of a step, ordered once by dependency depth.
//
// Each stage names the stage types it follows. compile() assigns every node the
// length of the longest dependency chain leading to it (base nodes: depth 1)
// with one topological pass, and stores the run order ascending by depth.
// run() then calls the stages one after another on the calling thread; a
// compiled graph is read-only and serves any number of threads at once.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "velorin_core/anyset/component.hpp"
#include "velorin_core/graph/stage.hpp"
#include "vslab/slab.hpp"

namespace velorin_core::graph {

inline constexpr std::string_view kStageNotFoundNamed = "Stage not found: {}";
inline constexpr std::string_view kStageNotFound = "Stage not found";
inline constexpr std::string_view kIndexNotFound = "index not found";
inline constexpr std::string_view kMustBeBaseNode = "The node must be base node";
inline constexpr std::string_view kLoopDetected = "Loop detected in the compute graph.";
inline constexpr std::string_view kNeedRecompile = "graph need recompile";

// Slot index in the low 32 bits, slot generation in the high 32 bits.
using NodeId = uint64_t;
using StageIndex = std::unordered_map<anyset::TypeKey, NodeId>;

namespace detail {
[[noreturn]] void stage_not_found(std::string_view type_path);
[[noreturn]] void fail(std::string_view message);
// The depth of every node (indexed by slot) by Kahn's algorithm; fatal on a cycle.
// deps_count[i] and dependents_of(i) describe the edges of slot i.
std::vector<uint32_t> longest_path_depths(std::span<const NodeId> base_nodes,
                                          std::span<const std::vector<NodeId>* const> dependents,
                                          std::span<const uint32_t> deps_count);
}  // namespace detail

struct DepKey {
    anyset::TypeKey key;
    std::string_view type_path;
};

// For each dependency, in order, the node most recently added for its type.
inline std::vector<std::optional<NodeId>> try_resolve_deps(std::span<const anyset::TypeKey> deps,
                                                           const StageIndex& stage_index) {
    std::vector<std::optional<NodeId>> resolved;
    resolved.reserve(deps.size());
    for (anyset::TypeKey key : deps) {
        auto it = stage_index.find(key);
        resolved.push_back(it == stage_index.end() ? std::nullopt : std::optional<NodeId>(it->second));
    }
    return resolved;
}

template <class R>
struct Node {
    std::string name;                // short name, e.g. "UnionStage"
    void (*run)(const R& context);   // the stage's operation
    std::vector<NodeId> dependents;  // nodes that follow this one
    std::vector<NodeId> deps;        // nodes this one follows
    std::string_view type_name;      // full path, used in messages
    anyset::TypeKey type_key;
    bool enabled = true;
};

struct OrderEntry {
    NodeId id;
    uint32_t depth;
};

template <class R>
class ComputeGraph {
public:
    // Adds stage S following the stage types Deps; returns the new node's id.
    template <class S, class... Deps>
    requires Stage<S, R> NodeId add() {
        const std::vector<NodeId> deps = resolve<Deps...>();
        const NodeId id = nodes_.insert(Node<R>{std::string(anyset::short_name(S::kTypePath)),
                                                &StageRunner<S, R>::run,
                                                {},
                                                deps,
                                                S::kTypePath,
                                                anyset::type_key_of<S>(),
                                                true});
        stage_index_[anyset::type_key_of<S>()] = id;
        if (deps.empty()) {
            base_nodes_.push_back(id);
        } else {
            for (NodeId dep : deps) insert_unique(node_mut(dep).dependents, id);
        }
        need_recompile_ = true;
        return id;
    }

    // Makes the node of S (the newest one) follow Deps as well.
    template <class S, class... Deps>
    void add_dep() {
        auto it = stage_index_.find(anyset::type_key_of<S>());
        if (it == stage_index_.end()) detail::fail(kStageNotFound);
        const NodeId id = it->second;
        const std::vector<NodeId> deps = resolve<Deps...>();
        if (deps.empty()) return;
        Node<R>& node = node_mut(id);
        if (node.deps.empty()) {
            auto base = std::find(base_nodes_.begin(), base_nodes_.end(), id);
            if (base == base_nodes_.end()) detail::fail(kMustBeBaseNode);
            base_nodes_.erase(base);
        }
        for (NodeId dep : deps) {
            insert_unique(node.deps, dep);
            insert_unique(node_mut(dep).dependents, id);
        }
        need_recompile_ = true;
    }

    // Leaves the node of S (the newest one) out of the run: it keeps its place and its
    // dependencies, so the stages around it are ordered as before. For a stage the
    // compiled model can never feed.
    template <class S>
    void disable() {
        auto it = stage_index_.find(anyset::type_key_of<S>());
        if (it == stage_index_.end()) detail::fail(kStageNotFound);
        node_mut(it->second).enabled = false;
        need_recompile_ = true;
    }

    // Computes the run order if the graph changed since the last compile.
    void compile() {
        if (!need_recompile_) return;
        std::vector<const std::vector<NodeId>*> dependents(nodes_.len(), nullptr);
        std::vector<uint32_t> deps_count(nodes_.len(), 0);
        nodes_.for_each([&](NodeId id, const Node<R>& node) {
            dependents[vslab::key_index(id)] = &node.dependents;
            deps_count[vslab::key_index(id)] = static_cast<uint32_t>(node.deps.size());
        });
        const std::vector<uint32_t> depths = detail::longest_path_depths(base_nodes_, dependents, deps_count);
        order_.clear();
        nodes_.for_each([&](NodeId id, const Node<R>&) { order_.push_back({id, depths[vslab::key_index(id)]}); });
        // Slot order within one depth: equal-depth stages run in the order they were added.
        std::stable_sort(order_.begin(), order_.end(),
                         [](const OrderEntry& a, const OrderEntry& b) { return a.depth < b.depth; });
        // Nodes are only ever added, and adding one asks for a recompile: the operations
        // can be looked up here once instead of at every run.
        runs_.clear();
        for (const OrderEntry& entry : order_) {
            const Node<R>& found = node(entry.id);
            if (found.enabled) runs_.push_back(found.run);
        }
        need_recompile_ = false;
    }

    void run(const R& context) const {
        if (need_recompile_) detail::fail(kNeedRecompile);
        for (const auto run_stage : runs_) run_stage(context);
    }

    bool need_recompile() const { return need_recompile_; }
    std::span<const OrderEntry> order() const { return order_; }
    std::span<const NodeId> base_nodes() const { return base_nodes_; }
    const StageIndex& stage_index() const { return stage_index_; }
    size_t len() const { return nodes_.len(); }
    const Node<R>& node(NodeId id) const {
        const Node<R>* node = nodes_.get(id);
        if (node == nullptr) detail::fail(kIndexNotFound);
        return *node;
    }
    template <class S>
    std::optional<NodeId> node_of() const {
        auto it = stage_index_.find(anyset::type_key_of<S>());
        return it == stage_index_.end() ? std::nullopt : std::optional<NodeId>(it->second);
    }

private:
    template <class... Deps>
    std::vector<NodeId> resolve() const {
        static constexpr DepKey kDeps[sizeof...(Deps) + 1] = {{anyset::type_key_of<Deps>(), Deps::kTypePath}...,
                                                              {nullptr, {}}};
        std::vector<NodeId> ids;
        ids.reserve(sizeof...(Deps));
        for (size_t i = 0; i < sizeof...(Deps); ++i) {
            auto it = stage_index_.find(kDeps[i].key);
            if (it == stage_index_.end()) detail::stage_not_found(kDeps[i].type_path);
            insert_unique(ids, it->second);
        }
        return ids;
    }

    static void insert_unique(std::vector<NodeId>& ids, NodeId id) {
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    }

    Node<R>& node_mut(NodeId id) {
        Node<R>* node = nodes_.get_mut(id);
        if (node == nullptr) detail::fail(kIndexNotFound);
        return *node;
    }

    vslab::Slab<NodeId, Node<R>> nodes_;
    std::vector<OrderEntry> order_;
    std::vector<void (*)(const R& context)> runs_;  // the enabled nodes' operations, in run order
    std::vector<NodeId> base_nodes_;
    StageIndex stage_index_;
    bool need_recompile_ = false;
};

}  // namespace velorin_core::graph
