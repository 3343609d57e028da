#pragma once
// The element views of the articulated model: bodies (and their mocap
// view), floating bases, links, joints, actuators (one class per kind),
// key frames and sites. Each is a class without constructor holding its
// SceneModel and index; the SceneModel makes them once (element_lists).

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "velorin_py/model/element_view.hpp"

namespace velorin_py::model {

inline constexpr std::string_view kInvalidDofPos = "invalid dof pos format for body {}";
inline constexpr std::string_view kBallQuaternion = "assertion failed: (q.magnitude_squared() - 1.0).abs() < 1e-6";

struct PyBody : ElementView {};   // held: its FloatingBase view, or None
struct PyMocap : ElementView {};  // held: its Body view
struct PyFloatingBase : ElementView {};
struct PyLink : ElementView {};
struct PyJoint : ElementView {};
struct PyKeyframe : ElementView {};
struct PySite : ElementView {};
struct PyActuator : ElementView {};
struct PyGeneralActuator : PyActuator {};
struct PyMotorActuator : PyActuator {};
struct PyPositionActuator : PyActuator {};
struct PyVelocityActuator : PyActuator {};
struct PyAdhesionActuator : PyActuator {};

// The primitive shape of a site-based sensor ("sphere", "box", ...).
struct SiteShape {
    std::string shape_type;
};

// New view objects of `model` (a SceneModel object).
pybind11::object make_body(pybind11::handle model, uint64_t index, pybind11::object floating_base);
pybind11::object make_floating_base(pybind11::handle model, uint64_t index);
pybind11::object make_link(pybind11::handle model, uint64_t index);
pybind11::object make_joint(pybind11::handle model, uint64_t index);
// Of the class the actuator's kind selects.
pybind11::object make_actuator(pybind11::handle model, uint64_t index);
pybind11::object make_keyframe(pybind11::handle model, uint64_t index);
pybind11::object make_site(pybind11::handle model, uint64_t index);

// What a link getter reads: from its world transform, or its velocity.
enum class LinkItem { Pose, Position, Rotation, RotationMatrix, LinearVelocity, AngularVelocity };
// The item of link `link` in every selected world of `data` (Link's getters, Body's of its base link).
pybind11::array_t<float> read_link(const SceneModel& model, uint64_t link, pybind11::handle data, LinkItem item);

// Registration, in the module's order.
void register_body(pybind11::module_& module);
void register_link(pybind11::module_& module);
void register_floating_base(pybind11::module_& module);
void register_joint(pybind11::module_& module);
void register_keyframe(pybind11::module_& module);
// The actuator classes, then ActuatorOverrideError and its two subclasses.
void register_actuators(pybind11::module_& module);
void register_site(pybind11::module_& module);  // Site, SiteShape
void register_mocap(pybind11::module_& module);
// Link members that change a world: mass-property overrides, external forces.
void register_link_overrides(pybind11::class_<PyLink>& cls);

}  // namespace velorin_py::model
