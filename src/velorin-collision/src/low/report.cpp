#include "velorin_collision/low/report.hpp"

#include "velorin_collision/contact.hpp"
#include "velorin_collision/low/contact_pipeline_data.hpp"
#include "velorin_collision/low/model.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/model/options.hpp"

namespace velorin_collision::low::report {

void ContactReportStage::run(const velorin_core::pipeline::RunContext& context) {
    const auto* model = context.model.try_get<model::ContactModel>();
    const auto* set = context.data.try_get<ContactSet>();
    if (model == nullptr || set == nullptr) return;
    ContactReport* present = context.data.try_get_mut<ContactReport>();
    ContactReport& report = present != nullptr ? *present : context.data.insert(ContactReport{});
    // The options are looked up only for a report that asks for something.
    const auto contacts_on = [&] {
        const auto& options = context.model.get<velorin_core::model::Options>();
        return !options.disable_contacts && !options.disable_constraints;
    };
    const bool enabled = (model->contact_forces || model->contacting_geoms) && contacts_on();
    if (enabled && model->contact_forces) {
        if (!report.forces) report.forces.emplace();
        report.forces->force.assign(set->force.begin(), set->force.end());
        report.forces->torque.assign(set->torque.begin(), set->torque.end());
    } else {
        report.forces.reset();
    }
    if (enabled && model->contacting_geoms) {
        if (!report.contacting_geoms) report.contacting_geoms.emplace();
        const ColliderToContactMap& map = context.pipeline.ensure<ContactPipelineData>().collider_to_contact;
        report.contacting_geoms->entries.assign(map.entries.begin(), map.entries.end());
        report.contacting_geoms->index.assign(map.index.begin(), map.index.end());
    } else {
        report.contacting_geoms.reset();
    }
}

}  // namespace velorin_collision::low::report
