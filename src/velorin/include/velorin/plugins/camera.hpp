#pragma once
// The compiled cameras of a model and their per-world poses.

#include <memory>
#include <string_view>
#include <vector>

#include "korvane_math/spatial/transform.hpp"
#include "velorin_core/data/any_data.hpp"
#include "velorin_core/model/model.hpp"
#include "velorin_core/plugin/module.hpp"

namespace velorin::plugins::camera {

class CameraData final : public velorin_core::data::DataImpl<CameraData> {
public:
    static constexpr std::string_view kTypePath = "velorin::plugins::camera::CameraData";
    std::vector<korvane_math::spatial::PluckerTransform> poses;  // per camera, in the world
};

struct Camera {
    uint64_t link = 0;  // the link that carries it
    korvane_math::spatial::PluckerTransform local_pose = korvane_math::spatial::PluckerTransform::identity();
    float fovy = 45.0f;  // degrees
};

class CameraModel final : public velorin_core::plugin::ModuleImpl<CameraModel> {
public:
    static constexpr std::string_view kTypePath = "velorin::plugins::camera::CameraModel";
    std::vector<Camera> cameras;

    std::vector<std::unique_ptr<velorin_core::data::AnyData>> on_require_data_plugins(
        const velorin_core::model::Model& model) const override;
};

// The model's cameras, or nullptr for a model without cameras.
const CameraModel* cameras(const velorin_core::model::Model& model);
CameraModel* cameras_mut(velorin_core::model::Model& model);

}  // namespace velorin::plugins::camera
