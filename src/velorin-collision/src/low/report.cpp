#include "velorin_collision/low/report.hpp"

#include <algorithm>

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
    // The world's contacts are this step's again.
    report.stepped_forces.clear();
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

void KeepSteppedForces::run(const velorin_core::pipeline::RunContext& context) {
    ContactReport* report = context.data.try_get_mut<ContactReport>();
    const auto* set = context.data.try_get<ContactSet>();
    // Every collision pass empties the report's forces, so forces there were
    // copied by a step from the contacts the set still holds; none: the kept
    // ones (or none) are still the last step's.
    if (report == nullptr || set == nullptr || !report->forces || report->forces->force.empty()) return;
    const ContactReport::Forces& forces = *report->forces;
    const size_t count = std::min({forces.force.size(), forces.torque.size(), set->active.size()});
    report->stepped_forces.clear();
    for (size_t k = 0; k < count; ++k) {
        const uint64_t contact = set->active[k].contact_index;
        if (contact >= set->contacts.size()) continue;
        report->stepped_forces.push_back({set->contacts[contact], forces.force[k], forces.torque[k]});
    }
}

void ForwardContactReport::run(const velorin_core::pipeline::RunContext& context) {
    ContactReport* report = context.data.try_get_mut<ContactReport>();
    const auto* model = context.model.try_get<model::ContactModel>();
    // Only a report a step made with the switch on lists touching colliders.
    if (report == nullptr || !report->contacting_geoms || model == nullptr || !model->contacting_geoms) return;
    const ColliderToContactMap& map = context.pipeline.ensure<ContactPipelineData>().collider_to_contact;
    report->contacting_geoms->entries.assign(map.entries.begin(), map.entries.end());
    report->contacting_geoms->index.assign(map.index.begin(), map.index.end());
}

}  // namespace velorin_collision::low::report
