/*
 * Samples height fields at xy points, for the selected worlds of a SceneData. sample_height
 * resolves the geom's height field, checks the shape of xy, then evaluates surface_z per point
 * with the geom's pose in that world. The points are either shared by the worlds or split into one
 * block per world. HFieldGrid and sample_hfield_local_z do the grid arithmetic, in coordinates
 * centred on the field.
 */
#include "velorin_py/model/hfield_sample.hpp"

#include <fmt/format.h>
#include <pybind11/numpy.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "velorin_py/internal/arrays.hpp"
#include "velorin_py/internal/convert.hpp"
#include "velorin_py/model/hfield.hpp"

namespace py = pybind11;

namespace velorin_py::model {

namespace {

using korvane_math::Vec3;
using velorin_core::data::InstanceState;
using velorin_hl::model::geometry::GeometryView;

// fx clamped to [0, last]; a NaN passes both tests unchanged.
float clamp_index(float f, float last) {
    if (f < 0.0f) f = 0.0f;
    if (f > last) f = last;
    return f;
}

// floor(f) as an index; NaN gives 0.
uint64_t floor_index(float f) { return f >= 0.0f ? static_cast<uint64_t>(std::floor(f)) : 0; }

}  // namespace

// Puts the origin at the middle of the grid: 5 columns spaced 0.5 apart give ox = 0.5 * 4 * 0.5 =
// 1, so x runs from -1 to 1. Both counts must be at least 1, since the unsigned subtraction would
// wrap at 0.
HFieldGrid HFieldGrid::of(const velorin_core::model::hfield::HField& field) {
    HFieldGrid grid;
    grid.nrow = field.nrow;
    grid.ncol = field.ncol;
    grid.dx = field.spacing[0];
    grid.dy = field.spacing[1];
    grid.ox = grid.dx * static_cast<float>(field.ncol - 1) * 0.5f;
    grid.oy = grid.dy * static_cast<float>(field.nrow - 1) * 0.5f;
    return grid;
}

// Bilinear interpolation between four neighbouring heights; points beyond the edge take the edge
// height. With 5 columns spaced 0.5 apart, x = 0.25 gives fx = 2.5, so columns 2 and 3 count half
// each. A NaN coordinate reads valid cells but yields NaN through tx or ty.
float sample_hfield_local_z(std::span<const float> heights, const HFieldGrid& grid, float x, float y) {
    const float fx = clamp_index((x + grid.ox) / grid.dx, static_cast<float>(grid.ncol - 1));
    // The integer bound still matters after the clamp, because a very large column count can round
    // up when converted to float.
    const uint64_t i0 = std::min(floor_index(fx), grid.ncol - 1);
    // On the last column i1 equals i0, so the read stays inside the row.
    const uint64_t i1 = std::min(i0 + 1, grid.ncol - 1);
    const float fy = clamp_index((y + grid.oy) / grid.dy, static_cast<float>(grid.nrow - 1));
    const uint64_t j0 = std::min(floor_index(fy), grid.nrow - 1);
    const uint64_t j1 = std::min(j0 + 1, grid.nrow - 1);
    const float tx = fx - static_cast<float>(i0);
    const float ty = fy - static_cast<float>(j0);
    const auto h = [&](uint64_t j, uint64_t i) { return heights[j * grid.ncol + i]; };
    return (1.0f - ty) * ((1.0f - tx) * h(j0, i0)) + (1.0f - ty) * (tx * h(j0, i1)) + ty * ((1.0f - tx) * h(j1, i0)) +
           ty * (tx * h(j1, i1));
}

py::object sample_height(const PyGeom& geom, py::handle data_object, py::handle xy_argument, py::handle out) {
    data::SceneData& data = data_argument(data_object);
    check_out_argument(out);
    const py::array given = internal::arrays::float_array(xy_argument, "xy");
    SceneModel& model = geom.scene_model();
    model.validate_data(data);
    // Held until the function returns, because field and heights refer to storage inside the
    // model.
    internal::borrow::SharedBorrow reading(model.flag);
    const auto& record = apparent_of(model).geometries[geom.index].geometry;
    const auto index = record.hfield ? hfield_index(model, *record.hfield) : std::nullopt;
    // Reached both when the geom names no height field and when the named one is not in the table.
    if (!index) throw std::runtime_error(std::string(kHFieldGeomWithoutAsset));
    const auto& field = hfield_assets(model)->assets[*index];
    const HFieldGrid grid = HFieldGrid::of(field);

    const auto shape = internal::arrays::shape_of(given);
    if (shape.empty() || shape.back() != 2) throw py::value_error(std::string(kXyShape));
    const py::array_t<float> xy = internal::arrays::row_major(given);
    // Per-world blocks only for a batch whose leading length xy repeats, with a block per world.
    const bool per_world = data.batched() && shape.size() >= 3 && shape[0] == data.selected_count();
    // Product of the axes before the final xy pair, without the world axis if there is one. Shape
    // (3, 5, 2) gives 5 points for 3 selected worlds in a batch, but 15 shared points otherwise;
    // shape (2) gives 1.
    size_t points = 1;
    for (size_t i = per_world ? 1 : 0; i + 1 < shape.size(); ++i) points *= shape[i];
    const float* values = xy.data();
    const std::array<size_t, 1> item{points};
    const GeometryView view = geometry_view(model, geom.index);
    const std::span<const float> heights = field.heights;
    const auto sample = [&](const InstanceState& world, std::span<float> row, std::span<const float> block) {
        const SurfaceFrame frame(view.get_pose(world));
        for (size_t i = 0; i < points; ++i) row[i] = surface_z(heights, grid, frame, block[2 * i], block[2 * i + 1]);
    };
    const std::array<py::handle, 2> read{given, xy};
    // With zero points the chunk length would be 0, so that case takes the shared path with an
    // empty span.
    if (per_world && points > 0) {
        return data::fill_ndarray(data, out, item, read, sample,
                                  internal::ChunkedSlice({values, data.selected_count() * 2 * points}, 2 * points));
    }
    const std::span<const float> shared(values, 2 * points);
    return data::fill_ndarray(data, out, item, read,
                              [&](const InstanceState& world, std::span<float> row) { sample(world, row, shared); });
}

}  // namespace velorin_py::model
