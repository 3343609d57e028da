#pragma once
// USD's double row-vector matrices into the scene description's float poses:
// world transforms, the pose of a body under its parent, the pose and linear
// part of a geometry under its body, and per-axis primitive scales.

#include <array>
#include <optional>
#include <string>

#include "korvane_scene_descriptor/math.hpp"
#include "korvane_usd_scene/stage.hpp"

namespace usd2kvr::util {

// The prim's path, then what was wrong with its matrix.
inline constexpr const char kWorldTransformFailed[] = "failed to read world transform for {}: {}";
inline constexpr const char kNonFiniteAfterConversion[] = "non-finite USD transform after scalar conversion for {}";
inline constexpr const char kInvalidLinear[] = "invalid USD linear transform for {}: {}";
inline constexpr const char kNonFiniteRelative[] = "non-finite relative USD transform for {}";

using korvane_usd_scene::Result;
using Quat = korvane_scene_descriptor::Quat;
using Vec3 = korvane_scene_descriptor::Vec3;
// Three values per local axis: the images of x, y and z (the columns of A).
using Linear = std::array<float, 9>;

struct WorldTransform {
    Vec3 translation{};
    Linear linear{1, 0, 0, 0, 1, 0, 0, 0, 1};
};

struct LocalTransform {
    Vec3 translation{};
    Quat rotation = Quat::identity();
    Linear linear{1, 0, 0, 0, 1, 0, 0, 0, 1};
    bool non_rigid = false;
};

class TransformCache {
public:
    explicit TransformCache(korvane_usd_scene::stage::UsdStage stage) : stage_(std::move(stage)) {}
    Result<WorldTransform> world_transform(const std::string& path) const;

private:
    korvane_usd_scene::stage::UsdStage stage_;
};

struct RigidRotation {
    Quat rotation;
    bool non_rigid;
};
Result<RigidRotation> rigid_rotation(const Linear& linear, const std::string& path);
Result<LocalTransform> rigid_transform(const WorldTransform& body, const std::optional<WorldTransform>& parent,
                                       const std::string& path);
Result<std::optional<LocalTransform>> geometry_transform(const WorldTransform& geometry,
                                                         const std::optional<WorldTransform>& body,
                                                         const std::string& path);
struct PrimitiveScale {
    std::array<float, 3> scale;
    bool off_diagonal;
};
PrimitiveScale primitive_scale(const Linear& linear);

// Hamilton product, conjugate, rotation of a vector.
Quat multiply(const Quat& a, const Quat& b);
Quat conjugate(const Quat& q);
Vec3 rotate(const Quat& q, const Vec3& v);

}  // namespace usd2kvr::util
