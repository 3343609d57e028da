/*
 * Sizes the per-instance state of the equality constraints from the model and hands it out as a
 * data plug-in.
 */
#include "velorin_equality/model.hpp"

namespace velorin_equality {

EqualityConstraintData::EqualityConstraintData(const EqualityModel& model)
    : connect_rows(kConnectRows * model.connects.size()),
      weld_rows(kWeldRows * model.welds.size()),
      joint_rows(model.joints.size()) {
    // The flags are copied per instance, index for index with the model's lists; build_constraints
    // reads these copies for connects and welds, but the model's own flag for joints.
    for (const EqualityConnect& connect : model.connects) connect_active.push_back(connect.active ? 1 : 0);
    for (const EqualityWeld& weld : model.welds) weld_active.push_back(weld.active ? 1 : 0);
}

std::vector<std::unique_ptr<velorin_core::data::AnyData>> EqualityModel::on_require_data_plugins(
    const velorin_core::model::Model& model) const {
    (void)model;
    std::vector<std::unique_ptr<velorin_core::data::AnyData>> out;
    out.push_back(std::make_unique<EqualityConstraintData>(*this));
    return out;
}

}  // namespace velorin_equality
