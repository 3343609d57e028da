/*
 * Fills the velorin.low module by walking a fixed list of names and passing them one at a time to
 * add_member. That function offers a name to the record registrations first and then compares it
 * with the names that have a registration of their own. The ray casts and the constraint debug
 * data are added last, outside the list.
 */
#include "velorin_py/low/module.hpp"

#include <fmt/format.h>

#include <string_view>

#include "velor_utils/fatal.hpp"
#include "velorin_py/low/collider_records.hpp"
#include "velorin_py/low/constraint_records.hpp"
#include "velorin_py/low/low_data.hpp"
#include "velorin_py/low/low_scene_model.hpp"
#include "velorin_py/low/raycast.hpp"
#include "velorin_py/low/records.hpp"
#include "velorin_py/low/sensor_records.hpp"
#include "velorin_py/model/enumerations.hpp"

namespace py = pybind11;

namespace velorin_py::low {

namespace {

// The members before the ray casts, in order, each added by its registration.
constexpr std::string_view kMembers[] = {
    "LowSceneModel",
    "LowData",
    "LowContact",
    "DofSpring",
    "DofLimit",
    "SphericalLimit",
    "SpringParamsType",
    "ForceType",
    "IntegrationType",
    "ForceDesc",
    "CollisionMask",
    "Collider",
    "ColliderShape",
    "ColliderBound",
    "FrictionLoss",
    "DofTendon",
    "DofTendonNode",
    "TendonLimitConstraint",
    "TendonSpring",
    "TendonDamper",
    "TendonFrictionlossConstraint",
    "ActuatorDesc",
    "ActuatorTarget",
    "EqualityConnect",
    "EqualityJoint",
    "EqualityWeld",
    "Entity",
    "LinkLower",
    "Mocap",
    "SiteLocation",
    "RefTo",
    "SensorFrame",
    "SiteSensorType",
    "SiteLowSensor",
    "SubtreeSensorType",
    "SubtreeLowSensor",
    "JointSensorType",
    "JointLowSensor",
    "ContactLowSensor",
    "ContactSensorReport",
    "TouchLowSensor",
    "ConvexHull",
    "HullPlane",
};

void add_member(py::module_& low, std::string_view name) {
    // These functions return whether they recognised the name, and || stops at the first that did,
    // so a later one never sees a name already taken.
    if (register_record(low, name) || register_constraint_record(low, name) || register_collider_record(low, name) ||
        register_sensor_record(low, name))
        return;
    // This class may be registered before the records its tables return, because they are
    // converted when a property is read, not here.
    if (name == "LowSceneModel") {
        register_low_scene_model(low);
    } else if (name == "ForceType") {
        model::register_force_type(low);
    } else if (name == "SpringParamsType") {
        model::register_spring_params_type(low);
    } else if (name == "LowContact") {
        register_low_contact(low);
    } else if (name == "LowData") {
        register_low_data(low);
    } else if (name == "IntegrationType") {
        model::register_integration_type(low);
    } else if (name == "ColliderShape") {
        model::register_collider_shape(low);
    } else {
        // Reached when kMembers holds a name without a registration, so an addition to the list
        // needs a matching branch or record.
        velor_utils::fatal(fmt::format("no registration of velorin.low member {}", name));
    }
}

}  // namespace

void register_low(py::module_& low) {
    for (std::string_view name : kMembers) add_member(low, name);
    raycast::register_raycast(low);
    register_constraint_debug_data(low);
}

}  // namespace velorin_py::low
