/*
 * Compiles a Python mapping of named write sources into a WritePlan and lets that plan allocate
 * WritePrograms for a batch of data. Compiling resolves the sources against one tree viewer,
 * refuses channels claimed twice and lays the fields end to end in a single float row. Allocating
 * checks that the data belongs to the plan's model, makes a zeroed buffer with one view per field,
 * and copies the compiled writes, so a program does not refer back to its plan. compile_write, the
 * entry from Python, holds a shared borrow of the model while the plan is compiled.
 */
#include "velorin_py/write/plan.hpp"

#include <fmt/format.h>

#include <map>
#include <stdexcept>

#include "velorin_py/internal/convert.hpp"
#include "velorin_py/query/plan.hpp"

namespace py = pybind11;

namespace velorin_py::write {

namespace {

using model::SceneModel;

// An empty shape gives the empty tuple.
py::tuple shape_tuple(const std::vector<uint64_t>& shape) {
    py::list dims;
    for (uint64_t dimension : shape) dims.append(dimension);
    return py::tuple(dims);
}

// Builds a new list on each call, so changes that Python code makes to the list do not reach the
// plan.
py::list field_copies(const std::vector<WriteField>& fields) {
    py::list list;
    for (const WriteField& field : fields) list.append(py::cast(field));
    return list;
}

}  // namespace

// Either returns a complete plan or throws; the plan is a local until the end, so a bad field
// leaves nothing half compiled behind. The model should not change during the call, which is why
// compile_write borrows it first.
WritePlan WritePlan::compile(py::object model, py::handle fields, WriteFlags flags) {
    const py::list items = query::mapping_items(fields, kFieldsNotMapping);
    const SceneModel& scene = model.cast<const SceneModel&>();
    // One viewer serves all fields, so their targets are resolved against the same model.
    auto viewer = velorin_hl::model::view::SceneTreeViewer::create(scene.model);
    if (!viewer) throw std::runtime_error(viewer.error());
    const py::object source_type = py::type::of<WriteSource>();
    WritePlan plan;
    // Remembers which field claimed a channel first, so the conflict error can name both fields.
    std::map<WriteChannel, std::string> claimed;
    for (py::handle item : items) {
        const auto [name, value] = query::field_item(item);
        if (name.empty()) throw py::value_error(std::string(kEmptyFieldName));
        if (!py::isinstance(value, source_type)) throw py::type_error(fmt::format(fmt::runtime(kNotASource), name));
        auto compiled = compile_source(value.cast<const WriteSource&>(), *viewer);
        if (!compiled) query::raise(compiled.error());
        for (const WriteChannel& channel : compiled->channels) {
            // emplace leaves an existing entry untouched and returns it, which gives the earlier
            // field's name. A channel listed twice by one source is refused in the same way, with
            // the same name in both places.
            const auto [found, inserted] = claimed.emplace(channel, name);
            if (!inserted) throw py::value_error(fmt::format(fmt::runtime(kChannelConflict), found->second, name));
        }
        // Must be computed before the shape is moved into the field below.
        const uint64_t size = query::shape_size(compiled->shape);
        // Offsets are the running sum of the sizes. Fields of 3, 4 and 6 values get the offsets 0,
        // 3 and 7, and total_width ends at 13.
        compiled->write.offset = plan.total_width;
        plan.fields.push_back({name, std::move(compiled->shape), plan.total_width, size});
        // Each pass adds one field and one write, so the same index in both vectors means the same
        // field. WriteProgram::check_rows depends on this.
        plan.writes.push_back(std::move(compiled->write));
        plan.total_width += size;
    }
    // The plan's own reference keeps the Python model alive, and allocate reads it again.
    plan.model = std::move(model);
    plan.flags = flags;
    return plan;
}

// Makes a program whose batch shape is taken from data. Only the shape and the model's uid are
// used here, so the program can later run on other data of the same model and shape.
py::object WritePlan::allocate(py::handle data) const {
    const data::SceneData& scene_data = model::data_argument(data);
    const SceneModel& scene = model.cast<const SceneModel&>();
    // The compiled targets are indices into this model's layout and mean nothing for another one.
    if (scene_data.model_uid != scene.uid()) throw py::value_error(std::string(kPlanForeignData));
    WriteProgram program;
    program.shape = scene_data.shape();
    program.buffer = query::zeroed_buffer(program.shape, total_width);
    for (size_t k = 0; k < fields.size(); ++k) {
        const WriteField& field = fields[k];
        // The views and the buffer share memory: a value assigned through a field is what execute
        // reads from the row. positions then leads from a name to the index of its view.
        program.views.append(query::field_view(program.buffer, program.shape, field.offset, field.size, field.shape));
        program.positions[field.name] = k;
    }
    // The inputs for the reset are captured once, at allocation, and reused by every execution of
    // the program. Without the flag the pointer stays null and execute skips the reset.
    if (flags.reset) {
        program.reset_inputs = std::make_shared<const velorin::simulator::ResetInputs>(
            velorin::simulator::ResetInputs::capture(scene.model));
    }
    program.writes = writes;
    program.fields = fields;
    program.model = model;
    program.total_width = total_width;
    program.flags = flags;
    return py::cast(std::move(program));
}

void register_write(py::module_& write) {
    register_sources(write);
    py::class_<WriteField> field(write, "WriteField", "Read-only metadata for one compiled write field.");
    convert::forbid_construction(field, "WriteField");
    // The properties have no setters, so Python code cannot change an offset or size that the
    // compiled writes rely on.
    field.def_property_readonly(
        "name", [](const WriteField& self) { return self.name; }, "str: The field's name in the mapping.");
    field.def_property_readonly(
        "dtype", [](const WriteField&) { return "float32"; }, "str: Always \"float32\".");
    field.def_property_readonly(
        "shape", [](const WriteField& self) { return shape_tuple(self.shape); },
        "tuple[int, ...]: The field's shape in one world, without the batch dimensions.");
    field.def_property_readonly(
        "offset", [](const WriteField& self) { return self.offset; }, "int: The field's first value in a buffer row.");
    field.def_property_readonly(
        "size", [](const WriteField& self) { return self.size; }, "int: The number of values of the field per world.");

    py::class_<WritePlan> plan(write, "WritePlan",
                               "A model-bound compiled plan for scattering multiple physics inputs in one call.\n\n"
                               "Made by SceneModel.compile_write: every target is resolved and checked once, and "
                               "every field owns a disjoint region of one float32 row per world.");
    convert::forbid_construction(plan, "WritePlan");
    plan.def_property_readonly(
        "fields", [](const WritePlan& self) { return field_copies(self.fields); },
        "list[WriteField]: Compiled fields in buffer layout order.");
    plan.def_property_readonly(
        "total_width", [](const WritePlan& self) { return self.total_width; },
        "int: The number of values of one world's row.");
    plan.def_property_readonly(
        "reset", [](const WritePlan& self) { return self.flags.reset; },
        "bool: Whether each execution first resets every selected world to the model's initial state.");
    plan.def_property_readonly(
        "reset_overrides", [](const WritePlan& self) { return self.flags.reset_overrides; },
        "bool: Whether the reset restores the Data-side override buffers to the Model defaults; ignored when reset "
        "is False.");
    plan.def_property_readonly(
        "forward_kinematic", [](const WritePlan& self) { return self.flags.forward_kinematic; },
        "bool: Whether each execution ends with forward kinematics of every selected world.");
    plan.def("allocate", &WritePlan::allocate,
             "allocate($self, data)\n--\n\nA new WriteProgram with a zeroed buffer shaped for data's batch.",
             py::arg("data"));
    register_program(write);
}

// Adds the method to the SceneModel class from here. The flags arrive as raw handles, so that
// to_bool converts them and can name the argument in its error.
void register_compile_write(py::class_<SceneModel, std::shared_ptr<SceneModel>>& cls) {
    cls.def(
        "compile_write",
        [](py::object self, py::handle fields, py::handle reset, py::handle reset_overrides,
           py::handle forward_kinematic) {
            // Converted before the borrow is taken, so a bad flag raises before any compiling
            // starts.
            const WriteFlags flags{convert::to_bool(reset, "reset"),
                                   convert::to_bool(reset_overrides, "reset_overrides"),
                                   convert::to_bool(forward_kinematic, "forward_kinematic")};
            const SceneModel& scene = self.cast<const SceneModel&>();
            // Held until compile has returned, as the viewer made there reads the model.
            internal::borrow::SharedBorrow reading(scene.flag);
            return WritePlan::compile(self, fields, flags);
        },
        "compile_write($self, fields, *, reset=False, reset_overrides=True, forward_kinematic=False)\n--\n\n"
        "Compile a mapping {name: WriteSource} into a WritePlan: targets are resolved and checked once, two fields "
        "writing the same channel are refused, and every field gets a disjoint region of one float32 row per world.",
        py::arg("fields"), py::kw_only(), py::arg("reset") = false, py::arg("reset_overrides") = true,
        py::arg("forward_kinematic") = false);
}

}  // namespace velorin_py::write
