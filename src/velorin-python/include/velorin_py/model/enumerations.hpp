#pragma once
// Small integer-valued enumeration classes: IntegrationType (velorin.low),
// Shape (velorin) and ColliderShape (velorin.low). Each member is a class
// attribute holding one byte; members compare equal to their class's members
// and to integers, and answer NotImplemented to ordering.

#include <pybind11/pybind11.h>

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace velorin_py::model {

struct EnumMember {
    std::string_view name;        // the attribute and repr name
    std::string_view lower_name;  // the entry of type_names()
};

struct EnumTable {
    std::string_view class_name;
    std::span<const EnumMember> members;  // in value order
    bool listings;                        // offers the static types() and type_names()
    const char* doc;
    bool hashable = true;  // false: compares without a hash, so members are no dict keys
};

inline constexpr std::array kIntegrationTypeMembers = {EnumMember{"Explicit", "explicit"},
                                                       EnumMember{"ImplicitVelocity", "implicitvelocity"},
                                                       EnumMember{"Implicit", "implicit"}};

inline constexpr std::array kShapeMembers = {
    EnumMember{"Sphere", "sphere"}, EnumMember{"Cylinder", "cylinder"},   EnumMember{"Capsule", "capsule"},
    EnumMember{"Cuboid", "cuboid"}, EnumMember{"Ellipsoid", "ellipsoid"}, EnumMember{"InfinitePlane", "infiniteplane"},
    EnumMember{"HField", "hfield"}, EnumMember{"Mesh", "mesh"},           EnumMember{"Sdf", "sdf"},
    EnumMember{"Plane", "plane"}};

inline constexpr std::array kColliderShapeMembers = {EnumMember{"Sphere", "sphere"},
                                                     EnumMember{"Cylinder", "cylinder"},
                                                     EnumMember{"Capsule", "capsule"},
                                                     EnumMember{"Cuboid", "cuboid"},
                                                     EnumMember{"Ellipsoid", "ellipsoid"},
                                                     EnumMember{"InfinitePlane", "infiniteplane"},
                                                     EnumMember{"HField", "hfield"},
                                                     EnumMember{"ConvexHull", "convexhull"},
                                                     EnumMember{"Sdf", "sdf"}};

inline constexpr EnumTable kIntegrationType{"IntegrationType", kIntegrationTypeMembers, false,
                                            "How the velocities of a step are integrated."};
inline constexpr EnumTable kShape{"Shape", kShapeMembers, true, "The source shape of a scene geometry."};
inline constexpr EnumTable kColliderShape{"ColliderShape", kColliderShapeMembers, true,
                                          "The runtime shape of a compiled collider."};

inline constexpr std::array kForceTypeMembers = {EnumMember{"Hard", "hard"}, EnumMember{"ForceSpring", "forcespring"},
                                                 EnumMember{"AccelerationSpring", "accelerationspring"},
                                                 EnumMember{"ImpedanceSpring", "impedancespring"}};
inline constexpr std::array kSpringParamsTypeMembers = {EnumMember{"StiffnessDamping", "stiffnessdamping"},
                                                        EnumMember{"FrequencyDampingRatio", "frequencydampingratio"}};
inline constexpr EnumTable kForceType{"ForceType", kForceTypeMembers, false,
                                      "Enum representing different types of force models.", false};
inline constexpr EnumTable kSpringParamsType{"SpringParamsType", kSpringParamsTypeMembers, false,
                                             "Enum representing different types of spring parameters.", false};

// One C++ type per enumeration, so that each gets its own Python class.
template <const EnumTable& Table>
struct EnumValue {
    uint8_t value = 0;
};

using IntegrationType = EnumValue<kIntegrationType>;
using Shape = EnumValue<kShape>;
using ColliderShape = EnumValue<kColliderShape>;
using ForceType = EnumValue<kForceType>;

void register_integration_type(pybind11::module_& low);
void register_shape(pybind11::module_& module);
void register_collider_shape(pybind11::module_& low);
void register_force_type(pybind11::module_& low);
void register_spring_params_type(pybind11::module_& low);

}  // namespace velorin_py::model
