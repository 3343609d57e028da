// Actuators: one class per kind over the model's actuator table, the control
// of each world, and the per-world parameter overrides of the general,
// position and velocity kinds (a world's own copy of the parameter set, made
// on its first accepted value; a value outside the domain skips that world
// silently). Also the actuator override exception classes.

#include <fmt/format.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cmath>
#include <optional>
#include <utility>

#include "velorin_actuator/low/data.hpp"
#include "velorin_actuator/low/model.hpp"
#include "velorin_core/model/overridable.hpp"
#include "velorin_py/internal/convert.hpp"
#include "velorin_py/model/element_views.hpp"

namespace py = pybind11;

namespace velorin_py::model {

namespace {

using velorin_actuator::low::model::ApparentActuator;
using velorin_actuator::low::model::ApparentActuatorSet;
using velorin_actuator::low::model::LowActuatorMutableParamsSet;
using velorin_actuator::low::model::LowActuatorParams;

// The rows of a control, refused before any world changes.
data::InputRows control_rows(const data::SceneData& data, py::handle value) {
    // Converting to a float array here, under the name "ctrl", lets errors name the argument the
    // caller passed.
    const py::array converted = internal::arrays::float_array(value, "ctrl");
    // The empty shape stands for a single number per world, which is why the writer of set_ctrl
    // reads row[0] and nothing else.
    return shaped_rows(data, converted, {}, "ctrl", false);
}
using velorin_core::data::InstanceState;

// This text goes into the Actuator class documentation, and the overrides below set its terms.
// With gain and stiffness 100, damping 5, no bias or dynamics, a control of 0.5, position 0.2 and
// velocity 0.1, the force is 50 - 20 - 0.5 = 29.5.
constexpr const char* kForceLaw =
    "force = gain * activation + bias - stiffness * position - damping * velocity, where the activation follows "
    "the control (through the activation dynamics, if any) and position and velocity are those of the "
    "actuator's target.";

// Looks the actuator up by index on each call and returns a reference into the model, so the
// reference must not outlive the model object.
const ApparentActuator& record(const PyActuator& self) {
    return self.model().model.get<ApparentActuatorSet>().actuators[self.index];
}

// Turns the range into types that pybind11/stl.h converts by itself: a missing range becomes None,
// a present one a tuple.
std::optional<std::pair<float, float>> range_of(const std::optional<korvane_scene_descriptor::physics::Range>& range) {
    if (!range) return std::nullopt;
    return std::pair{range->lower, range->upper};
}

// Indexed by the active alternative of the target variant, so the order must match the order of
// its alternatives.
constexpr const char* kTargetTypes[] = {"floating_base", "joint", "tendon", "link"};
// Indexed by the active alternative of actuator_type. The switch in make_actuator depends on the
// same order, so the two have to change together.
constexpr const char* kKinds[] = {"general", "motor", "position", "velocity", "adhesion"};

// A parameter of the low-level entries and whether a value must not be negative.
struct Parameter {
    // A pointer to member, which lets one getter and one setter template serve each of the float
    // parameters.
    float LowActuatorParams::*field;
    bool non_negative;
};

constexpr Parameter kGain{&LowActuatorParams::gain, false};
// The same field as kGain with a stricter domain. The general kind may have a negative gain, but
// kp and kv are also written to stiffness or damping, which must not be negative.
constexpr Parameter kGainNonNegative{&LowActuatorParams::gain, true};
constexpr Parameter kStiffness{&LowActuatorParams::stiffness, true};
constexpr Parameter kDamping{&LowActuatorParams::damping, true};
constexpr Parameter kBias{&LowActuatorParams::bias, false};

// Infinities and NaN fail for each parameter. A value of -1 fails for stiffness but passes for
// bias, and 0 passes for both.
bool accepted(const Parameter& parameter, float value) {
    return std::isfinite(value) && !(parameter.non_negative && value < 0.0f);
}

// The world's own parameter set, copied from the model on first use.
LowActuatorMutableParamsSet& own_params(const SceneModel& model, InstanceState& world) {
    // A world that already has its own set keeps it, so earlier overrides of other parameters and
    // other actuators survive.
    if (auto* own = world.try_get_mut<LowActuatorMutableParamsSet>()) return *own;
    // The copy covers the parameters of the whole model, not just of the actuator being changed,
    // and later overrides in this world go into the same set.
    return world.insert(LowActuatorMutableParamsSet(model.model.modules().query_ref<LowActuatorMutableParamsSet>()));
}

py::array_t<float> read_parameter(const PyActuator& self, py::handle data, float LowActuatorParams::*field) {
    const SceneModel& model = self.model();
    // The first low-level entry stands for the whole actuator. That holds for overrides because
    // the setters write the same value to each entry of the actuator.
    const uint64_t first = record(self).low_start;
    return read_rows(model, data, {}, [&](const InstanceState& world, std::span<float> row) {
        // Picks the world's own set where there is one and the model's set otherwise, so reading
        // does not create a copy.
        row[0] = velorin_core::model::overridable<LowActuatorMutableParamsSet>(model.model, world).params[first].*field;
    });
}

template <class View>
void def_getter(py::class_<View, PyActuator>& cls, const char* name, float LowActuatorParams::*field, const char* doc) {
    // The name, the arguments and the "--" line form the text signature that Python's inspect
    // module reads. The string is local, which works because pybind11 copies the documentation
    // while the method is defined.
    std::string text = fmt::format("{}($self, data)\n--\n\n{}", name, doc);
    cls.def(
        name, [field](const View& self, py::handle data) { return read_parameter(self, data, field); }, text.c_str(),
        py::arg("data"));
}

// Builds one override setter. check decides which values are accepted, while written lists the
// fields that receive the value, so one argument can drive several parameters at once.
template <class View>
void def_setter(py::class_<View, PyActuator>& cls, const char* name, const char* argument, Parameter check,
                std::initializer_list<Parameter> written, const char* doc) {
    std::string text = fmt::format(
        "{}($self, data, {})\n--\n\n{} One value for all selected worlds or one per world; a value outside the "
        "domain leaves that world unchanged, silently.",
        name, argument, doc);
    // The method lives far longer than this call, and the array behind an initializer_list ends
    // with the caller's expression, so the fields are copied into a vector that the lambda then
    // owns.
    const std::vector<Parameter> fields(written);
    const std::string arg(argument);
    cls.def(
        name,
        [check, fields, arg](const View& self, py::handle data, py::handle value) {
            const SceneModel& model = self.model();
            data::SceneData& scene_data = view_data(model, data);
            // Shapes the input before the write starts, so a value of the wrong shape is refused
            // while the worlds are still unchanged.
            data::InputRows rows = shaped_rows(scene_data, value, {}, arg, true);
            // Stays in force through the whole write, because both record and own_params read from
            // the model inside it.
            internal::borrow::SharedBorrow reading(model.flag);
            const auto& actuator = record(self);
            data::write_rows(scene_data, rows, [&](InstanceState& world, std::span<const float> row) {
                const float v = row[0];
                // Must come before own_params, which would otherwise give the world a copy for a
                // refused value. Setting kp to [100, -1] on two worlds changes the first and
                // leaves the second as it was.
                if (!accepted(check, v)) return;
                auto& params = own_params(model, world).params;
                // One actuator can own several consecutive low-level entries, and they must stay
                // equal. With low_start 4 and low_count 3, entries 4, 5 and 6 are written.
                for (uint64_t e = actuator.low_start; e < actuator.low_start + actuator.low_count; ++e)
                    for (const Parameter& field : fields) params[e].*(field.field) = v;
            });
        },
        text.c_str(), py::arg("data"), py::arg(argument));
}

// Names PyActuator as the C++ base, so pybind11 requires the Actuator class to be registered
// before this is called.
template <class View>
py::class_<View, PyActuator> subclass(py::module_& module, const char* name, const std::string& doc) {
    py::class_<View, PyActuator> cls(module, name, doc.c_str());
    convert::forbid_construction(cls, name);
    return cls;
}

// Created once per process and kept: exceptions outlive any one module object.
void register_override_errors(py::module_& module) {
    // Derives from ValueError, so Python code that catches ValueError also catches the override
    // errors.
    static PyObject* base =
        PyErr_NewExceptionWithDoc("velorin.ActuatorOverrideError", "Base class for actuator parameter override errors",
                                  PyExc_ValueError, nullptr);
    // A null result leaves a Python error pending, and error_already_set picks it up and passes it
    // on.
    if (base == nullptr) throw py::error_already_set();
    // Passing base as the parent lets one except clause for ActuatorOverrideError catch this class
    // and the next one.
    static PyObject* invalid =
        PyErr_NewExceptionWithDoc("velorin.ActuatorOverrideInvalidValueError",
                                  "Raised when an actuator override value is outside the valid domain", base, nullptr);
    if (invalid == nullptr) throw py::error_already_set();
    static PyObject* unsupported = PyErr_NewExceptionWithDoc(
        "velorin.ActuatorOverrideUnsupportedTypeError",
        "Raised when an actuator type does not support the requested override", base, nullptr);
    if (unsupported == nullptr) throw py::error_already_set();
    // Borrowing adds a reference for the module and leaves the static pointer its own, so the
    // class is still alive after the module object is gone.
    module.add_object("ActuatorOverrideError", py::reinterpret_borrow<py::object>(base));
    module.add_object("ActuatorOverrideInvalidValueError", py::reinterpret_borrow<py::object>(invalid));
    module.add_object("ActuatorOverrideUnsupportedTypeError", py::reinterpret_borrow<py::object>(unsupported));
}

}  // namespace

py::object make_actuator(py::handle model, uint64_t index) {
    // The view takes its own reference to the Python model object, which keeps the model alive as
    // long as the view exists.
    PyActuator view{{py::reinterpret_borrow<py::object>(model), index, py::none()}};
    // Wraps the common view in the class for its kind, so Python gets a PositionActuator and not a
    // plain Actuator. The case numbers are positions in the actuator_type variant.
    switch (record(view).actuator.actuator_type.index()) {
        case 0:
            return py::cast(PyGeneralActuator{view});
        case 1:
            return py::cast(PyMotorActuator{view});
        case 2:
            return py::cast(PyPositionActuator{view});
        case 3:
            return py::cast(PyVelocityActuator{view});
        // Adhesion is index 4. A kind added after it would also end up here until it gets its own
        // case.
        default:
            return py::cast(PyAdhesionActuator{view});
    }
}

// Registers the base class first, because the subclasses refer to it, then the kinds with their
// overrides.
void register_actuators(py::module_& module) {
    py::class_<PyActuator> cls(module, "Actuator",
                               fmt::format("An actuator of the model. Every kind follows {}", kForceLaw).c_str(),
                               element_view_gc());
    convert::forbid_construction(cls, "Actuator");
    cls.def_property_readonly(
        "name", [](const PyActuator& self) { return record(self).actuator.name; }, "str | None: The actuator's name.");
    cls.def_readonly("index", &PyActuator::index,
                     "int: The actuator's index in SceneModel.actuators and the controls.");
    cls.def_property_readonly(
        "ctrl_range", [](const PyActuator& self) { return range_of(record(self).actuator.ctrlrange); },
        "tuple[float, float] | None: The control range (lower, upper), or None.");
    cls.def_property_readonly(
        "force_range", [](const PyActuator& self) { return range_of(record(self).actuator.forcerange); },
        "tuple[float, float] | None: The force range (lower, upper), or None.");
    cls.def(
        "set_ctrl",
        [](const PyActuator& self, py::handle data, py::handle ctrl) {
            const SceneModel& model = self.model();
            data::SceneData& scene_data = view_data(model, data);
            data::InputRows rows = control_rows(scene_data, ctrl);
            // Runs over the rows before the first write, so the check applies to the call as a
            // whole; the override setters judge their values world by world instead.
            data::check_finite(scene_data, rows, "ctrl");
            internal::borrow::SharedBorrow reading(model.flag);
            const uint64_t index = self.index;
            data::write_rows(scene_data, rows, [index](InstanceState& world, std::span<const float> row) {
                // Controls are stored one per actuator and addressed by index, while the
                // parameters are stored per low-level entry and addressed by low_start. The two
                // numbers differ once an earlier actuator has more than one entry.
                world.get_mut<velorin_actuator::low::data::ActuatorData>().ctrls[index] = row[0];
            });
        },
        "set_ctrl($self, data, ctrl)\n--\n\n"
        "Set the actuator's control: one value for all selected worlds or one per world, stored unchanged (not "
        "clamped to ctrl_range).",
        py::arg("data"), py::arg("ctrl"));
    cls.def(
        "get_ctrl",
        [](const PyActuator& self, py::handle data) {
            const uint64_t index = self.index;
            // Reads the slot that set_ctrl writes, so a control outside ctrl_range comes back as
            // it was given.
            return read_rows(self.model(), data, {}, [index](const InstanceState& world, std::span<float> row) {
                row[0] = world.get<velorin_actuator::low::data::ActuatorData>().ctrls[index];
            });
        },
        "get_ctrl($self, data)\n--\n\nThe actuator's control in every selected world.", py::arg("data"));
    cls.def_property_readonly(
        "target_type", [](const PyActuator& self) { return kTargetTypes[record(self).actuator.target.index()]; },
        "str: \"floating_base\", \"joint\", \"tendon\" or \"link\".");
    cls.def_property_readonly(
        "target_name",
        [](const PyActuator& self) {
            return korvane_scene_descriptor::actuator::target_name(record(self).actuator.target);
        },
        "str: The name of the element the actuator drives.");
    cls.def_property_readonly(
        "typ", [](const PyActuator& self) { return kKinds[record(self).actuator.actuator_type.index()]; },
        "str: \"general\", \"motor\", \"position\", \"velocity\" or \"adhesion\".");

    auto position = subclass<PyPositionActuator>(
        module, "PositionActuator",
        "A position servo. From MJCF: kp gives kp, written as both gain and stiffness; kv gives kd, written as "
        "damping (0 when absent).");
    position.def_property_readonly(
        "kp",
        [](const PyPositionActuator& self) {
            // std::get throws if the actuator is of another kind; this holds because make_actuator
            // creates this class for the position alternative alone.
            return std::get<korvane_scene_descriptor::actuator::PositionParam>(record(self).actuator.actuator_type).kp;
        },
        "float: The compiled kp (overrides are read with get_kp_override).");
    position.def_property_readonly(
        "kd",
        [](const PyPositionActuator& self) {
            // Taken from the model's own set and its first low-level entry, so overrides in a
            // world do not show here.
            return self.model().model.get<LowActuatorMutableParamsSet>().params[record(self).low_start].damping;
        },
        "float: The compiled damping (overrides are read with get_kd_override).");
    def_getter(position, "get_kp_override", &LowActuatorParams::gain, "The kp (gain) each selected world uses.");
    // Gain and stiffness must move together to keep the force at kp * (control - position). If
    // just the gain went from 100 to 200, a control of 0.5 would balance at position 1.0 instead
    // of 0.5, leaving out bias and damping.
    def_setter(position, "set_kp_override", "kp", kGainNonNegative, {kGain, kStiffness},
               "Give the selected worlds their own kp, written as both gain and stiffness (finite, not negative).");
    def_getter(position, "get_kd_override", &LowActuatorParams::damping,
               "The damping each selected world uses (set with set_damping_override).");
    def_setter(position, "set_damping_override", "damping", kDamping, {kDamping},
               "Give the selected worlds their own damping (finite, not negative).");

    auto velocity = subclass<PyVelocityActuator>(
        module, "VelocityActuator", "A velocity servo. From MJCF: kv gives kv, written as both gain and damping.");
    def_getter(velocity, "get_kv_override", &LowActuatorParams::gain, "The kv (gain) each selected world uses.");
    // Equal gain and damping give a force of kv * (control - velocity): with kv 10, control 2 and
    // velocity 1.5 it is 5, and it vanishes once the velocity reaches the control.
    def_setter(velocity, "set_kv_override", "kv", kGainNonNegative, {kGain, kDamping},
               "Give the selected worlds their own kv, written as both gain and damping (finite, not negative).");

    auto general = subclass<PyGeneralActuator>(
        module, "GeneralActuator",
        "A general actuator. From MJCF (fixed gain, affine bias): gainprm[0] gives gain, biasprm[0] bias, "
        "-biasprm[1] stiffness and -biasprm[2] damping (negated: the force law subtracts them).");
    // One row for each override pair of the general kind. The argument name also serves as the
    // noun in the getter's description.
    const struct {
        const char* getter;
        const char* setter;
        const char* argument;
        Parameter parameter;
        const char* what;
    } general_parameters[] = {
        {"get_gain_override", "set_gain_override", "gain", kGain, "gain (finite)"},
        {"get_stiffness_override", "set_stiffness_override", "stiffness", kStiffness,
         "stiffness (finite, not negative)"},
        {"get_damping_override", "set_damping_override", "damping", kDamping, "damping (finite, not negative)"},
        {"get_bias_override", "set_bias_override", "bias", kBias, "bias (finite)"},
    };
    for (const auto& entry : general_parameters) {
        const std::string read = fmt::format("The {} each selected world uses.", entry.argument);
        const std::string write = fmt::format("Give the selected worlds their own {}.", entry.what);
        def_getter(general, entry.getter, entry.parameter.field, read.c_str());
        // Each parameter is checked and written alone, so unlike with kp, changing the gain here
        // leaves the stiffness as it is.
        def_setter(general, entry.setter, entry.argument, entry.parameter, {entry.parameter}, write.c_str());
    }
    // The returned class object can be dropped, since the module keeps the class; registering it
    // is what lets make_actuator cast to it.
    subclass<PyMotorActuator>(module, "MotorActuator",
                              "Direct torque or force control with a fixed gain of 1.0: the control is applied as "
                              "the force. It has no parameter overrides.");
    subclass<PyAdhesionActuator>(module, "AdhesionActuator",
                                 "Adhesion force on contact surfaces, scaled by the control. It has no parameter "
                                 "overrides.");
    register_override_errors(module);
}

}  // namespace velorin_py::model
