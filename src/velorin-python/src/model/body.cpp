// Body: one articulated tree of the model (its structure, degree-of-freedom
// ranges, base pose and joint values per world); Mocap: the pose setter of a
// body placed by the user.

#include <fmt/format.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>

#include "velorin_actuator/low/data.hpp"
#include "velorin_actuator/low/model.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_py/internal/convert.hpp"
#include "velorin_py/model/element_views.hpp"
#include "velorin_py/model/geom.hpp"

namespace py = pybind11;

namespace velorin_py::model {

namespace {

using velorin_core::data::DofKinematics;
using velorin_core::data::InstanceState;
using velorin_hl::model::apparent::ApparentBody;
using velorin_hl::model::apparent::ApparentBodyKind;
using velorin_hl::model::view::BodyView;
using velorin_hl::model::view::DofRange;

// The entry is fetched from the model by index on every call, so a view keeps no copy of its own.
// The reference points into the model, so use it within the call and don't store it.
const ApparentBody& record(const PyBody& self) { return apparent_of(self.model()).bodies[self.index]; }

// All three conditions must hold: a fixed root, the mocap flag and no joints. A flagged body that
// has even one joint counts as an ordinary body, and its mocap property gives None.
bool is_mocap(const PyBody& self) {
    const ApparentBody& body = record(self);
    return body.kind.tag == ApparentBodyKind::Tag::Fixed && body.mocap && body.joint_count == 0;
}

// The two flags choose one of four ranges. Each range indexes a whole world's position or velocity
// array, not an array local to the body. Don't use a position range on velocities: a quaternion
// takes four position values while an angular velocity takes three, so starts and lengths can
// differ.
DofRange dof_range(const PyBody& self, bool positions, bool with_base) {
    const BodyView body = viewer_of(self.model()).body(self.index);
    if (positions) return with_base ? body.dof_pos_indices() : body.joint_dof_pos_indices();
    return with_base ? body.dof_vel_indices() : body.joint_dof_vel_indices();
}

// Shared by the getters and setters that take this argument, so a wrong type is reported under the
// same Python argument name in each of them.
bool include_base(py::handle value) { return convert::to_bool(value, "include_floatingbase"); }

// Gives model-wide actuator indices, usable in both elements.actuators and a world's ctrls. The
// span points into the model's own map, so hold the model's borrow while using it across a longer
// operation, as set_actuator_ctrls does.
std::span<const uint64_t> actuators_of(const PyBody& self) {
    const auto* map = self.model().model.try_get<velorin_actuator::low::model::Body2Actuators>();
    // A model without this map and a body without an entry both give an empty span, so callers see
    // zero actuators and need no special case.
    if (map == nullptr) return {};
    const auto found = map->body_ranges.find(self.index);
    if (found == map->body_ranges.end()) return {};
    // An entry holds a start and a count, not a start and an end: (4, 3) selects
    // actuator_indices[4], [5] and [6].
    return std::span<const uint64_t>(map->actuator_indices).subspan(found->second.first, found->second.second);
}

// Builds a new Python list around the model's existing view objects. A caller may change the list
// without touching the model's, yet its items are the same objects on each call.
py::list objects_at(const std::vector<py::object>& list, uint64_t first, uint64_t count) {
    py::list objects;
    // The second test clips the stretch to the list: first 5 and count 4 on a list of 7 gives the
    // items 5 and 6, and no error.
    for (uint64_t i = first; i < first + count && i < list.size(); ++i) objects.append(list[i]);
    return objects;
}

// Writes the range out as single numbers: first 7 and length 3 gives [7, 8, 9]. An empty range
// gives an empty array.
py::array_t<uint32_t> indices(const DofRange& range) {
    py::array_t<uint32_t> out(static_cast<py::ssize_t>(range.length));
    for (uint64_t i = 0; i < range.length; ++i) out.mutable_at(i) = static_cast<uint32_t>(range.first + i);
    return out;
}

// The stop is exclusive, so first 7 and length 3 gives slice(7, 10), which selects the same
// entries as indices does for that range.
py::slice as_slice(const DofRange& range) {
    // slice(start, stop): no step, as Python writes it.
    PyObject* slice = PySlice_New(py::int_(range.first).ptr(), py::int_(range.first + range.length).ptr(), nullptr);
    // A null result means that Python has already set an exception; this passes it on unchanged.
    if (slice == nullptr) throw py::error_already_set();
    // PySlice_New returns a new reference, so it is stolen here. Borrowing it would add a second
    // count and leak the slice.
    return py::reinterpret_steal<py::slice>(slice);
}

// Serves both joint getters. The base is left out of the range, so a row holds joint values only,
// and its length equals num_joint_dof_pos or num_joint_dof_vel.
py::array_t<float> read_joint_values(const PyBody& self, py::handle data, bool positions, py::handle out) {
    const DofRange range = dof_range(self, positions, false);
    return read_rows(
        self.model(), data, {range.length},
        [&](const InstanceState& world, std::span<float> row) {
            const auto& kinematics = world.get<DofKinematics>();
            const auto& values = positions ? kinematics.pos : kinematics.vel;
            // The world's array covers all bodies, so the copy starts at this body's first joint
            // value. The row was requested with range.length entries, so the copy fills it
            // exactly.
            std::copy_n(values.begin() + static_cast<std::ptrdiff_t>(range.first), range.length, row.begin());
        },
        out);
}

// The member pointer picks the element list to search, so links, joints and geometries share one
// path. The name map spans the whole model; first and count mark out the stretch that belongs to
// this body.
py::object lookup(const PyBody& self, std::vector<py::object> ElementLists::*list,
                  const std::unordered_map<std::string, uint64_t>& names, py::handle arg, uint64_t first,
                  uint64_t count) {
    return find_element(self.model().elements.*list, &names, arg, first, count);
}

// The promise that no world changes on an error rests on the check callback that set_dof_pos hands
// to write_groups. Keep the two in step. The lines up to the dashes follow CPython's layout for a
// text signature, with the description after the blank line.
constexpr const char* kSetDofPosDoc =
    "set_dof_pos($self, data, dof_pos, include_floatingbase=True)\n--\n\n"
    "Write the body's generalized positions (floating base first when included) in every selected world:\n"
    "exactly that many values per world, in any shape. Link poses follow at the next step or forward kinematics.\n\n"
    "Raises:\n"
    "    ValueError: If a group holds a floating-base or ball-joint quaternion that is not of unit length,\n"
    "        or a value that is not finite, or the value count is not one group per world; no world changes.";

}  // namespace

// The third field is the generic held object of an element view: here the floating base, or None
// for a fixed root, while a Mocap keeps its Body there. Borrowing the model adds a reference, so
// the view keeps the model alive.
py::object make_body(py::handle model, uint64_t index, py::object floating_base) {
    return py::cast(PyBody{{py::reinterpret_borrow<py::object>(model), index, std::move(floating_base)}});
}

// Views refer to the model and the model's element lists refer to the views. Reference counting
// alone can't free such a cycle, hence the garbage collector support passed to the class.
void register_body(py::module_& module) {
    py::class_<PyBody> cls(module, "Body", "A body: one articulated tree, with its floating base or fixed root.",
                           element_view_gc());
    // Python can't supply a matching model and index by itself, so bodies come from make_body
    // only.
    convert::forbid_construction(cls, "Body");
    cls.def_property_readonly(
        "name", [](const PyBody& self) { return record(self).name; }, "str | None: The body's name.");
    // One row for each pose getter. They differ only in the LinkItem they pass to read_link, so a
    // new quantity of the base link needs just another row.
    const struct {
        const char* name;
        LinkItem item;
        const char* doc;
    } poses[] = {
        {"get_pose", LinkItem::Pose, "The base link's world pose [x, y, z, qx, qy, qz, qw] in every selected world."},
        {"get_position", LinkItem::Position, "The base link's world position in every selected world."},
        {"get_rotation", LinkItem::Rotation,
         "The base link's world rotation quaternion [qx, qy, qz, qw] in every selected world."},
        {"get_rotation_mat", LinkItem::RotationMatrix,
         "The base link's world rotation matrix (its columns the link's axes) in every selected world."},
    };
    for (const auto& pose : poses) {
        // Copied to a local because the lambda outlives this function while the table doesn't.
        // Capturing pose by reference would dangle after registration.
        const LinkItem item = pose.item;
        // A string local to the loop is enough, since pybind11 copies the docstring when the
        // method is defined.
        std::string doc = fmt::format("{}($self, data)\n--\n\n{}", pose.name, pose.doc);
        cls.def(
            pose.name,
            [item](const PyBody& self, py::handle data) {
                // A body has no pose of its own here: its pose is that of its root link.
                return read_link(self.model(), record(self).root_link, data, item);
            },
            doc.c_str(), py::arg("data"));
    }
    cls.def_property_readonly(
        "is_mocap", [](const PyBody& self) { return is_mocap(self); },
        "bool: Whether the body is a motion-capture body, placed by the user and not moved by the simulation.");
    cls.def_property_readonly(
        "mocap",
        [](const PyBody& self) -> py::object {
            if (!is_mocap(self)) return py::none();
            // The Mocap holds the Body object from the model's list rather than a new view, so
            // Mocap.body returns that same object. The Mocap itself is new on each access, so
            // don't compare two of them by identity.
            return py::cast(PyMocap{{self.model_object, self.index, self.model().elements.bodies.at(self.index)}});
        },
        "Mocap | None: A new Mocap view of this body when it is a mocap body.");
    cls.def(
        "get_joint_dof_pos",
        [](const PyBody& self, py::handle data, py::handle out) { return read_joint_values(self, data, true, out); },
        "get_joint_dof_pos($self, data, out=None)\n--\n\n"
        "The generalized positions of the body's joints (never its floating base) in every selected world.",
        py::arg("data"), py::arg("out") = py::none());
    // Taken from the same range as get_joint_dof_pos, so it is also the number of values that
    // method gives per world.
    cls.def_property_readonly(
        "num_joint_dof_pos", [](const PyBody& self) { return dof_range(self, true, false).length; },
        "int: The number of generalized positions of the body's joints.");
    cls.def(
        "get_joint_dof_vel",
        [](const PyBody& self, py::handle data, py::handle out) { return read_joint_values(self, data, false, out); },
        "get_joint_dof_vel($self, data, out=None)\n--\n\n"
        "The generalized velocities of the body's joints (never its floating base) in every selected world.",
        py::arg("data"), py::arg("out") = py::none());
    cls.def_property_readonly(
        "num_joint_dof_vel", [](const PyBody& self) { return dof_range(self, false, false).length; },
        "int: The number of generalized velocities of the body's joints.");
    cls.def_property_readonly(
        "num_links", [](const PyBody& self) { return record(self).link_count; }, "int: The number of links.");
    cls.def_property_readonly(
        "links",
        [](const PyBody& self) {
            // Works because a body's links lie next to each other in the model's list, starting
            // with the root link.
            return objects_at(self.model().elements.links, record(self).root_link, record(self).link_count);
        },
        "list[Link]: The body's links, base link first.");
    cls.def(
        "get_link",
        [](const PyBody& self, py::handle arg) {
            // The stretch starts at root_link, so body-local index 0 means the base link, whatever
            // its index in the model.
            return lookup(self, &ElementLists::links, apparent_of(self.model()).link_by_name, arg,
                          record(self).root_link, record(self).link_count);
        },
        "get_link($self, arg)\n--\n\n"
        "The body's link of this name or body-local index, or None.\n\n"
        "Raises:\n    RuntimeError: If arg is neither a str nor a non-negative int.",
        py::arg("arg"));
    cls.def(
        "get_joint",
        [](const PyBody& self, py::handle arg) {
            return lookup(self, &ElementLists::joints, apparent_of(self.model()).joint_by_name, arg,
                          record(self).joint_start, record(self).joint_count);
        },
        "get_joint($self, arg)\n--\n\n"
        "The body's joint of this name or body-local index, or None.\n\n"
        "Raises:\n    RuntimeError: If arg is neither a str nor a non-negative int.",
        py::arg("arg"));
    cls.def(
        "get_geom",
        [](const PyBody& self, py::handle arg) {
            // This has to run before lookup, which reads elements.geoms directly and doesn't
            // create the views itself. Links and joints need no such step.
            geom_views(self.model_object);  // made on first use
            return lookup(self, &ElementLists::geoms, apparent_of(self.model()).geometry_by_name, arg,
                          record(self).geometry_start, record(self).geometry_count);
        },
        "get_geom($self, arg)\n--\n\n"
        "The body's geometry of this name or body-local index, or None.\n\n"
        "Raises:\n    RuntimeError: If arg is neither a str nor a non-negative int.",
        py::arg("arg"));
    cls.def_property_readonly(
        "num_joints", [](const PyBody& self) { return record(self).joint_count; }, "int: The number of joints.");
    cls.def_property_readonly(
        "joints",
        [](const PyBody& self) {
            return objects_at(self.model().elements.joints, record(self).joint_start, record(self).joint_count);
        },
        "list[Joint]: The body's joints, in joint order.");
    // Uses at(), so an index outside the list raises, which pybind11 turns into an IndexError,
    // whereas the links property clips its range.
    cls.def_property_readonly(
        "base_link", [](const PyBody& self) { return self.model().elements.links.at(record(self).root_link); },
        "Link: The body's first link.");
    cls.def_property_readonly(
        "actuators",
        [](const PyBody& self) {
            py::list list;
            // The indices needn't be consecutive, so each actuator is looked up one by one, in the
            // order in which the map stores them.
            for (uint64_t a : actuators_of(self)) list.append(self.model().elements.actuators.at(a));
            return list;
        },
        "list[Actuator]: The actuators that drive a joint of this body, in actuator order.");
    cls.def_property_readonly(
        "num_actuators", [](const PyBody& self) { return actuators_of(self).size(); },
        "int: The number of actuators that drive a joint of this body.");
    cls.def(
        "set_actuator_ctrls",
        [](const PyBody& self, py::handle data, py::handle ctrls) {
            data::SceneData& scene_data = view_data(self.model(), data);
            // Held until the lambda returns. The actuators span points into the model, which must
            // not change while the worlds are being written.
            internal::borrow::SharedBorrow reading(self.model().flag);
            const auto actuators = actuators_of(self);
            // One group per selected world, with one value for each actuator of the body. The
            // lambda copies the span, which copies only the view and not the indices.
            write_groups(scene_data, ctrls, actuators.size(), "ctrls",
                         [actuators](InstanceState& world, std::span<const float> group) {
                             // The values are scattered to model-wide positions: with actuators 4
                             // and 7, the group [0.5, -1] sets ctrls[4] to 0.5 and ctrls[7] to -1.
                             // Controls of other bodies keep their values.
                             auto& ctrls = world.get_mut<velorin_actuator::low::data::ActuatorData>().ctrls;
                             for (size_t i = 0; i < actuators.size(); ++i) ctrls[actuators[i]] = group[i];
                         });
        },
        "set_actuator_ctrls($self, data, ctrls)\n--\n\n"
        "Set the controls of the body's actuators in every selected world: num_actuators values per world, stored "
        "unchanged.",
        py::arg("data"), py::arg("ctrls"));
    // Four methods from two choices: positions or velocities, and a slice or an index array. All
    // four go through dof_range, so they agree with the setters on where the body's values lie.
    const struct {
        const char* name;
        bool positions;
        bool slice;
        const char* doc;
    } ranges[] = {
        {"get_dof_pos_indices", true, false, "The indices of the body's generalized positions (uint32)."},
        {"get_dof_vel_indices", false, false, "The indices of the body's generalized velocities (uint32)."},
        {"dof_pos_range", true, true, "The slice of the body's generalized positions."},
        {"dof_vel_range", false, true, "The slice of the body's generalized velocities."},
    };
    for (const auto& range : ranges) {
        std::string doc = fmt::format(
            "{}($self, include_floatingbase=True)\n--\n\n{} The floating base's come first unless "
            "include_floatingbase is False.",
            range.name, range.doc);
        // Both flags are copied for the lambda, because the table is gone once registration has
        // ended.
        const bool positions = range.positions;
        const bool slice = range.slice;
        cls.def(
            range.name,
            [positions, slice](const PyBody& self, py::handle include) -> py::object {
                const DofRange r = dof_range(self, positions, include_base(include));
                // The two branches return different Python types, which is why the lambda declares
                // py::object as its return type.
                if (slice) return as_slice(r);
                return indices(r);
            },
            doc.c_str(), py::arg("include_floatingbase") = true);
    }
    cls.def(
        "set_dof_vel",
        [](const PyBody& self, py::handle data, py::handle dof_vel, py::handle include) {
            // Converted first, so a wrong flag raises before the data is looked at or the model is
            // borrowed.
            const bool with_base = include_base(include);
            data::SceneData& scene_data = view_data(self.model(), data);
            internal::borrow::SharedBorrow reading(self.model().flag);
            const DofRange range = dof_range(self, false, with_base);
            // No check callback is passed, unlike in set_dof_pos: velocities hold no quaternion
            // that must be of unit length.
            write_groups(scene_data, dof_vel, range.length, "dof_vel",
                         [range](InstanceState& world, std::span<const float> group) {
                             // The group has exactly range.length values, as requested above, so
                             // the copy ends at the body's last velocity and leaves its neighbours
                             // alone.
                             std::copy(
                                 group.begin(), group.end(),
                                 world.get_mut<DofKinematics>().vel.begin() + static_cast<std::ptrdiff_t>(range.first));
                         });
        },
        "set_dof_vel($self, data, dof_vel, include_floatingbase=True)\n--\n\n"
        "Write the body's generalized velocities (floating base first when included) in every selected world:\n"
        "exactly that many values per world, in any shape.",
        py::arg("data"), py::arg("dof_vel"), py::arg("include_floatingbase") = true);
    cls.def(
        "set_dof_pos",
        [](const PyBody& self, py::handle data, py::handle dof_pos, py::handle include) {
            const bool with_base = include_base(include);
            data::SceneData& scene_data = view_data(self.model(), data);
            internal::borrow::SharedBorrow reading(self.model().flag);
            // One BodyView serves both the check and the write, so both interpret a group in the
            // same way. The callbacks capture it by reference, which holds because they are used
            // only during the write_groups call.
            const BodyView body = viewer_of(self.model()).body(self.index);
            // Only the length is used here; set_dof_pos_unchecked finds the place in the world
            // itself. with_base must therefore be the same in the range, the check and the write.
            const DofRange range = dof_range(self, true, with_base);
            // Every group is checked before any world is written.
            write_groups(
                scene_data, dof_pos, range.length, "dof_pos",
                [&](InstanceState& world, std::span<const float> group) {
                    // The group has already passed check_dof_pos, so a failure at this point is an
                    // internal contradiction and not a user error. It ends in fatal instead of a
                    // Python exception, since earlier worlds may already be written.
                    if (auto written = body.set_dof_pos_unchecked(world, group, with_base); !written)
                        velor_utils::fatal(fmt::format(fmt::runtime(kInvalidDofPos), written.error()));
                },
                [&](std::span<const float> group, size_t) {
                    // This is where bad user input is reported, as a ValueError, while every world
                    // still has its old positions.
                    if (auto checked = body.check_dof_pos(group, with_base); !checked)
                        throw py::value_error(fmt::format(fmt::runtime(kInvalidDofPos), checked.error()));
                });
        },
        kSetDofPosDoc, py::arg("data"), py::arg("dof_pos"), py::arg("include_floatingbase") = true);
    cls.def_property_readonly(
        "model", [](const PyBody& self) { return self.model_object; }, "SceneModel: The model of the body.");
    cls.def_readonly("index", &PyBody::index, "int: The body's index in SceneModel.bodies.");
    // Returns the object given to make_body, so repeated reads give the same floating base.
    cls.def_property_readonly(
        "floatingbase", [](const PyBody& self) { return self.held; },
        "FloatingBase | None: The body's floating base, or None for a fixed root.");
}

void register_mocap(py::module_& module) {
    py::class_<PyMocap> cls(module, "Mocap", "The pose of a motion-capture body, set by the user in every world.",
                            element_view_gc());
    convert::forbid_construction(cls, "Mocap");
    cls.def(
        "set_pose",
        [](const PyMocap& self, py::handle data, py::handle pose) {
            data::SceneData& scene_data = view_data(self.model(), data);
            internal::borrow::SharedBorrow reading(self.model().flag);
            // Placing the body means placing its root link. The link view is made once and used
            // for each world.
            const auto link = viewer_of(self.model()).link(apparent_of(self.model()).bodies[self.index].root_link);
            // The second callback calls rotation_of only for the exception it throws on a bad
            // quaternion and drops the result. It thereby rejects the input before the first
            // callback writes a world.
            write_groups(
                scene_data, pose, 7, "pose",
                [&link](InstanceState& world, std::span<const float> group) {
                    // The rotation comes first in Pose but last in the group, so the parts are
                    // swapped here. For [1, 2, 3, 0, 0, 0, 2] the position is (1, 2, 3) and the
                    // quaternion is normalised to (0, 0, 0, 1).
                    const velorin_hl::model::apparent::Pose placed{rotation_of(group.subspan(3, 4)),
                                                                   {{group[0], group[1], group[2]}}};
                    // The quaternion was checked beforehand, so an error here isn't blamed on the
                    // caller's values and is fatal.
                    if (auto set = link.set_pose_unchecked(world, placed); !set) velor_utils::fatal(set.error());
                },
                [](std::span<const float> group, size_t) { (void)rotation_of(group.subspan(3, 4)); });
        },
        "set_pose($self, data, pose)\n--\n\n"
        "Place the body in every selected world: 7 values per world, position [x, y, z] then quaternion\n"
        "[qx, qy, qz, qw], which is normalised. Body.get_pose returns the new pose at once.\n\n"
        "Raises:\n"
        "    ValueError: If a quaternion is zero or not finite; no world changes.",
        py::arg("data"), py::arg("pose"));
    cls.def_property_readonly(
        "model", [](const PyMocap& self) { return self.model_object; }, "SceneModel: The model of the body.");
    cls.def_property_readonly(
        "body", [](const PyMocap& self) { return self.held; }, "Body: The body this view places.");
}

}  // namespace velorin_py::model
