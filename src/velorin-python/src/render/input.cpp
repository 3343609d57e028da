// Input (the service's keys, buttons, clicks and mouse ray at the last sync)
// and RenderOpt (the display groups and the two live switches of an app).

#include <fmt/format.h>
#include <pybind11/stl.h>

#include <string>

#include "velor_render/command.hpp"
#include "velor_render/options.hpp"
#include "velorin_py/internal/convert.hpp"
#include "velorin_py/render/input_names.hpp"
#include "velorin_py/render/render_app.hpp"

namespace py = pybind11;

namespace velorin_py::render_app {

namespace {

using velor_render::command::Tracked;
using velor_render::options::AppOptions;

// Turns what the render service reports into Python-visible state, and Python calls into changes
// of the app's display options. `PyInput::refill` rebuilds the input sets in place from one
// service record, storing names instead of codes, and the `Input` methods only look things up in
// those sets. The `RenderOpt` methods convert their arguments first, then reach the app through
// `app_of`, borrow it exclusively and act on its client. On a closed app their setters do nothing
// and their getters return False.
std::string_view key_name(uint32_t code) { return name_of_code(kKeyNamesByCode, code); }
std::string_view mouse_name(uint32_t code) { return name_of_code(kMouseNamesByCode, code); }

// Lowercases through Python's own `str.lower`, so non-ASCII letters follow Unicode rules; it
// therefore needs the interpreter lock.
std::string lower(const std::string& text) { return py::str(py::str(text).attr("lower")()); }

// A RenderOpt holds only its app.
struct RenderOpt {
    // An owning reference: it keeps the Python app object alive but not open, so the methods still
    // have to test `closed()`.
    py::object app;
};

// Null for a closed app, so callers must test the result. Writers pass true and go through
// `get_mut()`; readers use `get()`, and the const_cast only gives both paths one return type.
// Never write through a pointer obtained with false. The pointer leads into the client's state, so
// use it only while the app is borrowed.
AppOptions* tracked_options(PyRenderApp& app, bool mark_changed) {
    if (app.closed()) return nullptr;
    auto& tracked = app.client->states().required<Tracked<AppOptions>>();
    return mark_changed ? &tracked.get_mut() : const_cast<AppOptions*>(&tracked.get());
}

}  // namespace

py::object make_render_opt(py::object app) { return py::cast(RenderOpt{std::move(app)}); }

// Replaces the whole content instead of adding to it, so a press or click missing from the new
// record is gone. The object stays the same, which lets an `Input` that Python fetched earlier
// show the new state.
void PyInput::refill(const velor_render::input::Input& record) {
    just_pressed_keys.clear();
    pressed_keys.clear();
    just_pressed_mouse.clear();
    clicked.clear();
    mouse_ray = {};
    // The sets keep string views, not copies, so the names must come from storage that outlives
    // the sets. Codes that share a name collapse into one entry.
    for (uint32_t code : record.keyboard.just_pressed) just_pressed_keys.insert(key_name(code));
    for (uint32_t code : record.keyboard.pressed) pressed_keys.insert(key_name(code));
    for (uint32_t code : record.mouse.just_pressed) just_pressed_mouse.insert(mouse_name(code));
    for (uint64_t id : record.control_events.clicked) clicked.insert(id);
    if (record.mouse_ray) {
        const auto& ray = *record.mouse_ray;
        // Origin first, then direction: origin (1, 2, 3) and direction (0, 0, -1) become 1, 2, 3,
        // 0, 0, -1. Without a ray the zeros set above remain.
        mouse_ray = {ray.origin[0], ray.origin[1], ray.origin[2], ray.direction[0], ray.direction[1], ray.direction[2]};
    }
}

void register_input(py::module_& module) {
    // The shared_ptr holder has to match `start_app`, which casts a `std::shared_ptr<PyInput>` to
    // Python.
    py::class_<PyInput, std::shared_ptr<PyInput>> cls(
        module, "Input",
        "The Input object represents the input events of the render app.\n\n"
        "It holds what the render service reported up to the last `sync`. It does not change between two syncs.");
    convert::forbid_construction(cls, "Input");
    // The lookup lowercases only the caller's name, so the stored names must be lower case to
    // match. A name that is not in the set gives False, not an error, even if no such key exists.
    const auto contains = [](const std::unordered_set<std::string_view>& set, py::handle name, const char* argument) {
        const std::string key = lower(convert::to_string(name, argument));
        return set.find(key) != set.end();
    };
    cls.def(
        "is_key_pressed", [contains](const PyInput& self, py::handle key) { return contains(self.pressed_keys, key, "key"); },
        py::arg("key"), "is_key_pressed($self, key)\n--\n\nWhether the key is held down.");
    cls.def(
        "is_key_just_pressed",
        [contains](const PyInput& self, py::handle key) { return contains(self.just_pressed_keys, key, "key"); },
        py::arg("key"), "is_key_just_pressed($self, key)\n--\n\nWhether the key went down since the previous report.");
    cls.def(
        "is_mouse_just_pressed",
        [contains](const PyInput& self, py::handle mouse) { return contains(self.just_pressed_mouse, mouse, "mouse"); },
        py::arg("mouse"),
        "is_mouse_just_pressed($self, mouse)\n--\n\nWhether the mouse button went down since the previous report.");
    cls.def(
        "is_ctrl_clicked",
        [](const PyInput& self, py::handle id) { return self.clicked.count(convert::to_unsigned(id, "ctrl_id")) != 0; },
        py::arg("ctrl_id"), "is_ctrl_clicked($self, ctrl_id)\n--\n\nWhether the UI control was clicked.");
    cls.def(
        "mouse_ray",
        [](const PyInput& self) { return std::vector<float>(self.mouse_ray.begin(), self.mouse_ray.end()); },
        "mouse_ray($self)\n--\n\nOrigin x, y, z and direction x, y, z of the last mouse ray; zeros when none.");
}

void register_render_opt(py::module_& module) {
    py::class_<RenderOpt> cls(module, "RenderOpt", "The RenderOpt object represents the options of the render app.");
    convert::forbid_construction(cls, "RenderOpt");
    cls.def(
        "set_group_vis",
        [](RenderOpt& self, py::handle group_object, py::handle visible_object) {
            const uint32_t group = convert::to_unsigned32(group_object, "group");
            const bool visible = convert::to_bool(visible_object, "visible");
            // `kLastGroup` itself is accepted. The test runs before the app is looked at, so a bad
            // group raises on a closed app too.
            if (group > kLastGroup) {
                PyErr_SetString(PyExc_Exception, fmt::format(fmt::runtime(kGroupRange), kLastGroup, group).c_str());
                throw py::error_already_set();
            }
            PyRenderApp& app = app_of(self.app);
            internal::borrow::ExclusiveBorrow borrow(app.flag);
            if (!app.closed()) app.client->set_group_visibility(group, visible);
        },
        py::arg("group"), py::arg("visible"),
        "set_group_vis($self, group, visible)\n--\n\nShow or hide a geometry display group (0 to 7).");
    // The member pointer lets one factory serve both switches. It is captured by value because the
    // bound lambda outlives this function.
    const auto getter = [](bool AppOptions::*member) {
        return [member](const RenderOpt& self) {
            PyRenderApp& app = app_of(self.app);
            internal::borrow::ExclusiveBorrow borrow(app.flag);
            const AppOptions* options = tracked_options(app, false);
            return options != nullptr && options->*member;
        };
    };
    const auto setter = [](bool AppOptions::*member, const char* name) {
        // `name` is captured as a bare pointer, so callers must pass a string literal or other
        // storage that lives as long as the binding.
        return [member, name](RenderOpt& self, py::handle value_object) {
            const bool value = convert::to_bool(value_object, name);
            PyRenderApp& app = app_of(self.app);
            internal::borrow::ExclusiveBorrow borrow(app.flag);
            if (AppOptions* options = tracked_options(app, true)) options->*member = value;
        };
    };
    cls.def("is_left_panel_vis", getter(&AppOptions::left_panel_visible),
            "is_left_panel_vis($self)\n--\n\nWhether the left panel is shown.");
    cls.def("set_left_panel_vis", setter(&AppOptions::left_panel_visible, "enabled"), py::arg("enabled"),
            "set_left_panel_vis($self, enabled)\n--\n\nShow or hide the left panel.");
    cls.def("is_lidar_point_vis", getter(&AppOptions::lidar_points_visible),
            "is_lidar_point_vis($self)\n--\n\nWhether lidar point clouds are shown.");
    cls.def("set_lidar_point_vis", setter(&AppOptions::lidar_points_visible, "visible"), py::arg("visible"),
            "set_lidar_point_vis($self, visible)\n--\n\nShow or hide lidar point clouds.");
}

}  // namespace velorin_py::render_app
