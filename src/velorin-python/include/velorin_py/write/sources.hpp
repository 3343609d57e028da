#pragma once
// Write sources: which physics inputs of a world a buffer row feeds (floating
// body poses and velocities, joint values, controls, parameter overrides)
// and their targets. Compiling resolves the targets once, checks that each
// can take the write and names the channel (state) it changes, so that a
// plan can refuse two fields writing one channel.

#include <pybind11/pybind11.h>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "velorin_core/data/instance_state.hpp"
#include "velorin_hl/model/view/scene_tree.hpp"
#include "velorin_py/query/selection.hpp"

namespace velorin_py::write {

enum class WriteSourceKind : uint8_t {
    ActuatorCtrls,
    BodyPosition,
    BodyRotation,
    BodyLinearVelocity,
    BodyAngularVelocity,
    BodyJointPosition,
    BodyJointVelocity,
    JointQuaternion,
    JointAngularVelocity,
    ActuatorKpOverride,
    ActuatorDampingOverride,
    LinkMassOverride,
    LinkCenterOfMassOverride,
    GeomFrictionOverride,
};
inline constexpr size_t kWriteSourceKindCount = 14;

struct WriteSource {
    WriteSourceKind kind{};
    pybind11::object selection;  // None or a list of str or int
};

// The state one target changes: the kind, then the element (for bodies a
// flag, 0 floating base or 1 mocap, and its number).
using WriteChannel = std::array<uint64_t, 3>;

// One target of a compiled write: for bodies the flag (0 floating, 1 mocap)
// and the dof or body index, for angular velocities the base's first velocity
// and position indices, else one dof or element index (second word unused).
struct WriteTarget {
    uint64_t first = 0;
    uint64_t second = 0;
};

struct CompiledWrite {
    WriteSourceKind kind{};
    uint64_t offset = 0;
    std::vector<WriteTarget> targets;
};

struct CompiledWriteSource {
    std::vector<uint64_t> shape;
    std::vector<WriteChannel> channels;
    CompiledWrite write;
};

query::CompileResult<CompiledWriteSource> compile_source(const WriteSource& source,
                                                         const velorin_hl::model::view::SceneTreeViewer& viewer);

// The values each target of the kind reads from the row.
uint64_t target_width(WriteSourceKind kind);

// Applies one compiled write to one world from the world's buffer row.
void apply(const CompiledWrite& write, const velorin_hl::model::view::SceneTreeViewer& viewer,
           velorin_core::data::InstanceState& world, std::span<const float> row);

// A quaternion a write stores: finite, of squared norm at least 1e-12.
bool writable_quaternion(std::span<const float, 4> q);

void register_sources(pybind11::module_& module);

}  // namespace velorin_py::write
