#pragma once
// The selections of compiled queries and writes: what a source constructor
// accepts as a list of element names or indices, and their resolution against
// a model once a plan is compiled. Compile errors are values carrying the
// Python exception type they are raised as.

#include <pybind11/pybind11.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velor_utils/result.hpp"
#include "velorin_core/model/model.hpp"
#include "velorin_hl/model/view/scene_tree.hpp"
#include "velorin_py/data/scene_data.hpp"

namespace velorin_py::query {

inline constexpr std::string_view kBareSelection = "selection must be a list of str or a list of int";
inline constexpr std::string_view kBadSelection = "selection must be a list of str or a list of int, not '{}'";
inline constexpr std::string_view kMixedItems = "selection items must be all str or all int";
inline constexpr std::string_view kBadBody = "body must be a str or an int, not '{}'";
inline constexpr std::string_view kPairsNotSequence = "pairs must be a sequence of geom pairs";
inline constexpr std::string_view kPairNotTwo = "each geom pair must contain exactly two endpoints";
inline constexpr std::string_view kPairEndpointType = "geom pair endpoints must be str or int";
inline constexpr std::string_view kPairEndpointsMixed = "geom pair endpoints must be both str or both int";
inline constexpr std::string_view kNameNotFound = "{} '{}' not found";
inline constexpr std::string_view kNegativeIndex = "index must be non-negative: {}";
inline constexpr std::string_view kIndexOutOfRange = "{} index {} is out of range ({}_num = {})";
inline constexpr std::string_view kEnvIdsUnbatched = "env_ids requires a batched SceneData";
inline constexpr std::string_view kEnvIdNegative = "env_id must be non-negative: {}";
inline constexpr std::string_view kEnvIdOutOfRange = "env_id {} is out of range ({} envs)";

// A compile error: raised as TypeError or ValueError with its text.
struct CompileError {
    enum class Type { TypeError, ValueError } type;
    std::string text;
};
template <class T>
using CompileResult = velor_utils::Result<T, CompileError>;

CompileError type_error(std::string text);
CompileError value_error(std::string text);
[[noreturn]] void raise(const CompileError& error);

// The `selection` argument: None, or a new list of all str or all int
// (bools refused); a bare str, int or bool is the bare-selection TypeError.
pybind11::object extract_selection(pybind11::handle selection);
// The `body` argument: a str or an int that is not a bool.
pybind11::object extract_body(pybind11::handle body);
// The `pairs` argument: a list of 2-tuples, both endpoints str or both int.
pybind11::list extract_pairs(pybind11::handle pairs);

// One element kind of a model: its word in messages, its count and its names.
struct ElementKind {
    std::string_view word;
    uint64_t count = 0;
    std::function<std::optional<uint64_t>(const std::string&)> find;
};

// "link", "geom", "site", "sensor", "actuator", "joint" or "body" of `model`.
ElementKind element_kind(const velorin_core::model::Model& model, std::string_view word);

// A name or an index of `kind`.
CompileResult<uint64_t> resolve_item(const ElementKind& kind, pybind11::handle item);
// Every item in order; None selects every element of the kind.
CompileResult<std::vector<uint64_t>> resolve_selection(const ElementKind& kind, pybind11::handle selection);

// `env_ids` as integers: none for None; a one-dimensional integer array or a
// sequence of ints, else the argument TypeError naming env_ids.
std::optional<std::vector<int64_t>> parse_env_ids(pybind11::handle env_ids);
// The ids as the ascending distinct rows of `data`; ValueError for an
// unbatched `data` or an id out of range (the first bad id decides).
std::vector<size_t> resolve_env_ids(const data::SceneData& data, std::span<const int64_t> ids);

// The item shape's product.
uint64_t shape_size(std::span<const uint64_t> shape);

}  // namespace velorin_py::query
