#pragma once
// Two-level union-find over articulation indices: level 0 groups articulations
// into constraint islands, level 1 into mass groups (articulations whose mass
// matrices are coupled by an implicit damping term). Every level-1 union is
// also made at level 0, so a mass group never spans two islands.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velorin_core::algorithm::hierarchical_union_find {

inline constexpr const char* kArticulationIndexTooLarge = "articulation index exceeds u32::MAX";

// Converts an articulation index to the 32-bit element index of the union-find.
std::uint32_t to_element(std::size_t index);

struct UnionFind {
    std::vector<std::uint32_t> parent;
    std::vector<std::uint8_t> rank;

    // The root of `index`; every element on the way is re-parented to it.
    std::uint32_t find(std::size_t index);

    // Union by rank; on equal ranks the root of `a` wins and its rank grows.
    void unite(std::size_t a, std::size_t b);

    // Makes the first n elements singletons of rank 1, growing the arrays
    // geometrically when they are shorter; never shrinks.
    void reset(std::size_t n);
};

// Key of one articulation after the unions of a step; sorting the keys groups
// articulations by island, then by mass group, then by articulation index.
struct HierarchicalKey {
    std::uint32_t island_root;
    std::uint32_t mass_group_root;
    std::uint32_t articulation;

    friend auto operator<=>(const HierarchicalKey&, const HierarchicalKey&) = default;
};

// One unite_* call, as the journal keeps it.
struct Union {
    bool mass_group;
    std::uint32_t a;
    std::uint32_t b;

    friend bool operator==(const Union&, const Union&) = default;
};

struct DualHierarchicalDSU {
    static constexpr std::size_t kInitialElements = 1024;

    DualHierarchicalDSU();

    UnionFind islands;      // level 0
    UnionFind mass_groups;  // level 1
    std::uint64_t len = 0;  // elements in use this step
    // The unions since the last reset, in order: the same calls from a reset give the same sets.
    std::vector<Union> journal;

    void reset(std::size_t n);

    // Every one of the n elements is still alone, as reset(n) leaves them: a step that
    // unites nothing can reuse the sets without resetting them.
    bool singletons(std::size_t n) const { return len == n && journal.empty(); }

    // Starts a step's unions over n elements. The sets of the last step are kept while this
    // step's calls repeat its journal; the first call that differs starts again from a reset.
    void begin_step(std::size_t n);
    // Ends the step's unions: whether they were the last step's, leaving the same sets.
    bool end_step();

    // Couples two articulations through a constraint (level 0 only).
    void unite_islands(std::size_t a, std::size_t b);

    // Couples two articulations' mass matrices (level 1 and level 0).
    void unite_mass_groups(std::size_t a, std::size_t b);

    HierarchicalKey key_of(std::size_t articulation);

private:
    void unite(const Union& u);
    void apply(const Union& u);
    // Back to a reset with the first `matched` unions of the journal made again.
    void diverge();
    bool replaying_ = false;
    std::size_t matched_ = 0;  // this step's calls that repeated the journal
};

}  // namespace velorin_core::algorithm::hierarchical_union_find
