#pragma once
// The bilinear height sampler of a height field and its grid parameters,
// shared by GeomHField.sample_height and the terrain scanner.

#include <pybind11/pybind11.h>

#include <cstdint>
#include <span>
#include <string_view>

#include "velorin_core/model/hfield.hpp"
#include "velorin_hl/model/apparent.hpp"
#include "velorin_py/model/geom.hpp"

namespace velorin_py::model {

inline constexpr std::string_view kHFieldGeomWithoutAsset = "HFieldGeom has no associated height field asset";
inline constexpr std::string_view kXyShape = "xy must have shape (..., 2)";

// nrow, ncol and spacing of a grid centred on its local origin, with the
// half widths ox = dx·(ncol − 1)/2, oy = dy·(nrow − 1)/2.
struct HFieldGrid {
    uint64_t nrow = 0;
    uint64_t ncol = 0;
    float dx = 0.0f;
    float dy = 0.0f;
    float ox = 0.0f;
    float oy = 0.0f;

    static HFieldGrid of(const velorin_core::model::hfield::HField& field);
};

// The height at local (x, y), bilinear between the four grid points around
// it; outside points clamp to the edge, a NaN coordinate gives NaN.
float sample_hfield_local_z(std::span<const float> heights, const HFieldGrid& grid, float x, float y);

// The world z of the surface under world (x, y) of a height field placed at
// `pose`, found along its local z axis.
float surface_z(std::span<const float> heights, const HFieldGrid& grid, const velorin_hl::model::apparent::Pose& pose,
                float x, float y);

// GeomHField.sample_height(data, xy, out).
pybind11::object sample_height(const PyGeom& geom, pybind11::handle data, pybind11::handle xy, pybind11::handle out);

}  // namespace velorin_py::model
