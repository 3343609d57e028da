// Link: one node of the kinematic tree, its structure and compiled mass
// properties, and its world pose and velocity in every selected world (as
// the last step or forward kinematics left them).

#include <fmt/format.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>

#include "velorin_py/internal/convert.hpp"
#include "velorin_py/model/element_views.hpp"
#include "velorin_py/model/geom.hpp"

namespace py = pybind11;

namespace velorin_py::model {

namespace {

using velorin_core::data::InstanceState;
using velorin_hl::model::apparent::ApparentLink;
using velorin_hl::model::apparent::ApparentLinkInertias;
using velorin_hl::model::view::LinkView;

const ApparentLink& record(const PyLink& self) { return apparent_of(self.model()).links[self.index]; }

// Reads the mass properties stored with the model, so a world's override never shows here. The
// mass property depends on that.
const korvane_math::spatial::RigidBodyInertia& model_inertia(const PyLink& self) {
    return self.model().model.get<ApparentLinkInertias>().values[self.index];
}

// Returns the very Python objects held in the model's element lists, in the order of the indices,
// so repeated calls give identical views. An index past the end throws from at instead of reading
// beyond the list.
py::list objects(const std::vector<py::object>& list, const std::vector<uint64_t>& indices) {
    py::list out;
    for (uint64_t i : indices) out.append(list.at(i));
    return out;
}

// The link's joints are one contiguous run in the model's joint list, given as start and count. A
// link without joints yields {0, 0}, so callers loop zero times and need no special case. For
// example, {4, 2} stands for joints 4 and 5.
std::pair<uint64_t, uint64_t> joint_run(const PyLink& self) {
    const auto& joints = record(self).joints;
    return joints ? std::pair{joints->start, joints->count} : std::pair<uint64_t, uint64_t>{0, 0};
}

py::array_t<float> floats(std::initializer_list<float> values) {
    py::array_t<float> out(static_cast<py::ssize_t>(values.size()));
    std::copy(values.begin(), values.end(), out.mutable_data());
    return out;
}

// One row per getter. The LinkItem is all that tells the getters apart; the shape and the values
// follow from it in read_link.
struct Getter {
    const char* name;
    LinkItem item;
    const char* doc;
};

constexpr Getter kGetters[] = {
    {"get_pose", LinkItem::Pose, "The link's world pose [x, y, z, qx, qy, qz, qw] in every selected world."},
    {"get_position", LinkItem::Position, "The link's world position in every selected world."},
    {"get_rotation", LinkItem::Rotation,
     "The link's world rotation quaternion [qx, qy, qz, qw] in every selected world."},
    {"get_rotation_mat", LinkItem::RotationMatrix,
     "The link's world rotation matrix R (world = R · link) in every selected world."},
    {"get_linear_velocity", LinkItem::LinearVelocity,
     "The world velocity of the link's origin in every selected world; zeros for a mocap link."},
    {"get_angular_velocity", LinkItem::AngularVelocity,
     "The link's world angular velocity in every selected world; zeros for a mocap link."},
};

}  // namespace

// Picks the shape of one world's value from the item, then lets read_rows call the lambda with
// each world and its row. The shape and the copies in the lambda have to agree: a new item needs
// both, or it falls back to 3 values.
py::array_t<float> read_link(const SceneModel& model, uint64_t index, py::handle data, LinkItem item) {
    const LinkView link = viewer_of(model).link(index);
    std::vector<size_t> shape{3};
    if (item == LinkItem::Pose) shape = {7};
    if (item == LinkItem::Rotation) shape = {4};
    if (item == LinkItem::RotationMatrix) shape = {3, 3};
    return read_rows(model, data, shape, [&link, item](const InstanceState& world, std::span<float> row) {
        if (item == LinkItem::LinearVelocity || item == LinkItem::AngularVelocity) {
            // The velocity holds the angular part in elements 0 to 2 and the linear part in 3 to
            // 5, hence the offset of 3 for a linear velocity. Swapping the two would still give
            // three plausible numbers.
            const auto velocity = link.get_vel(world);
            std::copy_n(velocity.begin() + (item == LinkItem::AngularVelocity ? 0 : 3), 3, row.begin());
            return;
        }
        const auto t = link.get_transform_from_low(world);
        // Leaves early because the matrix is copied as it is stored; the quaternion below is
        // worked out only for the other items.
        if (item == LinkItem::RotationMatrix) {
            std::copy_n(t.rotation.data, 9, row.begin());
            return;
        }
        const korvane_math::Quat q = velorin_hl::model::view::pose_quat(t.rotation);
        // One row serves three items: the position is the first 3 values, the quaternion the 4
        // values from offset 3, and the pose all 7.
        const float pose[7] = {t.position[0], t.position[1], t.position[2], q.x, q.y, q.z, q.w};
        if (item == LinkItem::Pose) std::copy_n(pose, 7, row.begin());
        if (item == LinkItem::Position) std::copy_n(pose, 3, row.begin());
        if (item == LinkItem::Rotation) std::copy_n(pose + 3, 4, row.begin());
    });
}

// Wraps a model and an index; the structure is looked up later through record, so the view itself
// holds no copy of the link's data.
py::object make_link(py::handle model, uint64_t index) {
    return py::cast(PyLink{{py::reinterpret_borrow<py::object>(model), index, py::none()}});
}

void register_link(py::module_& module) {
    py::class_<PyLink> cls(module, "Link", "A link: a node of the kinematic tree, moved by its joints.",
                           element_view_gc());
    convert::forbid_construction(cls, "Link");
    cls.def_property_readonly(
        "name", [](const PyLink& self) { return record(self).name; }, "str | None: The link's name.");
    cls.def_property_readonly(
        "joint_indices",
        [](const PyLink& self) {
            const auto [first, count] = joint_run(self);
            // Expands the run into explicit indices: a start of 4 and a count of 2 give [4, 5],
            // and a link without joints gives an empty list.
            std::vector<uint64_t> indices(count);
            for (uint64_t i = 0; i < count; ++i) indices[i] = first + i;
            return indices;
        },
        "list[int]: The indices of the link's joints in SceneModel.joints.");
    cls.def_property_readonly(
        "num_joints", [](const PyLink& self) { return joint_run(self).second; }, "int: The number of joints.");
    cls.def(
        "joints",
        [](const PyLink& self) {
            const auto [first, count] = joint_run(self);
            py::list out;
            for (uint64_t i = first; i < first + count; ++i) out.append(self.model().elements.joints.at(i));
            return out;
        },
        "joints($self)\n--\n\nThe link's joints, in joint order.");
    cls.def_property_readonly(
        "geoms",
        [](const PyLink& self) {
            // Has to come before the next line, which reads the geometry list that this call
            // fills; the returned value itself is not needed.
            geom_views(self.model_object);  // made on first use
            return objects(self.model().elements.geoms, record(self).geometries);
        },
        "list[Geom]: The geometries attached directly to the link.");
    cls.def_property_readonly(
        "body", [](const PyLink& self) { return self.model().elements.bodies.at(record(self).body); },
        "Body: The body the link belongs to.");
    cls.def_property_readonly(
        "parent",
        [](const PyLink& self) -> py::object {
            // The parent is optional, and it is tested before use because a link attached to the
            // world has none to look up.
            const auto& parent = record(self).parent;
            return parent ? self.model().elements.links.at(*parent) : py::none();
        },
        "Link | None: The parent link; None for a link attached to the world.");
    cls.def_property_readonly(
        "children", [](const PyLink& self) { return objects(self.model().elements.links, record(self).children); },
        "list[Link]: The direct child links.");
    cls.def_property_readonly(
        "local_pose",
        [](const PyLink& self) {
            // Taken from the model's structure, not from a world, so stepping the simulation does
            // not change this value.
            const auto& link = record(self);
            const auto& t = link.local_translation;
            const auto& q = link.local_rotation;
            return floats({t[0], t[1], t[2], q.x, q.y, q.z, q.w});
        },
        "NDArray[float]: The link's initial pose [x, y, z, qx, qy, qz, qw] relative to its parent (or the world).");
    cls.def(
        "get_joint",
        [](const PyLink& self, py::handle index) -> py::object {
            const uint64_t i = convert::to_unsigned(index, "index");
            const auto [first, count] = joint_run(self);
            // The index counts within the link, not within the model. With a run of 4 and 2, index
            // 1 gives joint 5, while index 2 gives None rather than the next link's joint.
            return i < count ? self.model().elements.joints.at(first + i) : py::none();
        },
        "get_joint($self, index)\n--\n\nThe link's joint at this position within the link, or None.", py::arg("index"));
    for (const Getter& getter : kGetters) {
        // The text starts with the signature and the "--" line, the form from which Python takes a
        // signature for help. pybind11 keeps its own copy, so a string local to the loop is
        // enough.
        std::string doc = fmt::format("{}($self, data)\n--\n\n{}", getter.name, getter.doc);
        // Captured by value below, since the getter is called long after this loop has ended.
        const LinkItem item = getter.item;
        cls.def(
            getter.name,
            [item](const PyLink& self, py::handle data) { return read_link(self.model(), self.index, data, item); },
            doc.c_str(), py::arg("data"));
    }
    cls.def_property_readonly(
        "mass", [](const PyLink& self) { return model_inertia(self).mass; },
        "float: The link's compiled mass (overrides are read with get_mass_override).");
    // Adds the members that change a world to the same class object, which is why the class has to
    // exist before this call.
    register_link_overrides(cls);
    cls.def_property_readonly(
        "model", [](const PyLink& self) { return self.model_object; }, "SceneModel: The model.");
    cls.def_readonly("index", &PyLink::index, "int: The index in SceneModel.links.");
}

}  // namespace velorin_py::model
