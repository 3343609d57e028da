/*
 * Answers contact questions from Python about the worlds selected by a SceneData: which geometry
 * pairs touch, how many contacts there are, and what touches one geometry. A query object holds
 * nothing but references to its model and data, so each call reads the current state. Every method
 * follows the same path: it validates the data against the model, takes a shared borrow on the
 * model's flag, then builds a collision query per world and copies the answers into a NumPy array.
 * Python arguments are turned into plain 64-bit geometry indices first, and those are
 * bounds-checked before they reach the collision code.
 */
#include "velorin_py/model/contact_query.hpp"

#include <fmt/format.h>
#include <pybind11/numpy.h>

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include "velor_utils/fatal.hpp"
#include "velorin_collision/contact.hpp"
#include "velorin_collision/ext/query.hpp"
#include "velorin_core/utils/ordered_pair.hpp"
#include "velorin_py/data/scene_data.hpp"
#include "velorin_py/internal/arrays.hpp"
#include "velorin_py/internal/convert.hpp"
#include "velorin_py/model/geom.hpp"
#include "velorin_py/model/scene_model.hpp"

namespace py = pybind11;

namespace velorin_py::model {

namespace {

using velorin_core::data::InstanceState;

// Both members are owning Python references, so the model and data stay alive as long as the query
// does. The C++ objects behind them are looked up anew on each call.
struct ContactQueryView {
    py::object scene_model;
    py::object data;
    SceneModel& model() const { return scene_model.cast<SceneModel&>(); }
    data::SceneData& scene_data() const { return data_argument(data); }
};

// The pairs as rows (a, b), read in logical order whatever the memory order.
std::vector<std::array<uint64_t, 2>> geom_pairs(py::handle value) {
    // Lists are no index arrays: their numbers could be any width or sign.
    if (!py::isinstance<py::array>(value))
        throw py::type_error(
            fmt::format(fmt::runtime(kNotU32Value), std::string(py::str(py::type::handle_of(value)))));
    auto array = py::reinterpret_borrow<py::array>(value);
    const auto shape = internal::arrays::shape_of(array);
    if (shape.size() != 2)
        throw py::value_error(fmt::format(fmt::runtime(kGeomPairsNot2d), internal::arrays::shape_text(shape)));
    if (shape[1] != 2)
        throw py::value_error(fmt::format(fmt::runtime(kGeomPairsNotPairs), internal::arrays::shape_text(shape)));
    // This compares descriptor identity, not equivalence: a byte-swapped uint32 array has another
    // descriptor object and is refused, and so is int64, NumPy's usual default for integers.
    if (!array.dtype().is(py::dtype::of<uint32_t>()))
        throw py::type_error(
            fmt::format(fmt::runtime(kNotU32Array), std::string(py::str(py::type::handle_of(value))),
                        std::string(py::str(array.dtype()))));
    // Either memory order will do, but gaps will not: every second row of a (4, 2) array is
    // neither C nor Fortran contiguous and raises.
    if ((array.flags() & (py::array::c_style | py::array::f_style)) == 0)
        throw py::type_error(std::string(internal::arrays::kNotContiguous));
    // The accessor follows the array's strides, so rows(i, 0) and rows(i, 1) are the logical pair
    // i even in Fortran order, where the two values lie N elements apart.
    auto rows = array.unchecked<uint32_t, 2>();
    // The values are copied out and widened to 64 bits, so later steps no longer depend on the
    // Python array. An array of shape (0, 2) gives an empty vector and, in the end, an empty last
    // axis.
    std::vector<std::array<uint64_t, 2>> pairs(shape[0]);
    for (size_t i = 0; i < pairs.size(); ++i) pairs[i] = {rows(i, 0), rows(i, 1)};
    return pairs;
}

// Accepts a Geom view, then a str, then an index, and raises for anything else. An index that
// comes from a view or from the caller is checked against the geometry count here, and
// contacting_geoms relies on that when it treats a later query error as fatal.
uint64_t resolve_geom(const ContactQueryView& self, py::handle geom) {
    const SceneModel& model = self.model();
    const auto& apparent = apparent_of(model);
    if (py::isinstance<PyGeom>(geom)) {
        const PyGeom& view = geom.cast<const PyGeom&>();
        // Another model's index would address unrelated colliders here.
        if (!view.model.is(self.scene_model) || view.index >= apparent.geometries.size())
            throw py::value_error(fmt::format(fmt::runtime(kGeomIndexOutOfRange), view.index));
        return view.index;
    }
    if (PyUnicode_Check(geom.ptr())) {
        const std::string name = convert::to_string(geom, "geom");
        const auto found = apparent.geometry_by_name.find(name);
        if (found == apparent.geometry_by_name.end())
            throw py::value_error(fmt::format(fmt::runtime(kUnknownGeomName), name));
        return found->second;
    }
    if (const auto index = convert::try_index(geom)) {
        if (*index >= apparent.geometries.size())
            throw py::value_error(fmt::format(fmt::runtime(kGeomIndexOutOfRange), *index));
        return *index;
    }
    throw py::type_error(std::string(kNotAGeom));
}

}  // namespace

// No check is made here. A data object that does not fit the model is reported by the first
// property or method that validates it.
py::object make_contact_query(py::object scene_model, py::object data) {
    return py::cast(ContactQueryView{std::move(scene_model), std::move(data)});
}

void register_contact_query(py::module_& module) {
    py::class_<ContactQueryView> cls(module, "ContactQuery",
                                     "The contacts of the selected worlds of a SceneData: touching geometry pairs, "
                                     "contact counts and touching geometries.");
    convert::forbid_construction(cls, "ContactQuery");
    cls.def(
        "is_colliding",
        [](const ContactQueryView& self, py::handle pairs_argument) {
            const auto pairs = geom_pairs(pairs_argument);
            SceneModel& model = self.model();
            model.validate_data(self.scene_data());
            // Held until the lambda returns, so it covers the index checks as well as the queries
            // of every world.
            internal::borrow::SharedBorrow reading(model.flag);
            const auto& apparent = apparent_of(model);
            const size_t geometries = apparent.geometries.size();
            // All pairs are checked before any world is queried, so one bad pair fails the whole
            // call and no partial result is returned. With 5 geometries, the pair (1, 5) raises
            // because 5 >= 5.
            for (const auto& pair : pairs) {
                for (const uint64_t g : pair) {
                    if (g >= geometries)
                        throw py::index_error(fmt::format(velorin_collision::ext::kGeometryOutOfRange, g, geometries));
                }
                // A geometry with colliders against itself would pair a collider with itself.
                if (pair[0] == pair[1] && pair[0] < apparent.geometry_low_maps.size() &&
                    apparent.geometry_low_maps[pair[0]].collider_count > 0)
                    throw py::value_error(std::string(velorin_core::utils::kSameIndices));
            }
            // The per-world shape is one axis of N pairs; the batch axes come from the data, so a
            // batch of 8 worlds and 3 pairs gives (8, 3).
            const std::array<size_t, 1> item{pairs.size()};
            return data::build_ndarray<bool>(
                self.scene_data(), item, [&](const InstanceState& world, std::span<bool> row) {
                    const velorin_collision::ext::ContactQuery query(model.model, world);
                    // A query that yields no value for a pair counts as not touching rather than
                    // as an error.
                    for (size_t i = 0; i < pairs.size(); ++i)
                        row[i] = query.is_colliding(pairs[i][0], pairs[i][1]).value_or(false);
                });
        },
        "is_colliding($self, geom_pairs)\n--\n\n"
        "Whether each pair of geometries (rows of a uint32 array of shape (N, 2)) touched in the last step or "
        "forward pass, shape (*batch, N).",
        py::arg("geom_pairs"));
    cls.def_property_readonly(
        "num_contacts",
        [](const ContactQueryView& self) {
            SceneModel& model = self.model();
            model.validate_data(self.scene_data());
            internal::borrow::SharedBorrow reading(model.flag);
            // The empty item shape means one number per world, hence the single write to row[0]
            // and a result that has just the batch axes.
            return data::build_ndarray<uint32_t>(
                self.scene_data(), {}, [&](const InstanceState& world, std::span<uint32_t> row) {
                    row[0] =
                        static_cast<uint32_t>(velorin_collision::ext::ContactQuery(model.model, world).num_contacts());
                });
        },
        "NDArray[uint32]: The number of contacts each selected world held after its last step or forward pass.");
    cls.def(
        "contacting_geoms",
        [](const ContactQueryView& self, py::handle geom) {
            SceneModel& model = self.model();
            // Runs before the data is validated, so a bad geometry is reported ahead of mismatched
            // data.
            const uint64_t index = resolve_geom(self, geom);
            model.validate_data(self.scene_data());
            internal::borrow::SharedBorrow reading(model.flag);
            const data::SceneData& data = self.scene_data();
            // Each world can have a different number of touching geometries, which would not fit
            // one rectangular array, so data with any batch axis is refused.
            if (!data.shape().empty()) throw py::index_error(std::string(kBatchedData));
            std::vector<uint64_t> touching;
            data::for_each_world(data, [&](const InstanceState& world, size_t) {
                // Only a step that ran with the report switch on lists the contacts per collider.
                const auto* report = world.try_get<velorin_collision::ContactReport>();
                // This leaves the lambda, not the method: `touching` stays empty and the caller
                // gets an empty array. An empty result can therefore mean no contacts or no
                // report.
                if (report == nullptr || !report->contacting_geoms) return;
                auto collected =
                    velorin_collision::ext::ContactQuery(model.model, world).collect_contacting_geoms(index, touching);
                if (!collected) velor_utils::fatal(collected.error());  // the index was checked above
            });
            py::array_t<uint32_t> out(static_cast<py::ssize_t>(touching.size()));
            std::copy(touching.begin(), touching.end(), out.mutable_data());
            return out;
        },
        "contacting_geoms($self, geom)\n--\n\n"
        "The geometries touching the given one (a Geom view, a geometry index or name) in the last step, ascending; "
        "single-world data only.",
        py::arg("geom"));
}

}  // namespace velorin_py::model
