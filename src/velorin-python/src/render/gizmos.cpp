// RenderGizmos: wireframe primitives queued for the next sync, and the
// service's own gizmo switches. Arguments are checked before anything is
// queued, so a failing call leaves the queue as it was.

#include <fmt/format.h>

#include <cmath>
#include <optional>

#include "velor_render/gizmos.hpp"
#include "velorin_py/internal/convert.hpp"
#include "velorin_py/render/errors.hpp"
#include "velorin_py/render/render_app.hpp"
#include "velorin_py/render/settings.hpp"

namespace py = pybind11;

namespace velorin_py::render_app {

inline constexpr std::string_view kSequenceLength = "expected a sequence of length {} (got {})";
inline constexpr std::string_view kNotSequence = "'{}' object cannot be converted to 'Sequence'";
inline constexpr std::string_view kZeroQuaternion = "{} must be a quaternion of non-zero length";

namespace {

using velor_render::gizmos::GizmosCommands;
using Point = velor_render::gizmos::Point;
using Rotation = velor_render::gizmos::Rotation;

// Owns a reference to the Python app object, so the app lives at least as long as the gizmos
// object. The native app is looked up from it on each call and not cached.
struct RenderGizmos {
    py::object app;
};

// Converts a Python sequence of exactly N numbers. Elements go through PyFloat_AsDouble, so ints
// and objects with __float__ work as well as floats. The errors do not name the argument, unlike
// those of the other converters here.
template <size_t N>
std::array<float, N> fixed(py::handle value) {
    // A str passes PySequence_Check, so it is refused separately. Otherwise "123" would pass as a
    // sequence of length 3 and fail only at its first element, with a less useful message.
    if (!PySequence_Check(value.ptr()) || PyUnicode_Check(value.ptr())) {
        throw py::type_error(fmt::format(fmt::runtime(kNotSequence), convert::type_name(value)));
    }
    const auto sequence = py::reinterpret_borrow<py::sequence>(value);
    if (sequence.size() != N) throw py::value_error(fmt::format(fmt::runtime(kSequenceLength), N, sequence.size()));
    std::array<float, N> out{};
    for (size_t i = 0; i < N; ++i) {
        const double v = PyFloat_AsDouble(sequence[i].ptr());
        // -1.0 is both the error return of PyFloat_AsDouble and a legal coordinate, so only a
        // pending Python error tells them apart.
        if (v == -1.0 && PyErr_Occurred()) throw py::error_already_set();
        out[i] = static_cast<float>(v);
    }
    return out;
}

// A Color or None (white); anything else is the argument error for `name`.
Color color_argument(py::handle value, std::string_view name) {
    if (value.is_none()) return Color{};
    if (!py::isinstance<Color>(value)) {
        throw py::type_error(fmt::format(fmt::runtime(convert::kArgumentError), name,
                                         fmt::format("'{}' object cannot be converted to 'Color'",
                                                     convert::type_name(value))));
    }
    return value.cast<Color>();
}

float float_argument(py::handle value, std::string_view name) {
    return static_cast<float>(convert::to_double(value, name));
}

// Accepts 0 to 4294967295. Without the range test the final cast would wrap, and a count of
// 4294967297 would silently become 1.
uint32_t count_argument(py::handle value, std::string_view name) {
    const uint64_t count = convert::to_unsigned(value, name);
    if (count > UINT32_MAX) {
        PyErr_SetString(PyExc_OverflowError,
                        fmt::format(fmt::runtime(convert::kArgumentError), name,
                                    "out of range integral type conversion attempted")
                            .c_str());
        throw py::error_already_set();
    }
    return static_cast<uint32_t>(count);
}

// Scales q to unit length: (0, 0, 3, 4) has length 5 and becomes (0, 0, 0.6, 0.8). The squares are
// summed in double, because a float component such as 1e30 would overflow when squared in float.
// The negated comparison also catches a NaN length, and isfinite catches infinite components.
Rotation normalised(Rotation q, std::string_view name) {
    const double length =
        std::sqrt(double(q[0]) * q[0] + double(q[1]) * q[1] + double(q[2]) * q[2] + double(q[3]) * q[3]);
    // A zero quaternion would queue NaN components.
    if (!(length > 0.0) || !std::isfinite(length)) {
        throw py::value_error(fmt::format(fmt::runtime(kZeroQuaternion), name));
    }
    for (float& c : q) c = static_cast<float>(c / length);
    return q;
}

// Runs queue(commands) under the app's exclusive use; RenderClosedError when closed.
template <class Queue>
void with_commands(const RenderGizmos& self, Queue&& queue) {
    // The borrow object lives until queue has returned or thrown. Since draw calls run normalised
    // and checked() inside queue, a closed app is reported before a zero quaternion, but after
    // arguments of the wrong type.
    PyRenderApp& app = app_of(self.app);
    internal::borrow::ExclusiveBorrow borrow(app.flag);
    queue(app.open_client().states().required<GizmosCommands>());
}

// Property setters on a closed app do nothing.
template <class Queue>
void set_if_open(const RenderGizmos& self, Queue&& queue) {
    PyRenderApp& app = app_of(self.app);
    internal::borrow::ExclusiveBorrow borrow(app.flag);
    // Goes to app.client directly after testing closed(), where with_commands uses open_client()
    // and raises. On a closed app queue is not run at all, so checks placed inside it are skipped
    // too.
    if (!app.closed()) queue(app.client->states().required<GizmosCommands>());
}

// Builds the property by hand from Python's own property type. Passing None as the getter makes a
// read raise AttributeError, and fdel exists so that `del` gives the message in kCantDelete.
template <class Setter>
void write_only(py::class_<RenderGizmos>& cls, const char* name, Setter&& setter, const char* doc) {
    // is_method makes Python pass the instance as the first argument, so a setter receives (self,
    // value). The explicit argument name covers only the value.
    py::cpp_function fset(std::forward<Setter>(setter), py::is_method(cls), py::arg("value"));
    py::cpp_function fdel([](py::handle) { throw py::attribute_error(std::string(convert::kCantDelete)); },
                          py::is_method(cls));
    cls.attr(name) = py::module_::import("builtins").attr("property")(py::none(), fset, fdel, doc);
}

}  // namespace

// The cast needs RenderGizmos to be known to pybind11, so register_gizmos must have run before the
// first call.
py::object make_gizmos(py::object app) { return py::cast(RenderGizmos{std::move(app)}); }

void register_gizmos(py::module_& module) {
    py::class_<RenderGizmos> cls(module, "RenderGizmos", "Gizmos module for rendering simple shapes in immediate mode.");
    // Python code cannot build an instance itself; make_gizmos does, because an instance is of no
    // use without its app.
    convert::forbid_construction(cls, "RenderGizmos");
    // The default colour is None, which color_argument turns into Color{}, so leaving the colour
    // out and passing None are the same. A Color as default would have to be converted to a Python
    // object here, which needs that class registered first.
    const py::object white = py::none();
    cls.def(
        "draw_sphere",
        [](const RenderGizmos& self, py::handle radius, py::handle pos, py::handle color) {
            // With several bad arguments the first conversion to fail decides the error: here
            // radius, then color, then pos.
            const float r = float_argument(radius, "radius");
            const Color c = color_argument(color, "color");
            const Point p = fixed<3>(pos);
            with_commands(self, [&](GizmosCommands& commands) { commands.draw_sphere(p, r, c.checked()); });
        },
        py::arg("radius"), py::arg("pos"), py::arg("color") = white,
        "draw_sphere($self, radius, pos, color=...)\n--\n\nDraw a wireframe sphere centred on `pos`.");
    cls.def(
        "draw_cuboid",
        [](const RenderGizmos& self, py::handle size, py::handle pos, py::handle rot, py::handle color) {
            const Color c = color_argument(color, "color");
            Point s = fixed<3>(size);
            const Point p = fixed<3>(pos);
            const Rotation q = fixed<4>(rot);
            // The command takes half extents while Python passes full edge lengths, so a size of
            // (2, 4, 6) is queued as (1, 2, 3).
            for (float& v : s) v *= 0.5f;
            with_commands(self, [&](GizmosCommands& commands) {
                commands.draw_cuboid(s, p, normalised(q, "rot"), c.checked());
            });
        },
        py::arg("size"), py::arg("pos"), py::arg("rot"), py::arg("color") = white,
        "draw_cuboid($self, size, pos, rot, color=...)\n--\n\nDraw a wireframe cuboid of full edge lengths `size`.");
    // Shapes of two sizes at a posed frame, their arguments checked in the order of the signature.
    const auto posed = [&](const char* name, const char* first, const char* second, const char* doc,
                           void (GizmosCommands::*draw)(Point, Rotation, float, float, velor_render::gizmos::Color)) {
        // The bound lambda outlives this function, so it captures draw, first and second by value.
        // first and second are bare pointers, which stay valid because the callers below pass
        // string literals; a temporary string's c_str() would dangle.
        cls.def(
            name,
            [draw, first, second](const RenderGizmos& self, py::handle a, py::handle b, py::handle pos, py::handle rot,
                                  py::handle color) {
                const float x = float_argument(a, first);
                const float y = float_argument(b, second);
                // The colour is converted ahead of the pose, so a bad colour is reported before a
                // bad pos or rot.
                const Color c = color_argument(color, "color");
                const Point p = fixed<3>(pos);
                // Only the shape of rot is checked here. Its length is tested by normalised inside
                // the callback, still before the draw call, because arguments are evaluated first.
                const Rotation q = fixed<4>(rot);
                with_commands(self, [&](GizmosCommands& commands) {
                    (commands.*draw)(p, normalised(q, "rot"), x, y, c.checked());
                });
            },
            py::arg(first), py::arg(second), py::arg("pos"), py::arg("rot"), py::arg("color") = white, doc);
    };
    posed("draw_cylinder", "half_height", "radius",
          "draw_cylinder($self, half_height, radius, pos, rot, color=...)\n--\n\nDraw a wireframe cylinder along local Z.",
          &GizmosCommands::draw_cylinder);
    posed("draw_capsule", "half_height", "radius",
          "draw_capsule($self, half_height, radius, pos, rot, color=...)\n--\n\nDraw a wireframe capsule along local Z.",
          &GizmosCommands::draw_capsule);
    // Width and height are passed on as given, without the halving that draw_cuboid does.
    posed("draw_rect", "width", "height",
          "draw_rect($self, width, height, pos, rot, color=...)\n--\n\nDraw a rectangle in the local XY plane.",
          &GizmosCommands::draw_rect);
    // Binds the commands that take two points and a colour. The second point is forwarded
    // unchanged, so whether it is an offset or an end position depends on the command: from (1, 0,
    // 0), the ray vector (0, 0, 2) covers the same segment as the line end (1, 0, 2).
    const auto segment = [&](const char* name, const char* second, const char* doc,
                             void (GizmosCommands::*draw)(Point, Point, velor_render::gizmos::Color)) {
        cls.def(
            name,
            [draw](const RenderGizmos& self, py::handle start, py::handle other, py::handle color) {
                const Color c = color_argument(color, "color");
                const Point a = fixed<3>(start);
                const Point b = fixed<3>(other);
                with_commands(self, [&](GizmosCommands& commands) { (commands.*draw)(a, b, c.checked()); });
            },
            py::arg("start"), py::arg(second), py::arg("color") = white, doc);
    };
    segment("draw_ray", "vector", "draw_ray($self, start, vector, color=...)\n--\n\nDraw a segment from `start` along `vector`.",
            &GizmosCommands::draw_ray);
    segment("draw_line", "end", "draw_line($self, start, end, color=...)\n--\n\nDraw a segment from `start` to `end`.",
            &GizmosCommands::draw_line);
    segment("draw_arrow", "end", "draw_arrow($self, start, end, color=...)\n--\n\nDraw an arrow pointing at `end`.",
            &GizmosCommands::draw_arrow);
    cls.def(
        "draw_grid",
        [](const RenderGizmos& self, py::handle pos, py::handle rot, py::handle x_count, py::handle y_count,
           py::handle z_count, py::handle spacing, py::handle color) {
            const uint32_t x = count_argument(x_count, "x_count");
            const uint32_t y = count_argument(y_count, "y_count");
            const uint32_t z = count_argument(z_count, "z_count");
            using velor_render::gizmos::kMaxGridLines;
            // The total is held in 64 bits and tested before the remaining arguments are converted
            // and before the app is borrowed, so an oversized grid costs nothing. Exactly
            // kMaxGridLines lines is still accepted.
            if (const uint64_t lines = velor_render::gizmos::grid_line_count({x, y, z}); lines > kMaxGridLines) {
                throw py::value_error(
                    fmt::format(fmt::runtime(velor_render::gizmos::kGridTooLarge), x, y, z, lines, kMaxGridLines));
            }
            const Color c = color_argument(color, "color");
            // None means one unit along each axis; otherwise spacing needs three values, and a
            // single number is refused as not a sequence.
            const Point step = spacing.is_none() ? Point{1.0f, 1.0f, 1.0f} : fixed<3>(spacing);
            const Point p = fixed<3>(pos);
            const Rotation q = fixed<4>(rot);
            with_commands(self, [&](GizmosCommands& commands) {
                commands.draw_grid(x, y, z, step, p, normalised(q, "rot"), c.checked());
            });
        },
        py::arg("pos"), py::arg("rot"), py::arg("x_count") = 2, py::arg("y_count") = 2, py::arg("z_count") = 2,
        py::arg("spacing") = py::none(), py::arg("color") = white,
        "draw_grid($self, pos, rot, x_count=2, y_count=2, z_count=2, spacing=None, color=...)\n--\n\n"
        "Draw a 3D grid of that many cells.");
    cls.def(
        "draw_axes",
        [](const RenderGizmos& self, py::handle pos, py::handle rot, py::handle length) {
            const float l = float_argument(length, "length");
            const Point p = pos.is_none() ? Point{0.0f, 0.0f, 0.0f} : fixed<3>(pos);
            // The identity rotation, with the scalar part last. Callers must pass rot in the same
            // x, y, z, w order.
            const Rotation q = rot.is_none() ? Rotation{0.0f, 0.0f, 0.0f, 1.0f} : fixed<4>(rot);
            with_commands(self, [&](GizmosCommands& commands) { commands.draw_axes(p, normalised(q, "rot"), l); });
        },
        py::arg("pos") = py::none(), py::arg("rot") = py::none(), py::arg("length") = 1.0,
        "draw_axes($self, pos=None, rot=None, length=1.0)\n--\n\nDraw three axis arrows.");

    // Takes only True and False: 1, 0 and None are type errors. There are just two bool objects,
    // so comparing with Py_True is enough. The error text calls the argument `flag` for each of
    // the switches.
    const auto bool_value = [](py::handle value) {
        if (!PyBool_Check(value.ptr())) {
            throw py::type_error(fmt::format(fmt::runtime(convert::kArgumentError), "flag",
                                             fmt::format("'{}' object cannot be converted to 'PyBool'",
                                                         convert::type_name(value))));
        }
        return value.ptr() == Py_True;
    };
    const auto switch_property = [&](const char* name, void (GizmosCommands::*set)(bool), const char* doc) {
        write_only(
            cls, name,
            [bool_value, set](const RenderGizmos& self, py::handle value) {
                // Converted before set_if_open, so a value of the wrong type raises even when the
                // app is closed and the switch itself would do nothing.
                const bool on = bool_value(value);
                set_if_open(self, [&](GizmosCommands& commands) { (commands.*set)(on); });
            },
            doc);
    };
    switch_property("draw_collider", &GizmosCommands::set_draw_collider,
                    "Enable or disable collider gizmos.\n\nArgs:\n    flag (bool): Whether to draw them.");
    switch_property("draw_convex_collider", &GizmosCommands::set_draw_convex_collider,
                    "Enable or disable drawing mesh collider gizmos from runtime convex hulls.\n\n"
                    "Args:\n    flag (bool): Whether to draw them.");
    switch_property("draw_joint", &GizmosCommands::set_draw_joint,
                    "Enable or disable joint gizmos.\n\nArgs:\n    flag (bool): Whether to draw them.");
    switch_property("draw_site", &GizmosCommands::set_draw_site,
                    "Enable or disable site gizmos.\n\nArgs:\n    flag (bool): Whether to draw them.");
    write_only(
        cls, "collider_color",
        [](const RenderGizmos& self, py::handle value) {
            const Color c = color_argument(value, "color");
            set_if_open(self, [&](GizmosCommands& commands) {
                const auto rgba = c.checked();
                // Only red, green and blue are passed on; the alpha of the given colour is
                // dropped.
                commands.set_collider_color(rgba[0], rgba[1], rgba[2]);
            });
        },
        "Set the color of collider gizmos.\n\nArgs:\n    color (Color): The colour (its alpha is not used).");
    write_only(
        cls, "joint_color",
        [](const RenderGizmos& self, py::handle value) {
            const Color c = color_argument(value, "color");
            set_if_open(self, [&](GizmosCommands& commands) {
                // checked() runs inside the callback, so on a closed app it is not reached, while
                // a value that is no Color has already raised.
                const auto rgba = c.checked();
                commands.set_joint_color(rgba[0], rgba[1], rgba[2], rgba[3]);
            });
        },
        "Set the color of joint gizmos.\n\nArgs:\n    color (Color): The colour.");
    write_only(
        cls, "line_width",
        [](const RenderGizmos& self, py::handle value) {
            // The error for a bad value names `width`, not the property's own name `line_width`;
            // joint_size likewise reports `size`.
            const float width = float_argument(value, "width");
            set_if_open(self, [&](GizmosCommands& commands) { commands.set_line_width(width); });
        },
        "Set the line width of all gizmos.\n\nArgs:\n    width (float): Pixels, 0 to 50.");
    write_only(
        cls, "joint_size",
        [](const RenderGizmos& self, py::handle value) {
            const float size = float_argument(value, "size");
            set_if_open(self, [&](GizmosCommands& commands) { commands.set_joint_size(size); });
        },
        "Set the size of joint gizmos.\n\nArgs:\n    size (float): The size.");
}

}  // namespace velorin_py::render_app
