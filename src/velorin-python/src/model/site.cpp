// Site: a named frame fixed on a link (or in the world), its world pose per
// world and its compact Jacobian over the degrees of freedom that move it.
// SiteShape: the primitive shape of a site-based sensor.

#include <fmt/format.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>

#include "velorin_py/data/pass_results.hpp"
#include "velorin_py/internal/convert.hpp"
#include "velorin_py/model/element_views.hpp"
#include "velorin_sites/model/site.hpp"

namespace py = pybind11;

namespace velorin_py::model {

namespace {

using velorin_core::data::InstanceState;
using velorin_sites::model::SiteModel;
using velorin_sites::model::SiteView;

// Finds the site again by index on each call, so the Python object holds no pointer into the site
// list. The index is not checked here; it has to be one that fits this model.
const velorin_sites::model::Site& record(const PySite& self) {
    return self.model().model.get<SiteModel>().sites[self.index];
}

// Chooses both the row shape and the parts of the transform that read copies, so a new value needs
// a branch for each.
enum class Item { Pose, Position, RotationMatrix };

// The single reader behind the three pose getters. The shape given to read_rows fixes the length
// of each world's row, and the lambda must write exactly that many floats: 7 for a pose, 3 for a
// position, 9 for a matrix.
py::array_t<float> read(const PySite& self, py::handle data, Item item) {
    const SiteView site(self.model().model, self.index);
    std::vector<size_t> shape{7};
    if (item == Item::Position) shape = {3};
    if (item == Item::RotationMatrix) shape = {3, 3};
    // site and item are captured by reference, so the lambda must not be kept beyond this call.
    return read_rows(self.model(), data, shape, [&site, item](const InstanceState& world, std::span<float> row) {
        const auto t = site.get_world_transform(world);
        if (item == Item::RotationMatrix) {
            // The matrix's storage order becomes the order of the flat row, so element 1 lands at
            // row 0, column 1 of the result.
            std::copy_n(t.rotation.data, 9, row.begin());
            return;
        }
        std::copy_n(t.position.data, 3, row.begin());
        // A position row has only three floats; going on would write the quaternion past its end.
        if (item == Item::Position) return;
        const korvane_math::Quat q = velorin_hl::model::view::pose_quat(t.rotation);
        // Spelling out the components fixes the scalar-last order, whatever the member layout of
        // Quat.
        const float quaternion[4] = {q.x, q.y, q.z, q.w};
        std::copy_n(quaternion, 4, row.begin() + 3);
    });
}

// Copies into an array that owns its memory, so writing to the result in Python leaves the model
// unchanged.
py::array_t<float> floats(std::span<const float> values) {
    py::array_t<float> out(static_cast<py::ssize_t>(values.size()));
    std::copy(values.begin(), values.end(), out.mutable_data());
    return out;
}

}  // namespace

// Borrowing takes a new reference to the model, so a site keeps its model alive.
py::object make_site(py::handle model, uint64_t index) {
    return py::cast(PySite{{py::reinterpret_borrow<py::object>(model), index, py::none()}});
}

void register_site(py::module_& module) {
    py::class_<PySite> cls(module, "Site", "A named frame fixed on a link, or in the world.", element_view_gc());
    convert::forbid_construction(cls, "Site");
    cls.def_property_readonly(
        "parent_link",
        [](const PySite& self) -> py::object {
            // The test is for presence, not value: index 0 is a real parent. The Python object
            // held in elements.links is handed out, not a new wrapper.
            const auto& parent = record(self).parent;
            return parent ? self.model().elements.links.at(*parent) : py::none();
        },
        "Link | None: The link the site is fixed to; None for a site in the world frame.");
    cls.def_property_readonly(
        "name", [](const PySite& self) { return record(self).site.name; }, "str | None: The site's name.");
    cls.def_property_readonly(
        "local_pos", [](const PySite& self) { return floats(record(self).site.position.data); },
        "NDArray[float]: The site's position in its link's frame (or the world).");
    cls.def_property_readonly(
        "local_quat",
        [](const PySite& self) {
            const auto& q = record(self).site.orientation;
            const float values[4] = {q.x, q.y, q.z, q.w};
            return floats(values);
        },
        "NDArray[float]: The site's orientation [x, y, z, w] relative to its link (or the world), as given.");
    const struct {
        const char* name;
        Item item;
        const char* doc;
    } getters[] = {
        {"get_pose", Item::Pose, "The site's world pose [x, y, z, qx, qy, qz, qw] in every selected world."},
        {"get_position", Item::Position, "The site's world position in every selected world."},
        {"get_rotation_mat", Item::RotationMatrix, "The site's world rotation matrix in every selected world."},
    };
    for (const auto& getter : getters) {
        std::string doc = fmt::format("{}($self, data)\n--\n\n{}", getter.name, getter.doc);
        // Copied out of the table because the bound lambda outlives getters, which ends with this
        // function.
        const Item item = getter.item;
        cls.def(
            getter.name, [item](const PySite& self, py::handle data) { return read(self, data, item); }, doc.c_str(),
            py::arg("data"));
    }
    cls.def_property_readonly(
        "dof_vel_indices",
        [](const PySite& self) {
            const auto indices = SiteView(self.model().model, self.index).dof_vel_indices();
            py::array_t<int64_t> out(static_cast<py::ssize_t>(indices.size()));
            std::copy(indices.begin(), indices.end(), out.mutable_data());
            return out;
        },
        "NDArray[int64]: The velocity indices of the degrees of freedom that move the site: its link's first, "
        "then its ancestors'.");
    cls.def(
        "get_jacobian",
        [](const PySite& self, py::handle data) {
            const SiteView site(self.model().model, self.index);
            const size_t k = site.dof_vel_indices().size();
            // With k = 0 the result is an empty 6 by 0 block and no axis is read, so data that was
            // never stepped is accepted in that case.
            if (k > 0) data::require_dof_axes(view_data(self.model(), data));
            return read_rows(self.model(), data, {6, k}, [&site, k](const InstanceState& world, std::span<float> row) {
                // Column by column from the view, row by row here.
                const std::vector<float> columns = site.get_jacobian(world);
                // Transposes a column-major buffer into a row-major one. With k = 2, the entry at
                // c = 1, r = 3 moves from columns[9] to row[7].
                for (size_t c = 0; c < k; ++c)
                    for (size_t r = 0; r < 6; ++r) row[r * k + c] = columns[c * 6 + r];
            });
        },
        "get_jacobian($self, data)\n--\n\n"
        "The site's Jacobian over dof_vel_indices in every selected world, shape (*batch, 6, k): rows 0 to 2 the\n"
        "world angular velocity, rows 3 to 5 the world velocity of the site's point, per unit velocity of each "
        "degree of freedom, from the dof axes of the last step or forward-kinematics run.\n\n"
        "Raises:\n    RuntimeError: If a world has been neither stepped nor run through forward kinematics.",
        py::arg("data"));
    cls.def_readonly("index", &PySite::index, "int: The index in SceneModel.sites.");
    // Returns the very object given to make_site, so an identity test against the model holds.
    cls.def_property_readonly(
        "model", [](const PySite& self) { return self.model_object; }, "SceneModel: The model.");

    py::class_<SiteShape> shape(module, "SiteShape", "The primitive shape of a site-based sensor.");
    convert::forbid_construction(shape, "SiteShape");
    shape.def_readonly("shape_type", &SiteShape::shape_type, "str: The shape's kind.");
}

}  // namespace velorin_py::model
