/*
 * Runs a write program: checks the filled buffer, then scatters its rows into the worlds of a
 * SceneData. execute makes the checks that can raise a Python error before it touches a world;
 * once worlds are being changed, a failed reset or mocap write ends the process instead. Each
 * world goes through the same order: optional reset, the fields in plan order, optional forward
 * kinematics. Rows are numbered by position in the data's selection, and world_index leads from
 * there to the stored state.
 */
#include <fmt/format.h>

#include <cmath>
#include <stdexcept>

#include "korvane_parallel/fork_join.hpp"
#include "velor_utils/fatal.hpp"
#include "velorin/simulator/step.hpp"
#include "velorin_py/internal/arrays.hpp"
#include "velorin_py/internal/convert.hpp"
#include "velorin_py/internal/field_mapping.hpp"
#include "velorin_py/query/selection.hpp"
#include "velorin_py/write/plan.hpp"

namespace py = pybind11;

namespace velorin_py::write {

namespace {

using model::SceneModel;
using velorin_core::data::InstanceState;

// The kinds that apply passes through writable_quaternion, which skips a bad row without an error.
bool writes_quaternions(WriteSourceKind kind) {
    return kind == WriteSourceKind::BodyRotation || kind == WriteSourceKind::JointQuaternion;
}

// The kinds before the overrides write the worlds' state.
bool writes_state(WriteSourceKind kind) { return kind < WriteSourceKind::ActuatorKpOverride; }

}  // namespace

// Checked before any world changes.
void WriteProgram::check_rows(std::span<const float> values, const std::vector<size_t>* rows, size_t row_count) const {
    // writes[w] and fields[w] describe the same field: the write gives the kind and offset, the
    // field the name and size.
    for (size_t w = 0; w < writes.size(); ++w) {
        const CompiledWrite& write = writes[w];
        // Overrides skip their bad values themselves, and so do rotations: a row
        // of a rotation field that nobody filled stays zero and keeps the old one.
        if (!writes_state(write.kind) || writes_quaternions(write.kind)) continue;
        // A null rows means rows 0 to row_count - 1. Otherwise only the listed rows are looked at,
        // so a NaN in the row of an unselected world does not stop the call.
        const size_t count = rows != nullptr ? rows->size() : row_count;
        for (size_t i = 0; i < count; ++i) {
            const size_t row = rows != nullptr ? (*rows)[i] : i;
            // With total_width 13 and offset 3, the field's values in row 2 start at 2 * 13 + 3 =
            // 29.
            const float* field = values.data() + row * total_width + write.offset;
            for (size_t j = 0; j < fields[w].size; ++j) {
                // Throws at the first bad value and names the field, the row and the value's place
                // within the field.
                if (!std::isfinite(field[j]))
                    throw py::value_error(
                        fmt::format(fmt::runtime(kStateNotFinite), fields[w].name, row, j, field[j]));
            }
        }
    }
}

// The order matters: ownership, shape, ids, buffer and values are checked first, and the exclusive
// borrows follow only when the rows are known to be good.
void WriteProgram::execute(py::handle data, py::handle env_ids) {
    data::SceneData& scene_data = model::data_argument(data);
    const auto ids = query::parse_env_ids(env_ids);
    const SceneModel& scene = model.cast<const SceneModel&>();
    // Held for the whole call, because resets, writes and forward kinematics read the model.
    internal::borrow::SharedBorrow reading(scene.flag);
    if (scene_data.model_uid != scene.uid()) throw py::value_error(std::string(kProgramForeignData));
    // The buffer was made for one batch shape, and the shapes must be equal, not just their world
    // counts: a program for (2, 3) refuses data of shape (6,).
    if (scene_data.shape() != shape)
        throw py::value_error(fmt::format(fmt::runtime(kBatchShapeMismatch), internal::arrays::shape_text(shape),
                                          internal::arrays::shape_text(scene_data.shape())));
    std::optional<std::vector<size_t>> rows;
    if (ids) {
        rows = query::resolve_env_ids(scene_data, *ids);
        // An empty id list ends the call here, with no reset, no write and no notice.
        if (rows->empty()) return;
    }
    // The buffer is only read below, yet an array whose writeable flag is off is refused as
    // borrowed.
    if (!buffer.writeable()) throw py::value_error(std::string(kBufferBorrowed));
    // The array is read as one flat run of rows, each total_width values long, so it has to be
    // contiguous in row order.
    const std::span<const float> values(buffer.data(), static_cast<size_t>(buffer.size()));
    check_rows(values, rows ? &*rows : nullptr, scene_data.selected_count());
    auto viewer = velorin_hl::model::view::SceneTreeViewer::create(scene.model);
    if (!viewer) throw std::runtime_error(viewer.error());

    const velorin_core::model::Model& compiled = scene.model;
    const uint64_t width = total_width;
    // Shared by both paths below. It changes only the world it is given and reads the rest, so
    // calls for different worlds can run at the same time.
    auto scatter = [&](InstanceState& world, size_t row) {
        // Comes before the fields, so that their values replace the initial state and not the
        // other way round.
        if (flags.reset && reset_inputs) {
            if (auto reset =
                    velorin::simulator::reset_world(compiled, world, reset_inputs->dof_pos, reset_inputs->dof_vel,
                                                    false, flags.reset_overrides, *reset_inputs);
                !reset)
                velor_utils::fatal(reset.error());
        }
        // A plan without fields has width 0. The span is then empty and the loop below does
        // nothing, while the reset and forward kinematics still run.
        const std::span<const float> own = width == 0 ? std::span<const float>() : values.subspan(row * width, width);
        for (const CompiledWrite& write : writes) apply(write, *viewer, world, own);
        // Comes last, so that it works on the positions just written.
        if (flags.forward_kinematic) velorin::simulator::forward_kinematic(compiled, world);
    };
    // Taken for both paths; the path with ids also borrows the worlds before it touches their
    // states.
    internal::borrow::ExclusiveBorrow object(*scene_data.object_flag);
    if (!rows) {
        data::for_each_world_mut(scene_data, scatter);
    } else {
        internal::borrow::ExclusiveBorrow borrow(scene_data.worlds->flag);
        std::vector<InstanceState>& states = scene_data.worlds->states;
        korvane_parallel::fork_join::parallel_for_chunks(
            korvane_parallel::traits::IndexRange{0, rows->size()},
            [&](korvane_parallel::traits::IndexRange leaf) {
                // Chunks may run on different threads, so no two entries of rows may lead to the
                // same world.
                for (size_t i = leaf.begin; i < leaf.end; ++i) {
                    // The entry of rows, not i, picks both world and buffer row. For ids {4, 1}, i
                    // = 0 writes buffer row 4 into the state at world_index(4).
                    InstanceState& world = states[scene_data.world_index((*rows)[i])];
                    data::clear_failure_on_write(world);
                    scatter(world, (*rows)[i]);
                }
            },
            data::kWorldPlan);
    }
    // Raised after the worlds are done, and only when the reset also restored the overrides.
    if (flags.reset && flags.reset_overrides) scene_data.reset_notice->store(true, std::memory_order_seq_cst);
}

void register_program(py::module_& write) {
    py::class_<WriteProgram> cls(write, "WriteProgram",
                                 "A plan-bound write program that owns a reusable input buffer and executes the "
                                 "writes.\n\n"
                                 "Its buffer holds one row per world; each field is a named zero-copy view of its "
                                 "region, found through subscription. Values stay in the buffer between executions.");
    convert::forbid_construction(cls, "WriteProgram");
    internal::register_field_mapping(cls);
    // Takes self as a Python object so that it can return that same object, which lets calls be
    // chained.
    cls.def(
        "execute",
        [](py::object self, py::handle data, py::handle env_ids) {
            self.cast<WriteProgram&>().execute(data, env_ids);
            return self;
        },
        "execute($self, data, env_ids=None)\n--\n\n"
        "Write the buffer rows into every world of data, or into the worlds of the given environment ids only: per "
        "world the reset when the plan asks for it, the fields in order, then forward kinematics when asked; returns "
        "the program.\n\n"
        "Raises:\n"
        "    ValueError: For another model's data, another batch shape, a bad environment id, or a position, "
        "velocity or control that is not finite (nothing is written). A rotation or ball joint quaternion that is "
        "not finite or of (near) zero norm is skipped, keeping that target's rotation.",
        py::arg("data"), py::arg("env_ids") = py::none());
    cls.def_property_readonly(
        "buffer", [](const WriteProgram& self) { return self.buffer; },
        "NDArray[float]: The buffer, shape (*batch, total_width); every access returns the same array.");
    // Each access builds a new list, so editing it does not change the program's fields.
    cls.def_property_readonly(
        "fields",
        [](const WriteProgram& self) {
            py::list list;
            for (const WriteField& field : self.fields) list.append(py::cast(field));
            return list;
        },
        "list[WriteField]: The fields in layout order.");
    cls.def_property_readonly(
        "shape",
        [](const WriteProgram& self) {
            py::list dims;
            for (size_t d : self.shape) dims.append(d);
            return py::tuple(dims);
        },
        "tuple[int, ...]: SceneData batch shape used to allocate this program.");
    cls.def_property_readonly(
        "reset", [](const WriteProgram& self) { return self.flags.reset; }, "bool: The plan's reset flag.");
    cls.def_property_readonly(
        "reset_overrides", [](const WriteProgram& self) { return self.flags.reset_overrides; },
        "bool: The plan's reset_overrides flag.");
    cls.def_property_readonly(
        "forward_kinematic", [](const WriteProgram& self) { return self.flags.forward_kinematic; },
        "bool: The plan's forward_kinematic flag.");
}

}  // namespace velorin_py::write
