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

struct DualHierarchicalDSU {
    static constexpr std::size_t kInitialElements = 1024;

    DualHierarchicalDSU();

    UnionFind islands;      // level 0
    UnionFind mass_groups;  // level 1
    std::uint64_t len = 0;  // elements in use this step
    bool united = false;    // a unite_* call since the last reset

    void reset(std::size_t n);

    // Every one of the n elements is still alone, as reset(n) leaves them: a step that
    // unites nothing can reuse the sets without resetting them.
    bool singletons(std::size_t n) const { return len == n && !united; }

    // Couples two articulations through a constraint (level 0 only).
    void unite_islands(std::size_t a, std::size_t b);

    // Couples two articulations' mass matrices (level 1 and level 0).
    void unite_mass_groups(std::size_t a, std::size_t b);

    HierarchicalKey key_of(std::size_t articulation);
};

}  // namespace velorin_core::algorithm::hierarchical_union_find
