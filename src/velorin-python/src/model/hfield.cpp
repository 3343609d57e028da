/*
 * Exposes a model's height fields to Python as read-only handles. A handle stores the model object
 * and an index, and the properties look the asset up again through record_of, so no heights live
 * in the handle. make_hfield is where the asset table and index are checked; the accessors rely on
 * that check. Arrays handed to Python are fresh copies, so writing to them does not alter the
 * model.
 */
#include "velorin_py/model/hfield.hpp"

#include <fmt/format.h>
#include <pybind11/numpy.h>

#include "velorin_py/internal/convert.hpp"
#include "velorin_py/internal/gc.hpp"

namespace py = pybind11;

namespace velorin_py::model {

namespace {

using velorin_core::model::hfield::HField;

// Tests neither the table pointer nor the index: make_hfield checked both before building the
// handle, and Python cannot construct one itself.
const HField& record_of(const PyHField& self) {
    const SceneModel& model = self.model.cast<const SceneModel&>();
    return hfield_assets(model)->assets[self.index];
}

}  // namespace

// Null when the model holds no height field table, so callers other than record_of test the result
// first.
const velorin_core::model::hfield::HFieldAssets* hfield_assets(const SceneModel& model) {
    return model.model.try_get<velorin_core::model::hfield::HFieldAssets>();
}

// Gives nullopt both for a model without height fields and for a name the table lacks; callers
// cannot tell the two apart.
std::optional<uint64_t> hfield_index(const SceneModel& model, const std::string& name) {
    const auto* assets = hfield_assets(model);
    if (assets == nullptr) return std::nullopt;
    const auto found = assets->names.find(name);
    if (found == assets->names.end()) return std::nullopt;
    return found->second;
}

// Returns None instead of raising when the index is out of range. The model is moved into the
// handle last, after the checks have used it.
py::object make_hfield(py::object model, uint64_t index) {
    const auto* assets = hfield_assets(model.cast<const SceneModel&>());
    if (assets == nullptr || index >= assets->assets.size()) return py::none();
    return py::cast(PyHField{std::move(model), index});
}

void register_hfield(py::module_& module) {
    py::class_<PyHField> cls(module, "HField", internal::gc::gc_tracked<PyHField, &PyHField::model>(),
                             "A height field of a SceneModel: its grid of heights, read-only.");
    convert::forbid_construction(cls, "HField");
    cls.def_readonly("model", &PyHField::model, "SceneModel: The model the height field belongs to.");
    cls.def_readonly("index", &PyHField::index, "int: The height field's index in the model.");
    cls.def_property_readonly(
        "name",
        [](const PyHField& self) -> py::object {
            const auto& name = record_of(self).name();
            return name ? py::cast(*name) : py::none();
        },
        "str | None: The height field's asset name.");
    cls.def_property_readonly(
        "nrow", [](const PyHField& self) { return record_of(self).nrow; }, "int: The number of rows (along y).");
    cls.def_property_readonly(
        "ncol", [](const PyHField& self) { return record_of(self).ncol; }, "int: The number of columns (along x).");
    cls.def_property_readonly(
        "height_matrix",
        [](const PyHField& self) {
            const HField& field = record_of(self);
            // The new array is row-major, like heights, so one flat copy fills it: with 2 rows and
            // 3 columns, heights[4] lands at [1, 1]. This needs exactly nrow * ncol heights.
            py::array_t<float> out({static_cast<py::ssize_t>(field.nrow), static_cast<py::ssize_t>(field.ncol)});
            std::copy(field.heights.begin(), field.heights.end(), out.mutable_data());
            return out;
        },
        "NDArray[float32]: A copy of the heights, shape (nrow, ncol); [r, c] is row r, column c.");
    cls.def_property_readonly(
        "bound",
        [](const PyHField& self) {
            const auto& box = record_of(self).local_box;
            py::array_t<float> out(6);
            float* values = out.mutable_data();
            for (size_t i = 0; i < 3; ++i) {
                values[i] = box.min[i];
                values[3 + i] = box.max[i];
            }
            // Must follow the loop, which has just stored the box's own lower z in this slot.
            values[2] = kHFieldBoundFloor;
            return out;
        },
        "NDArray[float32]: The local box [-ex, -ey, -1000, ex, ey, largest height].");
    cls.def(
        "get",
        [](const PyHField& self, py::handle row_argument, py::handle col_argument) {
            const uint64_t row = convert::to_unsigned(row_argument, "row");
            const uint64_t col = convert::to_unsigned(col_argument, "col");
            const HField& field = record_of(self);
            // Both values are unsigned, so testing the upper bounds is enough.
            if (row >= field.nrow || col >= field.ncol)
                throw py::index_error(
                    fmt::format(fmt::runtime(kHFieldIndexOutOfBounds), row, col, field.nrow, field.ncol));
            // Row-major lookup: with 4 columns, row 2, column 1 reads heights[9].
            return field.heights[row * field.ncol + col];
        },
        "get($self, row, col)\n--\n\nThe height of row `row`, column `col`.", py::arg("row"), py::arg("col"));
}

}  // namespace velorin_py::model
