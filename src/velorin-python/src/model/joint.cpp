// Joint: a revolute, slide or ball joint, its compiled description, its
// generalized positions and velocities per world, and per-world overrides of
// its armature and friction loss.

#include <fmt/format.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/constraint.hpp"
#include "velorin_core/model/joint.hpp"
#include "velorin_core/model/overridable.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_py/internal/arrays.hpp"
#include "velorin_py/internal/convert.hpp"
#include "velorin_py/model/element_views.hpp"

namespace py = pybind11;

namespace velorin_py::model {

namespace {

using korvane_scene_descriptor::multibody::joint::JointType;
using velorin_core::data::DofKinematics;
using velorin_core::data::InstanceState;
using velorin_core::model::constraint::JointFrictionLosses;
using velorin_core::model::joint::JointArmatures;
using velorin_hl::model::apparent::ApparentJoint;
using velorin_hl::model::view::JointView;

// A ball joint's quaternion counts as unit when its squared length is within this of 1.
constexpr float kSquaredNormTolerance = 1e-6f;

// Looks the joint up by its public index. The result is a reference into the model, not a copy.
const ApparentJoint& record(const PyJoint& self) { return apparent_of(self.model()).joints[self.index]; }

bool is_ball(const PyJoint& self) { return record(self).joint.type_ == JointType::Ball; }

// Goes from the public joint to its compiled one. The two lists are indexed separately, so
// self.index must not be used on the compiled joints; record(self).low_joint is the link between
// them.
const auto& low_joint(const PyJoint& self) {
    return self.model().model.get<velorin_core::model::LowPhyScene>().joints[record(self).low_joint];
}

// Number of values the joint occupies: a ball joint has a 4-value quaternion as position but a
// 3-value angular velocity, so the two counts differ. Other joints have 1 of each.
size_t width(const PyJoint& self, bool positions) {
    if (!is_ball(self)) return 1;
    return positions ? 4 : 3;
}

// Start of the joint's values in a world's position or velocity array. The two offsets are kept
// apart because a ball joint takes up more positions than velocities.
uint64_t address(const PyJoint& self, bool positions) {
    return positions ? low_joint(self).dof_pos_index : low_joint(self).dof_vel_index;
}

// Shared by get_dof_pos and get_dof_vel. Width and address are the same for the worlds of one
// model, so they are worked out once and captured by value; the callback then copies n values
// starting at that address into the world's row.
py::array_t<float> read_values(const PyJoint& self, py::handle data, bool positions) {
    const size_t n = width(self, positions);
    const uint64_t at = address(self, positions);
    return read_rows(self.model(), data, {n}, [=](const InstanceState& world, std::span<float> row) {
        const auto& kinematics = world.get<DofKinematics>();
        const auto& values = positions ? kinematics.pos : kinematics.vel;
        std::copy_n(values.begin() + static_cast<std::ptrdiff_t>(at), n, row.begin());
    });
}

// Two-sided: |x² + y² + z² + w² − 1| below the tolerance; zeros and NaN fail.
void check_ball(std::span<const float> q) {
    const float squared = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    // The comparison is negated so that NaN, which fails every comparison, raises as well. A
    // quaternion (0, 0, 0, 1.001) has squared length 1.002001, is off by about 0.002 and is
    // refused; it is not normalized for the caller.
    if (!(std::fabs(squared - 1.0f) < kSquaredNormTolerance)) throw py::value_error(std::string(kBallQuaternion));
}

// Shared by set_dof_pos and set_dof_vel. It hands write_groups two callbacks, one that stores a
// group of n values in a world and one that may reject a group by throwing. The argument name is
// passed along so that it matches the Python parameter.
void write_values(const PyJoint& self, py::handle data, py::handle value, bool positions, std::string_view argument) {
    data::SceneData& scene_data = view_data(self.model(), data);
    // Stays in force through write_groups, so the model is borrowed for the whole write.
    internal::borrow::SharedBorrow reading(self.model().flag);
    const size_t n = width(self, positions);
    const uint64_t at = address(self, positions);
    // Decided once, before the callbacks: velocities and the positions of other joints skip the
    // unit-length test.
    const bool ball_positions = positions && is_ball(self);
    write_groups(
        scene_data, value, n, argument,
        [=](InstanceState& world, std::span<const float> group) {
            auto& kinematics = world.get_mut<DofKinematics>();
            // Positions go through set_pos, while velocities are copied straight into the array.
            // Keep the position branch on set_pos rather than copying into kinematics.pos
            // directly.
            if (positions) {
                kinematics.set_pos(at, group);
            } else {
                std::copy(group.begin(), group.end(), kinematics.vel.begin() + static_cast<std::ptrdiff_t>(at));
            }
        },
        [=](std::span<const float> group, size_t) {
            if (ball_positions) check_ball(group);
        });
}

// An override table of the joints: armature or friction loss.
struct Override {
    // The getter and setter strings become the Python method names and also open their docstrings
    // as the signature, so both uses stay in step.
    const char* getter;
    const char* setter;
    // Python keyword of the setter's value, also used to name it in conversion errors.
    const char* argument;
    // Takes the compiled joint index, unlike write, which acts on a JointView obtained with the
    // public index.
    float (*read)(const SceneModel&, const InstanceState&, uint64_t low_joint);
    // Member function pointer, so one generic setter can serve both tables by calling it on the
    // joint's view.
    void (JointView::*write)(InstanceState&, float) const;
    // Wording for the docstrings; it can differ from the argument, as with "friction loss" and
    // "frictionloss".
    const char* what;
};

// A further override needs just another row here, since register_joint defines a getter and setter
// for each entry. The read functions capture nothing, which lets them convert to plain function
// pointers.
constexpr Override kOverrides[] = {
    {"get_armature_override", "set_armature_override", "armature",
     [](const SceneModel& m, const InstanceState& w, uint64_t j) {
         return velorin_core::model::overridable<JointArmatures>(m.model, w).values[j];
     },
     &JointView::set_armature_override, "armature"},
    {"get_frictionloss_override", "set_frictionloss_override", "frictionloss",
     [](const SceneModel& m, const InstanceState& w, uint64_t j) {
         return velorin_core::model::overridable<JointFrictionLosses>(m.model, w).values[j];
     },
     &JointView::set_frictionloss_override, "friction loss"},
};

// Defines one getter and one setter on the class from a table entry. The docstring is built at run
// time, and the same string is reused for the setter; that works because pybind11 keeps its own
// copy of the text.
void def_override(py::class_<PyJoint>& cls, const Override& entry) {
    // The lambdas outlive this call, so they keep a pointer to the entry. The entry must therefore
    // have static storage, as those in kOverrides do.
    const Override* chosen = &entry;
    std::string doc =
        fmt::format("{}($self, data)\n--\n\nThe joint's {} each selected world uses.", entry.getter, entry.what);
    cls.def(
        entry.getter,
        [chosen](const PyJoint& self, py::handle data) {
            const SceneModel& model = self.model();
            const uint64_t low = record(self).low_joint;
            // The empty item shape means a single number per world, hence row[0]. Capturing by
            // reference is fine here because the callback is used during this call.
            return read_rows(model, data, {}, [&](const InstanceState& world, std::span<float> row) {
                row[0] = chosen->read(model, world, low);
            });
        },
        doc.c_str(), py::arg("data"));
    doc = fmt::format(
        "{}($self, data, {})\n--\n\nGive the selected worlds their own {} of the joint: one value for all or one per "
        "world. A value that is negative or not finite leaves that world unchanged, silently.",
        entry.setter, entry.argument, entry.what);
    cls.def(
        entry.setter,
        [chosen](const PyJoint& self, py::handle data, py::handle value) {
            data::SceneData& scene_data = view_data(self.model(), data);
            // A value that does not read as numbers is a TypeError naming the argument, whatever NumPy raised.
            const py::array converted = internal::arrays::argument_float_array(value, chosen->argument);
            // One value for every selected world, or on a batched SceneData one per selected world.
            data::InputRows rows = data::zipped_rows(scene_data, converted, {}, chosen->argument);
            // Taken after the value has been converted and matched to the worlds, so a bad
            // argument raises before the model is borrowed.
            internal::borrow::SharedBorrow reading(self.model().flag);
            // Looked up by the public index, not low_joint; the view is made once and reused for
            // the selected worlds.
            const JointView joint = viewer_of(self.model()).joint(self.index);
            data::write_rows(scene_data, rows, [&](InstanceState& world, std::span<const float> row) {
                (joint.*(chosen->write))(world, row[0]);
            });
        },
        doc.c_str(), py::arg("data"), py::arg(entry.argument));
}

}  // namespace

// Builds the Python object for one joint. Borrowing the handle adds a reference, so the joint
// keeps its model alive. The index is not checked here and must be valid, because the accessors
// use it directly on the joint list.
py::object make_joint(py::handle model, uint64_t index) {
    return py::cast(PyJoint{{py::reinterpret_borrow<py::object>(model), index, py::none()}});
}

// The members draw on three sources. Name, link, range, axis and armature come from the scene's
// description; the indices and frictionloss come from the compiled model; the methods taking data
// read or write the state of its selected worlds.
void register_joint(py::module_& module) {
    py::class_<PyJoint> cls(module, "Joint", "A revolute, slide or ball joint between a link and its parent.",
                            element_view_gc());
    convert::forbid_construction(cls, "Joint");
    cls.def_property_readonly(
        "name", [](const PyJoint& self) { return record(self).joint.name; }, "str | None: The joint's name.");
    cls.def_property_readonly(
        "link_index", [](const PyJoint& self) { return record(self).link; },
        "int: The index of the joint's link in SceneModel.links.");
    // Fetched from the model's own list of links, using the same number that link_index reports.
    cls.def_property_readonly(
        "link", [](const PyJoint& self) { return self.model().elements.links.at(record(self).link); },
        "Link: The link the joint moves.");
    cls.def_property_readonly(
        "num_dof_vel", [](const PyJoint& self) { return width(self, false); }, "int: 3 for a ball joint, else 1.");
    cls.def_property_readonly(
        "num_dof_pos", [](const PyJoint& self) { return width(self, true); },
        "int: 4 for a ball joint (a quaternion x, y, z, w), else 1.");
    cls.def_property_readonly(
        "dof_vel_index", [](const PyJoint& self) { return address(self, false); },
        "int: The index of the joint's first generalized velocity.");
    cls.def_property_readonly(
        "dof_pos_index", [](const PyJoint& self) { return address(self, true); },
        "int: The index of the joint's first generalized position.");
    cls.def(
        "get_dof_pos", [](const PyJoint& self, py::handle data) { return read_values(self, data, true); },
        "get_dof_pos($self, data)\n--\n\nThe joint's generalized positions in every selected world.", py::arg("data"));
    cls.def(
        "get_dof_vel", [](const PyJoint& self, py::handle data) { return read_values(self, data, false); },
        "get_dof_vel($self, data)\n--\n\nThe joint's generalized velocities in every selected world.", py::arg("data"));
    cls.def(
        "set_dof_pos",
        [](const PyJoint& self, py::handle data, py::handle position) {
            write_values(self, data, position, true, "position");
        },
        "set_dof_pos($self, data, position)\n--\n\n"
        "Write the joint's generalized positions: num_dof_pos values per selected world, stored unchanged.\n\n"
        "Raises:\n"
        "    ValueError: If a ball joint's quaternion is not of unit length (squared length within 1e-6 of 1),\n"
        "        a value is not finite, or the value count is not one group per world; no world changes.",
        py::arg("data"), py::arg("position"));
    cls.def(
        "set_dof_vel",
        [](const PyJoint& self, py::handle data, py::handle velocity) {
            write_values(self, data, velocity, false, "velocity");
        },
        "set_dof_vel($self, data, velocity)\n--\n\n"
        "Write the joint's generalized velocities: num_dof_vel values per selected world.",
        py::arg("data"), py::arg("velocity"));
    cls.def_property_readonly(
        "range",
        [](const PyJoint& self) {
            const auto& limit = record(self).joint.pos_limit;
            // Shaped (1, 2) even though the joint has one limit, so the bounds are read as
            // range[0, 0] and range[0, 1].
            py::array_t<float> out({py::ssize_t{1}, py::ssize_t{2}});
            out.mutable_at(0, 0) = limit.lower;
            out.mutable_at(0, 1) = limit.upper;
            return out;
        },
        "NDArray[float]: The position limit [[lower, upper]]; [[-inf, inf]] for an unlimited joint.");
    cls.def_property_readonly(
        "axis",
        [](const PyJoint& self) {
            const auto& axis = record(self).joint.axis;
            // A new array filled by copying, so changing it from Python leaves the scene's axis as
            // it was.
            py::array_t<float> out(3);
            std::copy_n(axis.data, 3, out.mutable_data());
            return out;
        },
        "NDArray[float]: The joint's axis in the frame of its link, as the scene gives it.");
    // Read from the description without looking at any world, so a value set with
    // set_armature_override shows up in get_armature_override and not here.
    cls.def_property_readonly(
        "armature", [](const PyJoint& self) { return record(self).joint.armature; },
        "float: The joint's armature as the scene describes it.");
    cls.def_property_readonly(
        "frictionloss",
        [](const PyJoint& self) {
            // Comes from the model's compiled table, indexed by the compiled joint. No world is
            // consulted, so overrides given to worlds do not appear in this property.
            return self.model().model.get<JointFrictionLosses>().values[record(self).low_joint];
        },
        "float: The joint's compiled friction loss.");
    for (const Override& entry : kOverrides) def_override(cls, entry);
    cls.def_property_readonly(
        "model", [](const PyJoint& self) { return self.model_object; }, "SceneModel: The model.");
    cls.def_readonly("index", &PyJoint::index, "int: The index in SceneModel.joints.");
}

}  // namespace velorin_py::model
