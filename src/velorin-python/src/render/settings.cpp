/*
 * Exposes two value types to Python, the render settings and an RGBA colour. For both, a table
 * pairs each Python attribute with a pointer to member and a docstring, and a loop turns the rows
 * into properties. Flags pass through one strict bool check whether they come from the constructor
 * or a setter. Colour components are narrowed to float when a colour is made or changed, with no
 * range test at that point. The range is enforced later, when Color::checked is called: it returns
 * the four components or raises ValueError.
 */
#include "velorin_py/render/settings.hpp"

#include <fmt/format.h>

#include <cmath>

#include "velorin_py/internal/convert.hpp"

namespace py = pybind11;

namespace velorin_py::render_app {

namespace {

// A Python bool or a NumPy bool scalar; an int is refused.
bool strict_bool(py::handle value, std::string_view name) {
    // A Python bool passes at once. Other objects are judged by type name, which avoids a
    // dependency on NumPy's headers: NumPy 1 names its scalar type bool_, NumPy 2 names it bool.
    if (!PyBool_Check(value.ptr())) {
        const std::string type = convert::type_name(value);
        if (type != "bool_" && type != "numpy.bool_" && type != "bool") {
            throw py::type_error(fmt::format(fmt::runtime(convert::kArgumentError), name,
                                             fmt::format("'{}' object cannot be converted to 'PyBool'", type)));
        }
    }
    // This cast alone would also take other objects with a truth value, such as the int 1, so the
    // refusal has to come from the check above.
    return value.cast<bool>();
}

// One flag of the settings. The name serves both as the Python attribute and as the argument name
// in the type error.
struct BoolField {
    const char* name;
    bool RenderSettings::*member;
    const char* doc;
};

// A new row adds a property only. The constructor in register_render_settings lists its flags by
// hand and in another order (enable_ssgi comes last there), so a new flag has to be added in both
// places.
constexpr BoolField kBoolFields[] = {
    {"simplify_render_mesh", &RenderSettings::simplify_render_mesh,
     "Wether to simplify render mesh when loading the model."},
    {"enable_shadow", &RenderSettings::enable_shadow, "Whether to render shadows for lights."},
    {"enable_ssao", &RenderSettings::enable_ssao, "Whether to enable SSAO(Screen Space Ambient Occlusion) effect."},
    {"enable_ssgi", &RenderSettings::enable_ssgi,
     "Whether to enable SSGI(Screen Space Global Illumination) effect."},
    {"enable_oit", &RenderSettings::enable_oit, "Whether to enable OIT(Order Independent Transparency) effect."},
    {"share_lights_between_envs", &RenderSettings::share_lights_between_envs,
     "Whether to share lights between multiple simulation worlds, for performance optimization.\n"
     "If false, each simulation world will have its own set of lights, which may cost more\n"
     "rendering resources, or out of memory crash depends on the number of simulation worlds and\n"
     "scene complexity."},
};

struct FloatField {
    const char* name;
    float Color::*member;
    const char* doc;
};

constexpr FloatField kColorFields[] = {
    {"r", &Color::r, "float: The red component of the color."},
    {"g", &Color::g, "float: The green component of the color."},
    {"b", &Color::b, "float: The blue component of the color."},
    {"a", &Color::a, "float: The alpha component of the color, representing transparency."},
};

// Both ends are included. NaN fails both comparisons and so counts as out of range.
bool in_unit_range(float v) { return v >= 0.0f && v <= 1.0f; }

}  // namespace

// One bad component is enough to raise, but the message shows all four: {2, 0.1, 0, 1} is reported
// with the texts 2.0, 0.1, 0.0 and 1.0.
std::array<float, 4> Color::checked() const {
    if (!in_unit_range(r) || !in_unit_range(g) || !in_unit_range(b) || !in_unit_range(a)) {
        // The shortest text that reads back as the same f32, always with a decimal point ("2.0", "0.1").
        const auto text = [](float v) {
            if (std::isnan(v)) return std::string("NaN");
            std::string out = fmt::format("{}", v);
            // Only plain whole numbers get the suffix: "2" becomes "2.0". A point, an exponent
            // ("1e+20") or the n of "inf" leaves the text as it is.
            if (out.find_first_of(".en") == std::string::npos) out += ".0";
            return out;
        };
        throw py::value_error(fmt::format(fmt::runtime(kColorRange), text(r), text(g), text(b), text(a)));
    }
    return {r, g, b, a};
}

void register_render_settings(py::module_& module) {
    py::class_<RenderSettings> cls(module, "RenderSettings", "The global render settings for render app.");
    // The parameters are bare handles so that pybind11 converts nothing itself and strict_bool can
    // name the offending argument.
    cls.def(py::init([](py::handle simplify, py::handle shadow, py::handle ssao, py::handle oit, py::handle share,
                        py::handle ssgi) {
                RenderSettings settings;
                // The checks run in the order of the Python parameters, so with several wrong
                // values the first one is reported.
                settings.simplify_render_mesh = strict_bool(simplify, "simplify_render_mesh");
                settings.enable_shadow = strict_bool(shadow, "enable_shadow");
                settings.enable_ssao = strict_bool(ssao, "enable_ssao");
                settings.enable_oit = strict_bool(oit, "enable_oit");
                settings.share_lights_between_envs = strict_bool(share, "share_lights_between_envs");
                settings.enable_ssgi = strict_bool(ssgi, "enable_ssgi");
                return settings;
            }),
            py::arg("simplify_render_mesh"), py::arg("enable_shadow"), py::arg("enable_ssao"), py::arg("enable_oit"),
            py::arg("share_lights_between_envs"), py::arg("enable_ssgi") = false,
            "__init__(self, simplify_render_mesh, enable_shadow, enable_ssao, enable_oit, share_lights_between_envs, "
            "enable_ssgi=False)\n--\n\n");
    cls.def_static("quality", &quality_render_settings,
                   "quality()\n--\n\nGet a render settings with high quality.");
    cls.def_static("performance", &performance_render_settings,
                   "performance()\n--\n\nGet a render settings with high performance.");
    for (const BoolField& field : kBoolFields) {
        // Member and name are captured by value, because the accessors run long after this loop
        // has ended.
        auto member = field.member;
        std::string name = field.name;
        convert::def_property(
            cls, field.name, [member](const RenderSettings& self) { return self.*member; },
            [member, name](RenderSettings& self, py::handle value) { self.*member = strict_bool(value, name); },
            field.doc);
    }
}

void register_color(py::module_& module) {
    py::class_<Color> cls(module, "Color",
                          "A color in RGBA format, where each component is a float in the range [0.0, 1.0].");
    convert::forbid_construction(cls, "Color");
    cls.def_static(
        "rgb",
        [](py::handle r, py::handle g, py::handle b) {
            const auto component = [](py::handle value, const char* name) {
                // The double is rounded to the nearest float, so a component given as 0.1 reads
                // back in Python as about 0.100000001.
                return static_cast<float>(convert::to_double(value, name));
            };
            // Alpha is fixed at 1.0; a transparent colour is made by setting a afterwards. Braces
            // evaluate left to right, so a bad r is reported before a bad g. A value such as 2.0
            // is stored here and refused by checked().
            return Color{component(r, "r"), component(g, "g"), component(b, "b"), 1.0f};
        },
        py::arg("r"), py::arg("g"), py::arg("b"),
        "rgb(r, g, b)\n--\n\nCreate a color with red, green, blue. Each value should be in the range [0.0, 1.0].\n\n"
        "Args:\n    r (float): Red component.\n    g (float): Green component.\n    b (float): Blue component.\n\n"
        "Returns:\n    Color: The created color.");
    // White is whatever a default Color holds, so changing the defaults of that struct changes
    // this result too.
    cls.def_static("white", [] { return Color{}; }, "white()\n--\n\nThe white color (1.0, 1.0, 1.0, 1.0).");
    for (const FloatField& field : kColorFields) {
        auto member = field.member;
        std::string name = field.name;
        convert::def_property(
            cls, field.name, [member](const Color& self) { return self.*member; },
            [member, name](Color& self, py::handle value) {
                // As in rgb, the range is not tested here: a value of 1.5 is stored and raises
                // once checked() is called.
                self.*member = static_cast<float>(convert::to_double(value, name));
            },
            field.doc);
    }
}

}  // namespace velorin_py::render_app
