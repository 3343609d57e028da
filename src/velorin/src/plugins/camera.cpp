#include "velorin/plugins/camera.hpp"

namespace velorin::plugins::camera {

std::vector<std::unique_ptr<velorin_core::data::AnyData>> CameraModel::on_require_data_plugins(
    const velorin_core::model::Model& model) const {
    (void)model;
    auto data = std::make_unique<CameraData>();
    data->poses.assign(cameras.size(), korvane_math::spatial::PluckerTransform::identity());
    std::vector<std::unique_ptr<velorin_core::data::AnyData>> out;
    out.push_back(std::move(data));
    return out;
}

const CameraModel* cameras(const velorin_core::model::Model& model) { return model.try_get<CameraModel>(); }

CameraModel* cameras_mut(velorin_core::model::Model& model) { return model.try_get_mut<CameraModel>(); }

}  // namespace velorin::plugins::camera
