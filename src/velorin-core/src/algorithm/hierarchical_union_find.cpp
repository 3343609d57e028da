/*
 * Keeps two disjoint-set forests over the same elements. Every mass-group union also joins the
 * islands, so a mass group never spans two of them. Unions are recorded in a journal, and a step
 * that begin_step opens with an unchanged count checks its unions against that journal in order,
 * leaving the forests alone while they match. The first mismatch, or a step that ends short,
 * rebuilds both forests from the matched part.
 */
#include "velorin_core/algorithm/hierarchical_union_find.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "velor_utils/fatal.hpp"

namespace velorin_core::algorithm::hierarchical_union_find {

namespace {
void bounds_check(std::size_t index, std::size_t len) {
    if (index >= len) {
        velor_utils::fatal("index out of bounds: the len is " + std::to_string(len) + " but the index is " +
                           std::to_string(index));
    }
}
}  // namespace

std::uint32_t to_element(std::size_t index) {
    if (index > std::numeric_limits<std::uint32_t>::max()) velor_utils::fatal(kArticulationIndexTooLarge);
    return static_cast<std::uint32_t>(index);
}

// The first loop finds the root and the second points the path at it. With links 3 to 2 to 1 to 0,
// find(3) leaves 3 and 2 linked straight to 0.
std::uint32_t UnionFind::find(std::size_t index) {
    bounds_check(index, parent.size());
    std::uint32_t root = static_cast<std::uint32_t>(index);
    while (parent[root] != root) root = parent[root];
    std::uint32_t node = static_cast<std::uint32_t>(index);
    while (parent[node] != root) {
        const std::uint32_t next = parent[node];
        parent[node] = root;
        node = next;
    }
    return root;
}

void UnionFind::unite(std::size_t a, std::size_t b) {
    const std::uint32_t root_a = find(a);
    const std::uint32_t root_b = find(b);
    if (root_a == root_b) return;
    // The root of lower rank goes below the other, and only a tie raises a rank: two single
    // elements of rank 1 give a root of rank 2.
    if (rank[root_a] < rank[root_b]) {
        parent[root_a] = root_b;
    } else if (rank[root_a] > rank[root_b]) {
        parent[root_b] = root_a;
    } else {
        parent[root_b] = root_a;
        ++rank[root_a];
    }
}

void UnionFind::reset(std::size_t n) {
    // Storage never shrinks, so entries from n on may remain from a larger earlier count.
    if (parent.size() < n) {
        const std::size_t grown = std::max(n, parent.size() * 2);
        parent.resize(grown, 0);
        rank.resize(grown, 1);
    }
    for (std::size_t i = 0; i < n; ++i) {
        parent[i] = to_element(i);
        rank[i] = 1;
    }
}

DualHierarchicalDSU::DualHierarchicalDSU() {
    for (UnionFind* level : {&islands, &mass_groups}) {
        level->parent.resize(kInitialElements);
        level->rank.assign(kInitialElements, 1);
        for (std::size_t i = 0; i < kInitialElements; ++i) level->parent[i] = static_cast<std::uint32_t>(i);
    }
}

void DualHierarchicalDSU::reset(std::size_t n) {
    len = n;
    journal.clear();
    replaying_ = false;
    islands.reset(n);
    mass_groups.reset(n);
}

void DualHierarchicalDSU::begin_step(std::size_t n) {
    if (len != n) {
        reset(n);
        return;
    }
    replaying_ = true;
    matched_ = 0;
}

bool DualHierarchicalDSU::end_step() {
    if (!replaying_) return false;
    replaying_ = false;
    // A shorter step leaves forests that still hold the journal's remaining unions, so they must
    // be rebuilt.
    if (matched_ == journal.size()) return true;
    diverge();
    return false;
}

// A union cannot be undone, hence the replay from scratch. If the third of five unions differs,
// matched_ is 2: two are kept and applied again, then unite adds the new one.
void DualHierarchicalDSU::diverge() {
    replaying_ = false;
    islands.reset(len);
    mass_groups.reset(len);
    journal.resize(matched_);
    for (const Union& u : journal) apply(u);
}

void DualHierarchicalDSU::apply(const Union& u) {
    if (u.mass_group) mass_groups.unite(u.a, u.b);
    islands.unite(u.a, u.b);
}

void DualHierarchicalDSU::unite(const Union& u) {
    if (replaying_) {
        if (matched_ < journal.size() && journal[matched_] == u) {
            ++matched_;
            return;
        }
        diverge();
    }
    apply(u);
    journal.push_back(u);
}

void DualHierarchicalDSU::unite_islands(std::size_t a, std::size_t b) { unite({false, to_element(a), to_element(b)}); }

void DualHierarchicalDSU::unite_mass_groups(std::size_t a, std::size_t b) {
    unite({true, to_element(a), to_element(b)});
}

// During a replay the forests still hold the whole previous journal, so keys reflect this step
// only after end_step.
HierarchicalKey DualHierarchicalDSU::key_of(std::size_t articulation) {
    const std::uint32_t element = to_element(articulation);
    return HierarchicalKey{islands.find(element), mass_groups.find(element), element};
}

}  // namespace velorin_core::algorithm::hierarchical_union_find
