#pragma once
// What every element view of a SceneModel shares: the model object it keeps
// alive and its index, the garbage-collector hooks that let a model and its
// views (which hold each other) be freed, and the first steps of every
// per-world call (the data argument, checked against the view's model).

#include <fmt/format.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "velorin_hl/model/view/scene_tree.hpp"
#include "velorin_py/data/scene_data.hpp"
#include "velorin_py/internal/arrays.hpp"
#include "velorin_py/internal/chunked_slice.hpp"
#include "velorin_py/internal/convert.hpp"
#include "velorin_py/model/scene_model.hpp"

namespace velorin_py::model {

// The first base of every view type: the traversal below reads it from any of them.
struct ElementView {
    pybind11::object model_object;  // the SceneModel
    uint64_t index = 0;
    pybind11::object held;  // a further view fixed at creation (a body's floating base), or None

    SceneModel& model() const { return model_object.cast<SceneModel&>(); }
};

// The SceneModel's named scene tree; a model without one holds no views.
velorin_hl::model::view::SceneTreeViewer viewer_of(const SceneModel& model);

// The `data` argument of a per-world call of a view of `model`: a SceneData
// (else the TypeError naming `data`) made from this model (else the
// RuntimeError of SceneModel::validate_data). Nothing is read or written
// before both hold.
data::SceneData& view_data(const SceneModel& model, pybind11::handle data);

// The element that `arg` picks out of the run [first, first + count) of
// `list`: a str is looked up in `names` (may be null), a non-negative
// integer counts from first. None for an unknown name, a name outside the
// run or an index past it; RuntimeError "Invalid argument type: {}" for
// anything else (a negative integer, a float).
pybind11::object find_element(const std::vector<pybind11::object>& list,
                              const std::unordered_map<std::string, uint64_t>* names, pybind11::handle arg,
                              uint64_t first, uint64_t count);
// The same over the whole list.
pybind11::object find_element(const std::vector<pybind11::object>& list,
                              const std::unordered_map<std::string, uint64_t>* names, pybind11::handle arg);

using data::shaped_rows;

struct AnyGroup {
    void operator()(std::span<const float>, size_t) const {}
};

// A value by the flat rule: exactly `k` numbers per selected world, group i
// for selected world i, whatever the value's shape. The count errors are
// ValueErrors (FloatValues::groups), then check(group, i) runs on every group
// (it raises to refuse one, so a quaternion keeps its own message), then a
// value that is not finite is a ValueError, all before write(world, group)
// runs for any world. A str is no run of numbers: an argument error naming it.
template <class Write, class Check = AnyGroup>
void write_groups(const data::SceneData& data, pybind11::handle value, size_t k, std::string_view argument,
                  Write&& write, Check&& check = {}) {
    if (PyUnicode_Check(value.ptr()))
        convert::throw_argument_error(argument, fmt::format(fmt::runtime(convert::kCantExtract), "str", "Vec"));
    const internal::arrays::FloatValues values(value, argument, false);
    const std::span<const float> flat = values.groups(k, data.selected_count(), false);
    if (k == 0) return;
    internal::ChunkedSlice groups(flat, k);
    for (size_t i = 0; i < groups.len(); ++i) check(groups[i], i);
    values.check_finite();
    data::parallel_write(data, groups, write);
}

inline constexpr std::string_view kInvalidRotation =
    "The quaternion {} is not a rotation: it must be finite and not zero";

// The rotation of four values (x, y, z, w) divided by their length;
// ValueError kInvalidRotation when the length is zero or not finite.
korvane_math::Quat rotation_of(std::span<const float> xyzw);

// A getter's result: the item of every selected world, written by
// fill(world, row) under the model's shared borrow; into `out` when given.
template <class Fill>
pybind11::array_t<float> read_rows(const SceneModel& model, pybind11::handle data, std::vector<size_t> item,
                                   Fill&& fill, pybind11::handle out = pybind11::none()) {
    const data::SceneData& scene_data = view_data(model, data);
    internal::borrow::SharedBorrow reading(model.flag);
    return data::fill_ndarray(scene_data, out, item, fill);
}

// Lets the collector see the objects a view holds (its model, its further
// view), so a model and its views that refer to each other are freed
// together. For class_ definitions of types whose first base is ElementView.
pybind11::custom_type_setup element_view_gc();
// The same for SceneModel, which holds its element lists.
pybind11::custom_type_setup scene_model_gc();

}  // namespace velorin_py::model
