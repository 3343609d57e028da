/*
 * Prepares a model for contact computation: it registers the contact rows, adds the modules that
 * are absent, and finally adds pipelines made of the broad-phase and contact stages. Modules
 * already in the model are kept, so a caller can supply its own beforehand.
 */
#include "velorin_collision/install.hpp"

#include "velor_log/log.hpp"
#include "velorin_broadphase/impls/builder.hpp"
#include "velorin_broadphase/impls/model.hpp"
#include "velorin_collision/builder.hpp"
#include "velorin_collision/low/model.hpp"
#include "velorin_collision/plugin/collision_stage.hpp"
#include "velorin_core/model/hfield.hpp"
#include "velorin_hl/pipeline/pipeline_builder.hpp"

namespace velorin_collision {

void install_contacts(velorin_core::model::Model& model) {
    builder::register_contact_rows(model);
    // Collider bounds look height fields up; a hand-built model may have none.
    if (!model.contains<velorin_core::model::hfield::HFieldAssets>()) {
        model.add_module(velorin_core::model::hfield::HFieldAssets());
    }
    if (!model.contains<velorin_broadphase::impls::model::BroadPhaseModel>()) {
        model.add_module(velorin_broadphase::impls::model::build_broad_phase_model(model, std::nullopt));
    }
    if (!model.contains<low::model::ContactModel>()) model.add_module(low::model::ContactModel{});
    if (!model.contains<low::model::ComplexLowCollisionShapes>()) {
        // A height field that cannot be built leaves its colliders without contacts.
        std::vector<std::string> failures;
        // This has to follow the height field step above, because build returns no shapes at all
        // when the model has no HFieldAssets. Failures are logged and installation goes on.
        model.add_module(low::model::ComplexLowCollisionShapes::build(model, failures));
        for (const std::string& failure : failures) velor_log::warn(plugin::kLogTarget, "{}", failure);
    }
    velorin_hl::pipeline::PipelineBuilder pipelines;
    velorin_broadphase::impls::builder::add_broad_phase_stages(pipelines);
    builder::add_contact_stages(pipelines);
    // The pipelines are added without a presence check, unlike the modules above.
    model.add_module(std::move(pipelines).finish());
}

}  // namespace velorin_collision
