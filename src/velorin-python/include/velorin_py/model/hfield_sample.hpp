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

// A height field's placement in one world, as the matrix the per-point work uses.
struct SurfaceFrame {
    explicit SurfaceFrame(const velorin_hl::model::apparent::Pose& pose)
        : rotation(pose.rotation.rotation_matrix()), translation(pose.translation) {}
    korvane_math::Mat3 rotation;
    korvane_math::Vec3 translation;
};

// The world z of the surface under world (x, y) of a height field placed at
// `frame`, found along its local z axis: L = Rᵀ (P − t) with P = (x, y, 0),
// then the z of R (L.x, L.y, h(L.x, L.y)) + t.
inline float surface_z(std::span<const float> heights, const HFieldGrid& grid, const SurfaceFrame& frame, float x,
                       float y) {
    const auto& r = frame.rotation;
    const auto& t = frame.translation;
    const float px = x - t[0], py = y - t[1], pz = -t[2];
    const float lx = r(0, 0) * px + r(1, 0) * py + r(2, 0) * pz;
    const float ly = r(0, 1) * px + r(1, 1) * py + r(2, 1) * pz;
    const float h = sample_hfield_local_z(heights, grid, lx, ly);
    return r(2, 0) * lx + r(2, 1) * ly + r(2, 2) * h + t[2];
}

// GeomHField.sample_height(data, xy, out).
pybind11::object sample_height(const PyGeom& geom, pybind11::handle data, pybind11::handle xy, pybind11::handle out);

}  // namespace velorin_py::model
