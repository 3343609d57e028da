/*
 * Gives the garbage collector the hooks it needs for models and element views, and holds the
 * helpers those views share. A model owns its views and each view holds the model, a reference
 * cycle that counting alone would never free. The traverse functions report these references and
 * the clear functions drop them, both by way of value_of, which yields null for an instance still
 * under construction. The remaining functions validate data arguments, find elements by name or
 * index and normalise quaternions.
 */
#include "velorin_py/model/element_view.hpp"

#include <fmt/format.h>

#include <stdexcept>

#include <cmath>

#include "korvane_math/quaternion_row.hpp"
#include "velor_utils/fatal.hpp"
#include "velor_utils/format.hpp"
#include "velorin_py/internal/chunked_slice.hpp"
#include "velorin_py/internal/convert.hpp"

namespace py = pybind11;

namespace velorin_py::model {

namespace {

// The C++ value of an instance, or null while it is being made (the
// collector may visit an instance before its value exists).
void* value_of(PyObject* self) {
    auto* instance = reinterpret_cast<py::detail::instance*>(self);
    auto value = instance->get_value_and_holder();
    return value.holder_constructed() ? value.value_ptr() : nullptr;
}

// Untracked first: destroying the value releases objects, which may run the
// collector, which must not visit a value half destroyed.
void dealloc_untracked(PyObject* self) {
    PyObject_GC_UnTrack(self);
    py::detail::pybind11_object_dealloc(self);
}

// Instances of heap types visit their type too.
int visit_type(PyObject* self, visitproc visit, void* arg) {
#if PY_VERSION_HEX >= 0x03090000
    // Since Python 3.9 an instance of a heap type has to report the reference it holds to its
    // type, or the collector's counts for the type would not add up. Py_VISIT returns from the
    // enclosing function as soon as a visit gives a non-zero result.
    Py_VISIT(reinterpret_cast<PyObject*>(Py_TYPE(self)));
#endif
    return 0;
}

template <int (*Traverse)(PyObject*, visitproc, void*), int (*Clear)(PyObject*)>
py::custom_type_setup gc_setup() {
    // pybind11 runs this callback before it readies the type, so the flag and slots are in place
    // before the first instance is allocated. The replaced tp_dealloc has to end in pybind11's
    // own, which destroys the C++ value.
    return py::custom_type_setup([](PyHeapTypeObject* heap_type) {
        auto* type = &heap_type->ht_type;
        type->tp_flags |= Py_TPFLAGS_HAVE_GC;
        type->tp_traverse = Traverse;
        type->tp_clear = Clear;
        type->tp_dealloc = dealloc_untracked;
    });
}

int traverse_view(PyObject* self, visitproc visit, void* arg) {
    if (auto* view = static_cast<ElementView*>(value_of(self))) {
        Py_VISIT(view->model_object.ptr());
        Py_VISIT(view->held.ptr());
    }
    return visit_type(self, visit, arg);
}

int clear_view(PyObject* self) {
    if (auto* view = static_cast<ElementView*>(value_of(self))) {
        // Assigning an empty object drops the reference and leaves a null pointer, which Py_VISIT
        // skips if the view is traversed again.
        view->model_object = py::object();
        view->held = py::object();
    }
    return 0;
}

// Traverse and clear both walk the lists through this function, so they cover the same ones. Index
// 7 gives the key frames and index 8 gives null, which ends their loops. A list added to
// ElementLists must be added here too, or cycles through it are never collected.
std::vector<py::object>* lists_of(ElementLists& lists, size_t i) {
    std::vector<py::object>* all[] = {&lists.joints, &lists.actuators, &lists.links,          &lists.bodies,
                                      &lists.sites,  &lists.geoms,     &lists.floating_bases, &lists.keyframes};
    return i < std::size(all) ? all[i] : nullptr;
}

int traverse_model(PyObject* self, visitproc visit, void* arg) {
    if (auto* model = static_cast<SceneModel*>(value_of(self))) {
        for (size_t i = 0; auto* list = lists_of(model->elements, i); ++i)
            for (const py::object& view : *list) Py_VISIT(view.ptr());
        Py_VISIT(model->geom_views.ptr());
        Py_VISIT(model->camera_manager.ptr());
    }
    return visit_type(self, visit, arg);
}

int clear_model(PyObject* self) {
    if (auto* model = static_cast<SceneModel*>(value_of(self))) {
        for (size_t i = 0; auto* list = lists_of(model->elements, i); ++i) {
            // Moved out first: releasing a view may reach this model again.
            std::vector<py::object> released = std::move(*list);
            list->clear();
        }
        // Both members are emptied before the two locals release their objects at the end of the
        // block, so code run by that release finds no half-cleared model.
        py::object geoms = std::move(model->geom_views), cameras = std::move(model->camera_manager);
        model->geom_views = py::object();
        model->camera_manager = py::object();
    }
    return 0;
}

}  // namespace

velorin_hl::model::view::SceneTreeViewer viewer_of(const SceneModel& model) {
    auto viewer = velorin_hl::model::view::SceneTreeViewer::create(model.model);
    if (!viewer) velor_utils::fatal(viewer.error());
    return *viewer;
}

data::SceneData& view_data(const SceneModel& model, py::handle data) {
    data::SceneData& scene_data = data_argument(data);
    model.validate_data(scene_data);
    return scene_data;
}

// Searches the window of `count` elements that starts at `first`. An index argument is relative to
// the window, while a name table stores positions in the whole list. With first = 4 and count = 3,
// index 2 returns list[6] and index 3 returns None; a name stored as 6 is found, one stored as 7
// is not.
py::object find_element(const std::vector<py::object>& list, const std::unordered_map<std::string, uint64_t>* names,
                        py::handle arg, uint64_t first, uint64_t count) {
    if (PyUnicode_Check(arg.ptr())) {
        if (names == nullptr) return py::none();
        const auto found = names->find(convert::to_string(arg, "arg"));
        // The test against `first` must precede the subtraction, which is unsigned and would wrap
        // to a huge value for a smaller position.
        if (found == names->end() || found->second < first || found->second - first >= count) return py::none();
        return found->second < list.size() ? list[found->second] : py::none();
    }
    const auto index = convert::try_unsigned(arg);
    if (!index)
        throw std::runtime_error(fmt::format(fmt::runtime(kInvalidArgumentType), std::string(py::str(arg.get_type()))));
    // An index past the end gives None instead of an IndexError; the second test covers a window
    // that reaches beyond the list.
    if (*index >= count || first + *index >= list.size()) return py::none();
    return list[first + *index];
}

py::object find_element(const std::vector<py::object>& list, const std::unordered_map<std::string, uint64_t>* names,
                        py::handle arg) {
    return find_element(list, names, arg, 0, list.size());
}

// The span must hold at least four floats: only its pointer is passed on, so the length is not
// checked, and first(4) has the same precondition.
korvane_math::Quat rotation_of(std::span<const float> q) {
    const std::optional<korvane_math::Quat> unit = korvane_math::normalised_quaternion(q.data());
    if (!unit)
        throw py::value_error(fmt::format(fmt::runtime(kInvalidRotation), velor_utils::format::debug(q.first(4))));
    return *unit;
}

py::custom_type_setup element_view_gc() { return gc_setup<&traverse_view, &clear_view>(); }
py::custom_type_setup scene_model_gc() { return gc_setup<&traverse_model, &clear_model>(); }

}  // namespace velorin_py::model
