/*
 * Compiles a Python mapping of names to sources into a QueryPlan, and turns a plan into a
 * QueryProgram with storage for one batch. Compilation gives each distinct source one region of a
 * flat float row, and fields with equal sources point at the same region. allocate then builds one
 * array for the batch and cuts a view per field out of it, so a later fill of the array shows up
 * in the views without a copy. Plans and programs both hold the Python model object, which keeps
 * the model alive as long as they are.
 */
#include "velorin_py/query/plan.hpp"

#include <fmt/format.h>

#include <stdexcept>

#include "velorin_collision/low/model.hpp"
#include "velorin_py/internal/convert.hpp"

namespace py = pybind11;

namespace velorin_py::query {

namespace {

using model::SceneModel;

// A dict is accepted at once; other objects are asked through collections.abc.Mapping, so
// user-written mappings work too.
bool is_mapping(py::handle fields) {
    if (PyDict_Check(fields.ptr())) return true;
    try {
        const py::object mapping = py::module_::import("collections.abc").attr("Mapping");
        return py::isinstance(fields, mapping);
    } catch (py::error_already_set& error) {
        // An error in the import or the instance check goes to Python's unraisable hook and does
        // not propagate. The object then counts as no mapping, and the caller raises its usual
        // TypeError.
        error.discard_as_unraisable("collections.abc.Mapping");
        return false;
    }
}

py::list shape_list(const std::vector<uint64_t>& shape) {
    py::list list;
    for (uint64_t dimension : shape) list.append(dimension);
    return list;
}

// Casting a const reference makes pybind11 copy the field, so the Python objects stay valid after
// the plan is gone.
py::list field_copies(const std::vector<QueryField>& fields) {
    py::list list;
    for (const QueryField& field : fields) list.append(py::cast(field));
    return list;
}

}  // namespace

// Splits one item into name and value. A user-written mapping may yield anything from items(), so
// the form is checked: subclasses of tuple pass, a list of two does not.
std::pair<std::string, py::object> field_item(py::handle item) {
    if (!PyTuple_Check(item.ptr()) || PyTuple_GET_SIZE(item.ptr()) != 2)
        throw py::type_error(fmt::format(fmt::runtime(convert::kCantExtract), convert::type_name(item), "PyTuple"));
    const auto pair = py::reinterpret_borrow<py::tuple>(item);
    return {convert::to_string(pair[0], "key"), pair[1]};
}

py::list mapping_items(py::handle fields, std::string_view not_mapping) {
    if (!is_mapping(fields)) throw py::type_error(std::string(not_mapping));
    // Copying the items into a list fixes them before compilation, so a later change to the
    // mapping cannot disturb the loop over them.
    py::list items(fields.attr("items")());
    (void)py::len(fields);
    return items;
}

// The array is zeroed by hand because a new array_t is uninitialised. Batch {4, 2} with width 9
// gives shape (4, 2, 9); an empty batch gives a single row of shape (9,).
py::array_t<float> zeroed_buffer(const std::vector<size_t>& batch, uint64_t width) {
    std::vector<py::ssize_t> shape(batch.begin(), batch.end());
    shape.push_back(static_cast<py::ssize_t>(width));
    py::array_t<float> buffer(shape);
    std::fill_n(buffer.mutable_data(), buffer.size(), 0.0f);
    return buffer;
}

// Takes buffer[..., offset:offset + size] and splits its last axis into the field's shape. For
// batch {8}, offset 7, size 6 and shape {2, 3}, that is columns 7 to 12 reshaped from (8, 6) to
// (8, 2, 3). Splitting only the last axis lets numpy return a view, on which the program's fields
// depend. The product of shape must equal size.
py::object field_view(const py::array_t<float>& buffer, const std::vector<size_t>& batch, uint64_t offset,
                      uint64_t size, const std::vector<uint64_t>& shape) {
    py::tuple index = py::make_tuple(
        py::ellipsis(), py::slice(static_cast<py::ssize_t>(offset), static_cast<py::ssize_t>(offset + size), 1));
    py::list view_shape;
    for (size_t dimension : batch) view_shape.append(dimension);
    for (uint64_t dimension : shape) view_shape.append(dimension);
    return buffer[index].attr("reshape")(py::tuple(view_shape));
}

QueryPlan QueryPlan::compile(py::object model, py::handle fields) {
    const py::list items = mapping_items(fields, kFieldsNotMapping);
    const SceneModel& scene = model.cast<const SceneModel&>();
    auto viewer = velorin_hl::model::view::SceneTreeViewer::create(scene.model);
    if (!viewer) throw std::runtime_error(viewer.error());
    const py::object source_type = py::type::of<QuerySource>();
    QueryPlan plan;
    // Maps each distinct source to its table index, for this compilation only.
    std::unordered_map<CompiledSource, size_t, CompiledSourceHash> canonical;
    for (py::handle item : items) {
        const auto [name, value] = field_item(item);
        if (name.empty()) throw py::value_error(std::string(kEmptyFieldName));
        if (!py::isinstance(value, source_type)) throw py::type_error(fmt::format(fmt::runtime(kNotASource), name));
        auto compiled = compile_source(value.cast<const QuerySource&>(), *viewer);
        if (!compiled) raise(compiled.error());
        QueryField field{name, compiled->shape, 0, shape_size(compiled->shape), 0};
        // Read here because the new-source branch below moves compiled->source away.
        const bool contacts = compiled->source.kind == SourceKind::LinkNetContactForces;
        // Example: fields a (3 floats), b (4 floats) and c with the same source as a get offsets
        // 0, 3 and 0. The table then has two entries and total_width is 7.
        if (auto found = canonical.find(compiled->source); found != canonical.end()) {
            field.index = found->second;
            field.offset = plan.table[found->second].offset;
        } else {
            field.index = plan.table.size();
            field.offset = plan.total_width;
            // The map takes its copy of the source before the next line moves it into the table;
            // in the other order the key would be a moved-from source.
            canonical.emplace(compiled->source, field.index);
            plan.table.push_back({std::move(compiled->source), plan.total_width, field.size});
            // Grows only after the old width has been stored as the offset of both the field and
            // its table entry.
            plan.total_width += field.size;
        }
        plan.needs_contact_forces = plan.needs_contact_forces || contacts;
        plan.fields.push_back(std::move(field));
    }
    plan.model = std::move(model);
    return plan;
}

py::object QueryPlan::allocate(py::handle data) const {
    const data::SceneData& scene_data = model::data_argument(data);
    // Compared by uid, so data of another model is refused even if its layout happens to match.
    if (scene_data.model_uid != model.cast<const SceneModel&>().uid())
        throw py::value_error(std::string(kPlanForeignData));
    QueryProgram program;
    program.shape = scene_data.shape();
    program.buffer = zeroed_buffer(program.shape, total_width);
    for (size_t k = 0; k < fields.size(); ++k) {
        const QueryField& field = fields[k];
        // Views, fields and positions are filled with the same k, so a name leads to the view of
        // its own field. If a mapping yields a name twice, the later field wins the lookup.
        program.views.append(field_view(program.buffer, program.shape, field.offset, field.size, field.shape));
        program.positions[field.name] = k;
    }
    // The program gets its own copies of the layout and does not refer back to the plan, which may
    // be released first.
    program.fields = fields;
    program.table = table;
    program.model = model;
    program.total_width = total_width;
    program.needs_contact_forces = needs_contact_forces;
    return py::cast(std::move(program));
}

void register_query(py::module_& query) {
    register_sources(query);
    py::class_<QueryField> field(query, "QueryField", "Read-only metadata for one compiled query field.");
    convert::forbid_construction(field, "QueryField");
    field.def_property_readonly(
        "name", [](const QueryField& self) { return self.name; }, "str: The field's name in the mapping.");
    field.def_property_readonly(
        "shape", [](const QueryField& self) { return shape_list(self.shape); },
        "list[int]: The field's shape in one world, without the batch dimensions.");
    field.def_property_readonly(
        "offset", [](const QueryField& self) { return self.offset; },
        "int: The first float of the field's region in a buffer row.");
    field.def_property_readonly(
        "size", [](const QueryField& self) { return self.size; }, "int: The number of floats of the field.");
    field.def_property_readonly(
        "dtype", [](const QueryField&) { return "float32"; }, "str: Always \"float32\".");

    py::class_<QueryPlan> plan(query, "QueryPlan",
                               "A model-bound compiled plan for gathering multiple physics outputs in one call.\n\n"
                               "Made by SceneModel.compile_query; every field has a fixed region of one float32 "
                               "row per world, and identical sources share one region.");
    convert::forbid_construction(plan, "QueryPlan");
    plan.def_property_readonly(
        "fields", [](const QueryPlan& self) { return field_copies(self.fields); },
        "list[QueryField]: The compiled fields in layout order.");
    plan.def_property_readonly(
        "total_width", [](const QueryPlan& self) { return self.total_width; },
        "int: The number of floats of one world's row.");
    plan.def("allocate", &QueryPlan::allocate,
             "allocate($self, data)\n--\n\nA new QueryProgram with a zeroed buffer shaped for data's batch.",
             py::arg("data"));
    register_program(query);
}

void register_compile_query(py::class_<SceneModel, std::shared_ptr<SceneModel>>& cls) {
    cls.def(
        "compile_query",
        [](py::object self, py::handle fields) {
            const SceneModel& scene = self.cast<const SceneModel&>();
            internal::borrow::SharedBorrow reading(scene.flag);
            return QueryPlan::compile(self, fields);
        },
        "compile_query($self, fields)\n--\n\n"
        "Compile a mapping {name: QuerySource} into a QueryPlan: names and indices are resolved once and every field "
        "gets its region of one float32 row per world.",
        py::arg("fields"));
}

}  // namespace velorin_py::query
