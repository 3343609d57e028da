// RenderWidgets, Layout and the widget handles of velorin.render.widgets:
// overlays of the render window placed by six layout values, kept by the
// client's widget state and sent with the next sync.

#include <fmt/format.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>

#include "velor_render/widget.hpp"
#include "velorin_py/internal/convert.hpp"
#include "velorin_py/internal/registration.hpp"
#include "velorin_py/render/errors.hpp"
#include "velorin_py/render/image.hpp"
#include "velorin_py/render/render_app.hpp"

namespace py = pybind11;

namespace velorin_py::render_app {

inline constexpr std::string_view kHeadless = "Widgets are unavailable in headless render mode";
inline constexpr std::string_view kDestroyedWidget = "The widget has been destroyed";
// The three "Invalid" texts are filled with the string as the caller passed it, not with its
// lowercased and stripped form.
inline constexpr std::string_view kInvalidPixel = "Invalid pixel value: {}";
inline constexpr std::string_view kInvalidPercent = "Invalid percentage value: {}";
inline constexpr std::string_view kInvalidVal = "Invalid Val value: {}. Expected format: '50','50px', '50%', or 'auto'";
inline constexpr std::string_view kValType = "Val must be string, int, or float";

namespace {

using internal::borrow::ExclusiveBorrow;
using velor_render::widget::LayoutValue;
using velor_render::widget::WidgetId;
using velor_render::widget::WidgetLayout;

// Keeps the six values as the Python objects they were given as. They are converted only when a
// widget is created or updated, so a bad value raises there, and changing a Layout afterwards does
// not move a widget already placed with it.
struct PyLayout {
    py::object left, right, top, bottom, width, height;
};

struct PyRenderWidgets {
    py::object app;
};

// A Python handle to a widget that lives in the client's widget state under this id. The handle
// can outlive the widget: after a remove or a clear, update no longer finds the id and raises. The
// image object is kept so that the property returns the very object that was passed in.
struct PyImageWidget {
    py::object app;
    py::object image;
    WidgetId id;
};

// The stored viewport knows its camera only as an index, so the handle keeps the Python camera
// object for its property.
struct PyCameraViewport {
    py::object app;
    py::object camera;
    WidgetId id;
};

// The order must match kLayoutNames below and the pointer array in convert_layout, because all
// three are indexed by the same k. A swap in one of them would put a value on the wrong side
// without an error.
constexpr std::array<py::object PyLayout::*, 6> kLayoutFields{&PyLayout::left,  &PyLayout::right, &PyLayout::top,
                                                              &PyLayout::bottom, &PyLayout::width, &PyLayout::height};
constexpr std::array<const char*, 6> kLayoutNames{"left", "right", "top", "bottom", "width", "height"};

// An optional sign, digits with an optional point, an optional exponent; or inf, infinity, nan.
std::optional<float> read_float(const std::string& text) {
    // The syntax is checked by hand because strtof alone takes more: leading spaces, hexadecimal
    // numbers and trailing text. The view only serves the check; the conversion reads the full
    // text with its sign.
    std::string_view rest = text;
    if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) rest.remove_prefix(1);
    // Only lowercase words match, which is enough because layout_value lowercases its text first.
    if (rest == "inf" || rest == "infinity" || rest == "nan") return std::strtof(text.c_str(), nullptr);
    // digits counts both sides of the point, so "5." and ".5" are numbers while "." is not.
    size_t i = 0, digits = 0;
    while (i < rest.size() && std::isdigit(static_cast<unsigned char>(rest[i]))) ++i, ++digits;
    if (i < rest.size() && rest[i] == '.') {
        ++i;
        while (i < rest.size() && std::isdigit(static_cast<unsigned char>(rest[i]))) ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (i < rest.size() && rest[i] == 'e') {
        ++i;
        if (i < rest.size() && (rest[i] == '+' || rest[i] == '-')) ++i;
        size_t exponent = 0;
        while (i < rest.size() && std::isdigit(static_cast<unsigned char>(rest[i]))) ++i, ++exponent;
        // An exponent needs a digit of its own: "1e3" passes, "1e" and "1e+" do not.
        if (exponent == 0) return std::nullopt;
    }
    // Any character left over refuses the text. For "50 px" the caller cuts off the unit and
    // passes "50 ", whose trailing space ends up here.
    if (i != rest.size()) return std::nullopt;
    return std::strtof(text.c_str(), nullptr);
}

// Numbers become pixels; text is read by its suffix. For example " 50PX " is cleaned to "50px",
// the "50" is parsed and the result is 50 pixels. "25%" gives a percentage of 25, not 0.25, and a
// bare "50" means the same as "50px".
LayoutValue layout_value(py::handle value) {
    if (!PyUnicode_Check(value.ptr())) {
        // Takes ints, floats and objects that define __float__ or __index__. Since -1.0 is also a
        // valid result, only a pending Python error tells a failure from a real -1.
        const double number = PyFloat_AsDouble(value.ptr());
        if (number == -1.0 && PyErr_Occurred()) {
            // The pending error must be cleared before another is raised in its place. Whatever it
            // was, even the overflow of a huge int, the caller sees the same TypeError.
            PyErr_Clear();
            throw py::type_error(std::string(kValType));
        }
        return LayoutValue::pixels(static_cast<float>(number));
    }
    const std::string passed = convert::to_string(value, "layout");
    // Python's own lower and strip are used, so its rules for case and whitespace apply. The text
    // in passed stays untouched for the messages.
    const std::string text = py::str(value.attr("lower")().attr("strip")()).cast<std::string>();
    // A default LayoutValue stands for "auto".
    if (text == "auto") return LayoutValue{};
    const auto ends_with = [&](std::string_view end) { return text.ends_with(end); };
    if (ends_with("px")) {
        // A lone "px" leaves an empty text, which read_float refuses, so it is reported as an
        // invalid pixel value.
        const auto number = read_float(text.substr(0, text.size() - 2));
        if (!number) throw py::value_error(fmt::format(fmt::runtime(kInvalidPixel), passed));
        return LayoutValue::pixels(*number);
    }
    if (ends_with("%")) {
        const auto number = read_float(text.substr(0, text.size() - 1));
        if (!number) throw py::value_error(fmt::format(fmt::runtime(kInvalidPercent), passed));
        return LayoutValue::percent(*number);
    }
    const auto number = read_float(text);
    if (!number) throw py::value_error(fmt::format(fmt::runtime(kInvalidVal), passed));
    return LayoutValue::pixels(*number);
}

// The six values in their order; the first that fails raises.
WidgetLayout convert_layout(const PyLayout& layout) {
    WidgetLayout out;
    // Pointers into out, in the same order as kLayoutFields.
    std::array<LayoutValue*, 6> into{&out.left, &out.right, &out.top, &out.bottom, &out.width, &out.height};
    for (size_t k = 0; k < kLayoutFields.size(); ++k) *into[k] = layout_value(layout.*kLayoutFields[k]);
    return out;
}

// Being noreturn, it lets the callers use it as a one-line check and go on with the value as
// valid.
[[noreturn]] void wrong_type(std::string_view name, py::handle value, std::string_view type) {
    convert::throw_argument_error(
        name, fmt::format("'{}' object cannot be converted to '{}'", convert::type_name(value), type));
}

// None gives an empty optional, which the create functions turn into a default WidgetLayout. The
// update functions test for None themselves, since there it means keeping the current layout.
std::optional<WidgetLayout> layout_argument(py::handle value) {
    if (value.is_none()) return std::nullopt;
    if (!py::isinstance<PyLayout>(value)) wrong_type("layout", value, "Layout");
    return convert_layout(value.cast<const PyLayout&>());
}

void check_image(py::handle value) {
    if (!py::isinstance<PyImage>(value)) wrong_type("image", value, "Image");
}

// The model camera's index in its model's camera list.
uint64_t camera_index(py::handle value) {
    // The class is looked up at call time through the module, which Python caches after its first
    // import. The check comes before the attribute read, so another object that happens to have an
    // index is refused.
    if (!py::isinstance(value, py::module_::import("velorin").attr("Camera"))) wrong_type("camera", value, "Camera");
    return value.attr("index").cast<uint64_t>();
}

// The client's widget state of an open, windowed app (taken exclusively by the caller).
velor_render::widget::Widgets& widgets_of(PyRenderApp& app) {
    // A headless app has no Widgets state, and the null pointer is how that shows. The returned
    // reference belongs to the client, so it should be used only while the caller's borrow lasts.
    auto* widgets = app.open_client().states().state_mut<velor_render::widget::Widgets>();
    if (widgets == nullptr) raise(PyExc_RuntimeError, std::string(kHeadless));
    return *widgets;
}

[[noreturn]] void raise_destroyed() { raise(PyExc_RuntimeError, std::string(kDestroyedWidget)); }

py::object create_image_widget(PyRenderWidgets& self, py::handle image, py::handle layout) {
    check_image(image);
    // The layout is converted before the app is borrowed. A bad value therefore raises before
    // anything is uploaded, and Python code run by the conversion, such as a __float__ method,
    // runs without the borrow.
    const WidgetLayout converted = layout_argument(layout).value_or(WidgetLayout{});
    PyRenderApp& app = app_of(self.app);
    ExclusiveBorrow borrow(app.flag);
    // Fetched before the upload, so a headless app raises without having uploaded the image.
    auto& widgets = widgets_of(app);
    auto handle = upload_if_not_with_assets(image.cast<PyImage&>(), self.app);
    const WidgetId id = widgets.add(std::make_unique<velor_render::widget::ImageWidget>(converted, std::move(handle)));
    return py::cast(PyImageWidget{self.app, py::reinterpret_borrow<py::object>(image), id});
}

py::object create_camera_viewport(PyRenderWidgets& self, py::handle camera, py::handle layout,
                                  py::handle sim_world_index) {
    const uint64_t index = camera_index(camera);
    // The type is checked here and the values are converted further down, which fixes the order of
    // errors: camera, layout type, world index, layout values.
    if (!layout.is_none() && !py::isinstance<PyLayout>(layout)) wrong_type("layout", layout, "Layout");
    const uint64_t world = convert::to_unsigned(sim_world_index, "sim_world_index");
    const WidgetLayout converted = layout_argument(layout).value_or(WidgetLayout{});
    PyRenderApp& app = app_of(self.app);
    ExclusiveBorrow borrow(app.flag);
    const WidgetId id =
        widgets_of(app).add(std::make_unique<velor_render::widget::CameraViewport>(converted, world, index));
    return py::cast(PyCameraViewport{self.app, py::reinterpret_borrow<py::object>(camera), id});
}

// Changes a copy of the stored widget and writes it back at the end, so when a step fails the
// widget keeps its old image and layout. Arguments left as None keep their part of the copy.
void update_image_widget(PyImageWidget& self, py::handle image, py::handle layout) {
    // Both type checks come before the borrow, so a wrong argument is reported even if the widget
    // is already gone.
    if (!image.is_none()) check_image(image);
    if (!layout.is_none() && !py::isinstance<PyLayout>(layout)) wrong_type("layout", layout, "Layout");
    PyRenderApp& app = app_of(self.app);
    ExclusiveBorrow borrow(app.flag);
    auto& widgets = widgets_of(app);
    const auto* stored = widgets.get<velor_render::widget::ImageWidget>(self.id);
    // No image widget is stored under this id any more, for instance after remove or clear.
    if (stored == nullptr) raise_destroyed();
    velor_render::widget::ImageWidget next = *stored;
    // An upload stays done even when the layout then fails.
    if (!image.is_none()) next.image = upload_if_not_with_assets(image.cast<PyImage&>(), self.app);
    // The values are converted only now, so a wrong type is reported before the upload and a wrong
    // value after it.
    if (!layout.is_none()) next.layout = convert_layout(layout.cast<const PyLayout&>());
    (void)widgets.update_image_widget(self.id, std::move(next));
    // Set last, so the property changes only once the widget has been given the new image.
    if (!image.is_none()) self.image = py::reinterpret_borrow<py::object>(image);
}

void update_camera_viewport(PyCameraViewport& self, py::handle camera, py::handle layout, py::handle sim_world_index) {
    std::optional<uint64_t> index;
    if (!camera.is_none()) index = camera_index(camera);
    if (!layout.is_none() && !py::isinstance<PyLayout>(layout)) wrong_type("layout", layout, "Layout");
    // An optional keeps None, meaning no change, apart from world 0, which is a valid choice.
    const std::optional<uint64_t> world = convert::to_optional_unsigned(sim_world_index, "sim_world_index");
    if (index) self.camera = py::reinterpret_borrow<py::object>(camera);
    PyRenderApp& app = app_of(self.app);
    ExclusiveBorrow borrow(app.flag);
    auto& widgets = widgets_of(app);
    const auto* stored = widgets.get<velor_render::widget::CameraViewport>(self.id);
    if (stored == nullptr) raise_destroyed();
    // The changes go into a copy, so a layout value that fails to convert leaves the stored
    // viewport as it was.
    velor_render::widget::CameraViewport next = *stored;
    // This tests whether a camera was passed, not its value, so index 0 is written too.
    if (index) next.camera_index = *index;
    if (world) next.sim_world_index = *world;
    if (!layout.is_none()) next.layout = convert_layout(layout.cast<const PyLayout&>());
    (void)widgets.update(self.id, std::move(next));
}

// Serves both kinds of handle, as removal needs only the app and the id. The Python handle itself
// is not changed.
void remove_widget(py::handle app_object, WidgetId id) {
    PyRenderApp& app = app_of(app_object);
    ExclusiveBorrow borrow(app.flag);
    widgets_of(app).remove_widget(id);
}

void register_layout(py::module_& module) {
    py::class_<PyLayout> cls(module, "Layout", "Layout configuration for camera viewport widgets.");
    cls.def(py::init([](py::object left, py::object right, py::object top, py::object bottom, py::object width,
                        py::object height) {
                // None is replaced on construction, so an omitted side reads back as 'auto' and
                // layout_value gets a text it knows.
                const auto or_auto = [](py::object value) { return value.is_none() ? py::str("auto") : value; };
                return PyLayout{or_auto(left),   or_auto(right), or_auto(top),
                                or_auto(bottom), or_auto(width), or_auto(height)};
            }),
            py::arg("left") = py::none(), py::arg("right") = py::none(), py::arg("top") = py::none(),
            py::arg("bottom") = py::none(), py::arg("width") = py::none(), py::arg("height") = py::none(),
            "__init__(self, left=None, right=None, top=None, bottom=None, width=None, height=None)\n--\n\n"
            "Each value is a number of pixels, a text '50', '50px', '50%' or 'auto'; None stands for 'auto'.");
    for (size_t k = 0; k < kLayoutFields.size(); ++k) {
        const auto field = kLayoutFields[k];
        convert::def_property(
            cls, kLayoutNames[k], [field](const PyLayout& self) { return self.*field; },
            [field](PyLayout& self, py::object value) { self.*field = std::move(value); },
            "Any: A number of pixels, or a text '50', '50px', '50%' or 'auto'.");
    }
}

void register_render_widgets_class(py::module_& module) {
    py::class_<PyRenderWidgets> cls(module, "RenderWidgets", "Widgets module for creating UI widgets in the render window.");
    convert::forbid_construction(cls, "RenderWidgets");
    cls.def(
        "clear",
        [](PyRenderWidgets& self) {
            PyRenderApp& app = app_of(self.app);
            ExclusiveBorrow borrow(app.flag);
            // A headless app has no widgets: nothing to clear.
            auto* widgets = app.open_client().states().state_mut<velor_render::widget::Widgets>();
            // Handles still held in Python are not told about this; they keep their ids, which no
            // longer lead to a widget.
            if (widgets != nullptr) widgets->clear();
        },
        "clear($self)\n--\n\nRemove every widget of the render app.");
    cls.def("create_image_widget", &create_image_widget, py::arg("image"), py::arg("layout") = py::none(),
            "create_image_widget($self, image, layout=None)\n--\n\n"
            "Create an image widget showing `image`.\n\n"
            "Args:\n    image (Image): The image to show.\n    layout (Layout | None): Its place; None: the default.\n\n"
            "Returns:\n    ImageWidget: The created widget.");
    cls.def("create_camera_viewport", &create_camera_viewport, py::arg("camera"), py::arg("layout") = py::none(),
            py::arg("sim_world_index") = 0,
            "create_camera_viewport($self, camera, layout=None, sim_world_index=0)\n--\n\n"
            "Create a viewport showing what `camera` sees in world `sim_world_index`.\n\n"
            "Args:\n    camera (Camera): The model camera to show.\n"
            "    layout (Layout | None): Its place; None: the default.\n"
            "    sim_world_index (int): The simulated world whose camera is shown.\n\n"
            "Returns:\n    CameraViewport: The created viewport.");
}

// The two handle classes go into the widgets submodule, while RenderWidgets, whose methods create
// them, and Layout are registered in the module given to register_render_widgets.
void register_widgets_submodule(py::module_& parent) {
    py::module_ widgets = registration::add_submodule(parent, "widgets", "velorin.render");
    registration::with_qualified_name(widgets, "velorin.render", [](py::module_& module) {
        // pybind11 can only hand out registered types, so the cast at the end of
        // create_image_widget raises until this class exists. The same holds for CameraViewport
        // below.
        py::class_<PyImageWidget> image(module, "ImageWidget");
        convert::forbid_construction(image, "ImageWidget");
        // Read-only because assigning the object alone would show nothing new; update also uploads
        // the image and changes the stored widget.
        image.def_property_readonly(
            "image", [](const PyImageWidget& self) { return self.image; }, "Image: The image shown by this widget.");
        image.def("update", &update_image_widget, py::arg("image") = py::none(), py::arg("layout") = py::none(),
                  "update($self, image=None, layout=None)\n--\n\n"
                  "Show another image or move the widget; None keeps the current one.");
        image.def(
            "remove", [](PyImageWidget& self) { remove_widget(self.app, self.id); },
            "remove($self)\n--\n\nRemove the widget from the render window.");

        py::class_<PyCameraViewport> viewport(module, "CameraViewport");
        convert::forbid_construction(viewport, "CameraViewport");
        viewport.def_property_readonly(
            "camera", [](const PyCameraViewport& self) { return self.camera; },
            "Camera: The camera displayed in this viewport.");
        viewport.def("update", &update_camera_viewport, py::arg("camera") = py::none(), py::arg("layout") = py::none(),
                     py::arg("sim_world_index") = py::none(),
                     "update($self, camera=None, layout=None, sim_world_index=None)\n--\n\n"
                     "Show another camera or world, or move the viewport; None keeps the current one.");
        viewport.def(
            "remove", [](PyCameraViewport& self) { remove_widget(self.app, self.id); },
            "remove($self)\n--\n\nRemove the viewport from the render window.");
    });
}

}  // namespace

// Moves the reference into the new object, which then keeps the app alive.
py::object make_render_widgets(py::object app) { return py::cast(PyRenderWidgets{std::move(app)}); }

// The order of the two calls is free: the create methods take plain handles and look for the
// Layout type only when they are called.
void register_render_widgets(py::module_& module) {
    register_render_widgets_class(module);
    register_layout(module);
}

// The module passed here is the parent; the classes themselves land in its widgets submodule.
void register_widgets(py::module_& module) { register_widgets_submodule(module); }

}  // namespace velorin_py::render_app
