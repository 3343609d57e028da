// RenderUI: buttons and toggles of the render window with their Python
// callbacks, which run inside sync while the app is in exclusive use.

#include <fmt/format.h>

#include "velor_log/log.hpp"
#include "velor_render/gui.hpp"
#include "velorin_py/internal/convert.hpp"
#include "velorin_py/render/errors.hpp"
#include "velorin_py/render/render_app.hpp"

namespace py = pybind11;

namespace velorin_py::render_app {

inline constexpr std::string_view kUiTarget = "velorin_py::render_app::ui";
// Both templates are filled with the control's id when an event arrives for which no callback is
// stored.
inline constexpr std::string_view kNoClickCallback = "Click callback not found for ctrl_id: {}";
inline constexpr std::string_view kNoToggleCallback = "Toggle changed callback not found for ctrl_id: {}";

namespace {

using internal::borrow::ExclusiveBorrow;

// Holds a reference to the Python app object, so the app stays alive as long as a RenderUI for it
// exists.
struct PyRenderUi {
    py::object app;
};

// Turns a label into UTF-8 text and raises TypeError for anything but a str. Both add methods call
// it before add_control, so a bad label fails before the app is borrowed or its client opened.
std::string label_of(py::handle label) {
    if (!PyUnicode_Check(label.ptr())) {
        throw py::type_error(fmt::format(fmt::runtime(convert::kArgumentError), "label",
                                         fmt::format("'{}' object cannot be converted to 'PyString'",
                                                     convert::type_name(label))));
    }
    return convert::to_string(label, "label");
}

// Shared by buttons and toggles. The toggle flag must agree with the kind of control passed,
// because it picks the map that holds the callback: run_ui_callbacks looks up clicks in
// click_callbacks and changes in toggle_callbacks, and a callback in the wrong map would not be
// found.
uint64_t add_control(PyRenderUi& self, velor_render::gui::UIType control, py::handle callback, bool toggle) {
    PyRenderApp& app = app_of(self.app);
    // Held until the function returns, so the control and its callback are added under the same
    // borrow.
    ExclusiveBorrow borrow(app.flag);
    auto& client = app.open_client();
    auto& states = client.states();
    velor_render::gui::UiOperator adding(states.required<velor_render::command::CommandQueue>(),
                                         states.required<velor_render::gui::CtrlIdState>(),
                                         states.required<velor_render::input::Input>());
    // The control comes first because its id is the key of the callback. If adding throws, no
    // callback is stored.
    const uint64_t id = adding.add(std::move(control));
    (toggle ? app.toggle_callbacks : app.click_callbacks)[id] = py::reinterpret_borrow<py::object>(callback);
    return id;
}

}  // namespace

// Runs the callbacks for one input record, all clicks before all toggle changes. An id listed
// twice among the clicks is called twice. An exception from a callback leaves this function at
// once, and the remaining events of the record are not handled.
void run_ui_callbacks(PyRenderApp& app, const velor_render::input::Input& record) {
    for (uint64_t id : record.control_events.clicked) {
        auto found = app.click_callbacks.find(id);
        // An id without a callback is logged and skipped, so the other events still reach theirs.
        if (found == app.click_callbacks.end()) {
            velor_log::warn(kUiTarget, fmt::runtime(kNoClickCallback), id);
            continue;
        }
        // This copy owns a reference of its own, so the function object outlives the call even if
        // its map entry is replaced or moved meanwhile.
        py::object callback = found->second;
        callback();
    }
    for (const auto& [id, value] : record.control_events.changed) {
        auto found = app.toggle_callbacks.find(id);
        if (found == app.toggle_callbacks.end()) {
            velor_log::warn(kUiTarget, fmt::runtime(kNoToggleCallback), id);
            continue;
        }
        py::object callback = found->second;
        // The callback receives the new state as a real Python bool.
        callback(py::bool_(value));
    }
}

py::object make_render_ui(py::object app) { return py::cast(PyRenderUi{std::move(app)}); }

void register_render_ui(py::module_& module) {
    py::class_<PyRenderUi> cls(module, "RenderUI",
                               "The RenderUI object represents the user interface of the render app.\n\n"
                               "It gives access to the user interface of the render app. It allows adding buttons, "
                               "toggles and other UI elements.");
    convert::forbid_construction(cls, "RenderUI");
    cls.def(
        "add_button",
        [](PyRenderUi& self, py::handle label, py::handle on_click) {
            return add_control(self, velor_render::gui::Button{label_of(label)}, on_click, false);
        },
        py::arg("label"), py::arg("on_click"),
        "add_button($self, label, on_click)\n--\n\nAdd a button to the user interface.\n\n"
        "Args:\n    label (str): The label of the button.\n"
        "    on_click (Callable[[], None]): The callback called when the button is clicked.\n\n"
        "Returns:\n    int: The ID of the button.");
    cls.def(
        "add_toggle",
        [](PyRenderUi& self, py::handle label, py::handle value, py::handle on_changed) {
            // The label is checked before the default, so when both are wrong the error names the
            // label.
            std::string text = label_of(label);
            // Only Python's own bool passes here; a NumPy bool scalar, which the render settings
            // accept, is refused. The error says "default", the name of the Python parameter.
            if (!PyBool_Check(value.ptr())) {
                throw py::type_error(fmt::format(fmt::runtime(convert::kArgumentError), "default",
                                                 fmt::format("'{}' object cannot be converted to 'PyBool'",
                                                             convert::type_name(value))));
            }
            // Python has just two bool objects, so after the check above comparing with Py_True
            // gives the value.
            return add_control(self, velor_render::gui::Toggle{std::move(text), value.ptr() == Py_True}, on_changed,
                               true);
        },
        py::arg("label"), py::arg("default"), py::arg("on_changed"),
        "add_toggle($self, label, default, on_changed)\n--\n\nAdd a toggle to the user interface.\n\n"
        "Args:\n    label (str): The label of the toggle.\n    default (bool): The default state of the toggle.\n"
        "    on_changed (Callable[[bool], None]): The callback called when the toggle is changed.");
}

}  // namespace velorin_py::render_app
