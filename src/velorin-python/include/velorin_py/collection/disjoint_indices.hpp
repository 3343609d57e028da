#pragma once
// An insertion-ordered set of world indices: duplicates are dropped and the
// first occurrence keeps its place. Batched data selects several worlds with it.

#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace velorin_py::collection {

inline constexpr std::string_view kInvalidInput = "Invalid input type for DisjointIndices";

class DisjointIndices {
public:
    DisjointIndices() = default;
    static DisjointIndices with_capacity(size_t count);

    // Appends index unless the set holds it already; true when it was added.
    bool insert(uint64_t index);
    bool contains(uint64_t index) const { return members_.contains(index); }
    size_t size() const { return order_.size(); }
    std::span<const uint64_t> indices() const { return order_; }

    // A sequence of non-negative integers (in order), else a sequence of
    // booleans (the positions of the true ones). Python booleans are integers,
    // so [True, False, True] selects 1 and 0; a NumPy boolean array is a mask.
    // TypeError kInvalidInput for anything else; nothing partial is kept.
    static DisjointIndices from_python(pybind11::handle indices);

private:
    std::vector<uint64_t> order_;
    std::unordered_set<uint64_t> members_;
};

// The positions of the true elements when every element of `value` is a
// Python or NumPy boolean (a str never is); empty otherwise.
std::optional<DisjointIndices> read_bool_mask(pybind11::handle value);

void register_disjoint_indices(pybind11::module_& module);

}  // namespace velorin_py::collection
