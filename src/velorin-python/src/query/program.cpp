/*
 * Runs a compiled query: execute checks that the data fits the program, then has fill_row write
 * the table's entries into the buffer row of each chosen world. All checks come before the first
 * write, so a refused call leaves the buffer as it was. Results are read through the views made at
 * allocation, which share the buffer's memory, so each run overwrites what earlier runs showed
 * there.
 */
#include <fmt/format.h>

#include <stdexcept>

#include "velorin_collision/low/model.hpp"
#include "velorin_py/internal/arrays.hpp"
#include "velorin_py/internal/convert.hpp"
#include "velorin_py/internal/field_mapping.hpp"
#include "velorin_py/query/plan.hpp"

namespace py = pybind11;

namespace velorin_py::query {

namespace {

using model::SceneModel;

}  // namespace

QueryProgram& QueryProgram::execute(py::handle data, py::handle env_ids) {
    const data::SceneData& scene_data = model::data_argument(data);
    // Only parsed at this point; the ids are matched with the worlds further down, once the data
    // is known to belong to this model and batch.
    const auto ids = parse_env_ids(env_ids);
    const SceneModel& scene = model.cast<const SceneModel&>();
    // Stays held until the return, so it covers the viewer and the whole fill.
    internal::borrow::SharedBorrow reading(scene.flag);
    if (scene_data.model_uid != scene.uid()) throw py::value_error(std::string(kProgramForeignData));
    if (needs_contact_forces) {
        const auto* contacts = scene.model.try_get<velorin_collision::low::model::ContactModel>();
        // A model without a ContactModel passes: only a present one with its force report turned
        // off is refused.
        if (contacts != nullptr && !contacts->contact_forces) throw std::runtime_error(std::string(kContactReportOff));
    }
    // The buffer and its views were cut for one batch shape and are not resized, so a program made
    // for (4,) refuses data of shape (8,).
    if (scene_data.shape() != shape)
        throw py::value_error(fmt::format(fmt::runtime(kBatchShapeMismatch), internal::arrays::shape_text(shape),
                                          internal::arrays::shape_text(scene_data.shape())));
    auto viewer = velorin_hl::model::view::SceneTreeViewer::create(scene.model);
    if (!viewer) throw std::runtime_error(viewer.error());
    auto fill = [&](const data::InstanceState& world, std::span<float> row) { fill_row(table, *viewer, world, row); };
    // A named local because item_shape points at it and needs it alive until the fill ends.
    const size_t width = total_width;
    const std::span<const size_t> item_shape(&width, 1);
    if (!ids) {
        data::fill_ndarray(scene_data, buffer, item_shape, fill);
    } else {
        // Here only the rows of the listed worlds are written.
        const std::vector<size_t> rows = resolve_env_ids(scene_data, *ids);
        data::fill_ndarray_selected(scene_data, buffer, item_shape, rows, fill);
    }
    return *this;
}

void register_program(py::module_& query) {
    py::class_<QueryProgram> cls(query, "QueryProgram",
                                 "A plan-bound query program that owns reusable output storage and executes the "
                                 "query.\n\n"
                                 "Its buffer holds one row per world; each field is a zero-copy view of its region, "
                                 "found by name through subscription.");
    convert::forbid_construction(cls, "QueryProgram");
    internal::register_field_mapping(cls);
    cls.def(
        "execute",
        [](py::object self, py::handle data, py::handle env_ids) {
            self.cast<QueryProgram&>().execute(data, env_ids);
            // Hands back the caller's own Python object. Returning the C++ reference would make
            // pybind11 copy the program under its default policy.
            return self;
        },
        "execute($self, data, env_ids=None)\n--\n\n"
        "Fill the buffer rows of every world of data, or of the given environment ids only (the other rows keep "
        "their values); returns the program.",
        py::arg("data"), py::arg("env_ids") = py::none());
    cls.def_property_readonly(
        "buffer", [](const QueryProgram& self) { return self.buffer; },
        "NDArray[float]: The buffer, shape (*batch, total_width); every access returns the same array.");
    cls.def_property_readonly(
        "fields",
        [](const QueryProgram& self) {
            py::list list;
            for (const QueryField& field : self.fields) list.append(py::cast(field));
            return list;
        },
        "list[QueryField]: The fields in layout order.");
    cls.def_property_readonly(
        "shape",
        [](const QueryProgram& self) {
            py::list dims;
            for (size_t d : self.shape) dims.append(d);
            return py::tuple(dims);
        },
        "tuple[int, ...]: The SceneData batch shape the program was allocated for.");
}

}  // namespace velorin_py::query
