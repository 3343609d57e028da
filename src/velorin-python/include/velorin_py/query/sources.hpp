#pragma once
// Query sources: small immutable values that name one fixed-width quantity
// of a world (dof positions, link poses, sensor values, ...) and the elements
// it covers. Constructors check the form of their arguments only; compiling
// against a model resolves names and indices into a CompiledSource.

#include <pybind11/pybind11.h>

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/model/model.hpp"
#include "velorin_hl/model/view/scene_tree.hpp"
#include "velorin_py/query/selection.hpp"

namespace velorin_py::query {

enum class SourceKind : uint8_t {
    DofPosition,
    DofVelocity,
    BodyDofPosition,
    BodyDofVelocity,
    ActuatorControls,
    LinkPosition,
    LinkRotation,
    LinkLinearVelocity,
    LinkAngularVelocity,
    SensorValues,
    LinkNetContactForces,
    GeomPosition,
    GeomRotation,
    GeomLinearVelocity,
    GeomAngularVelocity,
    JointPosition,
    JointVelocity,
    JointQuaternion,
    JointAngularVelocity,
    SitePosition,
    SiteRotation,
    GeomPairCollision,
};
inline constexpr size_t kSourceKindCount = 22;

// The Python value: its kind and its arguments as given (after conversion).
struct QuerySource {
    SourceKind kind{};
    pybind11::object selection;  // None or a list of str or int
    pybind11::object body;       // kinds 2 and 3
    bool include_base = true;
    pybind11::object pairs;  // kind 21: a list of 2-tuples
};

// The model-bound form: kinds 2 and 3 hold (start, count) of a dof block,
// kind 21 the index pairs one after another, the others the element indices
// in selection order, repeats kept. Equal sources share one buffer region.
struct CompiledSource {
    SourceKind kind{};
    std::vector<uint64_t> payload;
    bool operator==(const CompiledSource&) const = default;
};

struct CompiledSourceHash {
    size_t operator()(const CompiledSource& source) const;
};

struct Compiled {
    CompiledSource source;
    std::vector<uint64_t> shape;  // the item shape of one world
};

CompileResult<Compiled> compile_source(const QuerySource& source,
                                       const velorin_hl::model::view::SceneTreeViewer& viewer);

// A table entry of a compiled plan: a source and its region of the row.
struct CanonicalQuery {
    CompiledSource source;
    uint64_t offset = 0;
    uint64_t width = 0;
};

// Writes every entry's values of one world into its region of `row`.
void fill_row(std::span<const CanonicalQuery> table, const velorin_hl::model::view::SceneTreeViewer& viewer,
              const velorin_core::data::InstanceState& world, std::span<float> row);

// The source classes of velorin.query, in kind order, after QuerySource.
void register_sources(pybind11::module_& module);

}  // namespace velorin_py::query
