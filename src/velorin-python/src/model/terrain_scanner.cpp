/*
 * Samples a height field under a pattern of points that follows a link, giving one row of heights
 * or clearances per world. Construction does the argument checks and stores what does not depend
 * on the world: the offsets, the element indices and the grid. Each scan then checks the data
 * against the model, reads the link and terrain poses of every selected world and samples the
 * surface point by point. The heights are not copied into the scanner but read from the model's
 * asset at each scan.
 */
#include "velorin_py/model/terrain_scanner.hpp"

#include <fmt/format.h>
#include <pybind11/numpy.h>

#include <array>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "velor_utils/format.hpp"
#include "velorin_py/internal/arrays.hpp"
#include "velorin_py/internal/convert.hpp"
#include "velorin_py/model/element_view.hpp"
#include "velorin_py/model/geom.hpp"
#include "velorin_py/model/hfield.hpp"
#include "velorin_py/model/hfield_sample.hpp"

namespace py = pybind11;

namespace velorin_py::model {

namespace {

using velorin_core::data::InstanceState;

// The indices mean something only within the held model, whose reference keeps it alive. grid is
// derived from the asset at hfield, so the two must change together.
struct PyTerrainScanner {
    std::vector<float> offsets;  // N pairs (ox, oy)
    py::object model;
    uint64_t geometry = 0;
    uint64_t link = 0;
    uint64_t hfield = 0;
    HFieldGrid grid;
    bool clearance = false;
};

[[noreturn]] void wrong_type(std::string_view argument, py::handle value, std::string_view type) {
    convert::throw_argument_error(argument,
                                  fmt::format(fmt::runtime(convert::kCantExtract), convert::type_name(value), type));
}

// The offsets as N rows of two, copied in row-major order.
std::vector<float> offset_rows(py::handle value) {
    // An array that already has the native float32 dtype is used directly; anything else goes
    // through input_array first.
    py::array array;
    if (py::isinstance<py::array>(value) && py::reinterpret_borrow<py::array>(value).dtype().is(py::dtype::of<float>()))
        array = py::reinterpret_borrow<py::array>(value);
    else
        array = internal::arrays::input_array(value, "offsets");
    const auto shape = internal::arrays::shape_of(array);
    // The rank is tested first, so shape[1] is never read on a one-dimensional array. A (0, 2)
    // array passes and gives a scan of no points.
    if (shape.size() != 2 || shape[1] != 2)
        throw py::value_error(fmt::format(fmt::runtime(kOffsetsShape), internal::arrays::shape_text(shape)));
    // Row-major and column-major arrays both pass; a strided slice such as every second row of a
    // longer array is refused.
    if ((array.flags() & (py::array::c_style | py::array::f_style)) == 0)
        throw py::type_error(std::string(internal::arrays::kNotContiguous));
    // Brings column-major input into row order, so the flat copy reads ox, oy, ox, oy. For [[1,
    // 2], [3, 4]] stored as 1, 3, 2, 4 it yields 1, 2, 3, 4.
    const auto ordered = py::array_t<float, py::array::c_style | py::array::forcecast>::ensure(array);
    std::vector<float> rows(ordered.data(), ordered.data() + ordered.size());
    // An offset that is not finite samples no point of the terrain: its scan would be NaN in every world.
    internal::arrays::check_finite(rows, "offsets");
    return rows;
}

PyTerrainScanner make_scanner(py::handle terrain, py::handle frame, py::handle offsets, py::handle alignment_argument,
                              py::handle output_argument) {
    if (!is_hfield_geom(terrain)) wrong_type("terrain", terrain, "GeomHField");
    // The class is looked up in the Python package at call time, and the link is read below
    // through its Python attributes.
    const py::object link_class = py::module_::import("velorin").attr("Link");
    if (!py::isinstance(frame, link_class)) wrong_type("frame", frame, "Link");
    const std::string alignment = convert::to_string(alignment_argument, "alignment");
    const std::string output = convert::to_string(output_argument, "output");
    // Only "yaw" gets past this point, so the alignment is not stored and scan has a single path.
    if (alignment != "yaw")
        throw py::value_error(fmt::format(fmt::runtime(kUnsupportedAlignment), velor_utils::format::quoted(alignment)));
    if (output != "height" && output != "clearance")
        throw py::value_error(fmt::format(fmt::runtime(kUnsupportedOutput), velor_utils::format::quoted(output)));
    PyTerrainScanner scanner;
    scanner.offsets = offset_rows(offsets);
    const PyGeom& geom = terrain.cast<const PyGeom&>();
    const py::object frame_model = py::object(frame.attr("model"));
    // Compares object identity: a link index taken from another model would pick an unrelated link
    // in this one.
    if (!geom.model.is(frame_model)) throw py::value_error(std::string(kTerrainFrameModels));
    scanner.model = geom.model;
    scanner.geometry = geom.index;
    scanner.link = frame.attr("index").cast<uint64_t>();
    scanner.clearance = output == "clearance";
    const SceneModel& model = geom.scene_model();
    const auto& record = apparent_of(model).geometries[geom.index].geometry;
    // A geometry without a height field and one whose field has no asset index both end in the
    // same error, so scan can use the index without testing it again.
    const auto index = record.hfield ? hfield_index(model, *record.hfield) : std::nullopt;
    if (!index) throw std::runtime_error(std::string(kScannerWithoutAsset));
    scanner.hfield = *index;
    scanner.grid = HFieldGrid::of(hfield_assets(model)->assets[*index]);
    return scanner;
}

py::array_t<float> scan(const PyTerrainScanner& self, py::handle data_object, py::handle out) {
    data::SceneData& data = data_argument(data_object);
    check_out_argument(out);
    SceneModel& model = self.model.cast<SceneModel&>();
    model.validate_data(data);
    // Held until scan returns, because the views and the heights span used in the lambda refer to
    // the model's own storage.
    internal::borrow::SharedBorrow reading(model.flag);
    const auto viewer = viewer_of(model);
    const auto link = viewer.link(self.link);
    const velorin_hl::model::geometry::GeometryView terrain(viewer, self.geometry);
    const std::span<const float> heights = hfield_assets(model)->assets[self.hfield].heights;
    const size_t points = self.offsets.size() / 2;
    const std::array<size_t, 1> item{points};
    return data::fill_ndarray(data, out, item, [&](const InstanceState& world, std::span<float> row) {
        const auto frame = link.get_pose(world);
        const auto& q = frame.rotation;
        // Takes only the rotation about z, so roll and pitch do not tilt the pattern. For z = w =
        // 0.7071 this is atan2(1, 0), 90 degrees; for a pure roll, with y = z = 0, it is 0.
        const float heading = std::atan2(2.0f * (q.x * q.y + q.z * q.w), 1.0f - 2.0f * (q.y * q.y + q.z * q.z));
        const float s = std::sin(heading);
        const float c = std::cos(heading);
        const auto& p = frame.translation;
        const SurfaceFrame surface(terrain.get_pose(world));
        for (size_t i = 0; i < points; ++i) {
            const float ox = self.offsets[2 * i];
            const float oy = self.offsets[2 * i + 1];
            // Turns the offset by the heading, then moves it to the link's origin. At 90 degrees
            // (c = 0, s = 1) the offset (2, 1) samples x = p[0] - 1, y = p[1] + 2.
            const float z = surface_z(heights, self.grid, surface, p[0] + c * ox - s * oy, p[1] + s * ox + c * oy);
            // Clearance is signed: a link at 0.6 over terrain at 0.2 gives 0.4, and a link origin
            // below the surface gives a negative value.
            row[i] = self.clearance ? p[2] - z : z;
        }
    });
}

}  // namespace

void register_terrain_scanner(py::module_& module) {
    py::class_<PyTerrainScanner> cls(module, "TerrainScanner",
                                     "Terrain heights or clearances under a pattern of points that turns with a "
                                     "link's heading, for every selected world.");
    // Exceptions thrown in make_scanner reach Python from the constructor, so a scanner that
    // exists has passed all its checks.
    cls.def(py::init(&make_scanner),
            "__init__(self, terrain, frame, offsets, alignment=\"yaw\", output=\"height\")\n--\n\n"
            "A scanner of the height field of `terrain` at `offsets` (N, 2) around the origin of the link `frame`, "
            "turned by its heading; output \"height\" (terrain z) or \"clearance\" (link z minus terrain z). "
            "Raises ValueError for offsets of another shape or that are not finite.",
            py::arg("terrain"), py::arg("frame"), py::arg("offsets"), py::arg("alignment") = "yaw",
            py::arg("output") = "height");
    cls.def("scan", &scan, "scan($self, data, out=None)\n--\n\nThe scan of every selected world, shape (*batch, N).",
            py::arg("data"), py::arg("out") = py::none());
}

}  // namespace velorin_py::model
