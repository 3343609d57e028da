#pragma once
// A URDF robot as read from its XML, and its compile into a World: links with
// their parent joints become one link tree per root; geometries, materials,
// inertials and actuators follow.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common_compiler/error.hpp"
#include "korvane_scene_descriptor/world.hpp"
#include "velor_utils/result.hpp"

namespace urdf2kvr {

using LoadError = common_compiler::error::LoadError;
template <class T>
using LoadResult = velor_utils::Result<T, LoadError>;

inline constexpr const char kLogTarget[] = "urdf2kvr";

namespace urdf {

struct Pose {
    std::array<double, 3> xyz{};
    std::array<double, 3> rpy{};
};

struct Material {
    std::string name;
    std::optional<std::array<double, 4>> color;
    std::optional<std::string> texture;
};

enum class GeometryKind { Box, Cylinder, Capsule, Sphere, Mesh };

struct Geometry {
    GeometryKind kind = GeometryKind::Sphere;
    std::array<double, 3> size{};  // box: sides; cylinder, capsule: radius, length; sphere: radius
    std::string filename;
    std::optional<std::array<double, 3>> scale;
};

struct Shape {
    std::optional<std::string> name;
    Pose origin;
    Geometry geometry;
    std::optional<Material> material;  // visuals only
};

struct Inertial {
    Pose origin;
    double mass = 0.0;
    double ixx = 0, ixy = 0, ixz = 0, iyy = 0, iyz = 0, izz = 0;
};

struct Link {
    std::string name;
    std::optional<Inertial> inertial;
    std::vector<Shape> visuals;
    std::vector<Shape> collisions;
};

enum class JointKind { Revolute, Continuous, Prismatic, Fixed, Floating, Planar, Spherical };

struct Limit {
    double lower = 0, upper = 0, effort = 0, velocity = 0;
};

struct Joint {
    std::string name;
    JointKind kind = JointKind::Fixed;
    Pose origin;
    std::string parent;
    std::string child;
    std::array<double, 3> axis{1.0, 0.0, 0.0};
    std::optional<Limit> limit;
    std::optional<std::array<double, 2>> dynamics;  // damping, friction
    bool calibration = false;
    bool mimic = false;
    bool safety_controller = false;
};

struct TransmissionJoint {
    std::string name;
    std::vector<std::string> interfaces;
};

struct TransmissionActuator {
    std::string name;
    std::optional<double> reduction;
    std::vector<std::string> interfaces;
};

struct Transmission {
    std::string name;
    std::string type;
    std::vector<TransmissionJoint> joints;
    std::vector<TransmissionActuator> actuators;
};

struct Robot {
    std::string name;
    std::vector<Material> materials;
    std::vector<Link> links;
    std::vector<Joint> joints;
    std::vector<Transmission> transmissions;
};

// The XML of a robot; a malformed document or value is a Parse error.
LoadResult<Robot> parse(std::string_view text);

}  // namespace urdf

struct Import {
    korvane_scene_descriptor::World world;
    std::vector<std::string> warnings;  // for the loader to log
};

inline constexpr const char kBaseLinkNotFound[] = "Base link not found";
inline constexpr const char kMultipleParents[] = "{} has multiple parent joint";
inline constexpr const char kMultipleWorldLinks[] = "Multiple world links found";
inline constexpr const char kDuplicateJoint[] = "Duplicate joint name found in compiled hierarchy: `{}`";
inline constexpr const char kMissingParent[] = "joint `{}` names parent link `{}`, which is not a link of the robot";
inline constexpr const char kColorRange[] = "Color must be in the range 0.0..=1.0:{}";
inline constexpr const char kInvertedRange[] = "Range lower bound must be less than or equal to upper bound";
inline constexpr const char kUnsupportedJoint[] = "{}, joint is not supported yet, will be ignored";

// The robot into a validated World, with the warnings the loader logs.
LoadResult<Import> compile_robot(urdf::Robot&& robot);

}  // namespace urdf2kvr
