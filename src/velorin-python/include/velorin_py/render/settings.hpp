#pragma once
// RenderSettings (the switches a launch hands to the service) and Color (the
// RGBA colour of the gizmo methods): plain records on the Python side.

#include <pybind11/pybind11.h>

#include <velor_render/scene.hpp>

#include <array>
#include <string_view>

namespace velorin_py::render_app {

inline constexpr std::string_view kColorRange = "Color must be in the range 0.0..=1.0:[{}, {}, {}, {}]";

// The launch's switches are the service's own record; the presets are the
// Python class's static methods.
using RenderSettings = velor_render::scene::RenderSettings;
inline RenderSettings quality_render_settings() { return {false, true, true, true, true, false}; }
inline RenderSettings performance_render_settings() { return {true, false, false, false, false, true}; }

struct Color {
    float r = 1.0f;
    float g = 1.0f;
    float b = 1.0f;
    float a = 1.0f;

    // ValueError kColorRange when a component lies outside 0..1 (or is NaN).
    std::array<float, 4> checked() const;
};

void register_color(pybind11::module_& module);
void register_render_settings(pybind11::module_& module);

}  // namespace velorin_py::render_app
