#include "velorin_collision/install.hpp"

#include "velorin_collision/low/contact_constraints.hpp"
#include "velorin_collision/plugin/collision_stage.hpp"
#include "velorin_core/model/hfield.hpp"
#include "velorin_core/pipeline/core_stages.hpp"
#include "velorin_hl/pipeline/pipeline_builder.hpp"

namespace velorin_collision {

void install_contacts(velorin_core::model::Model& model) {
    using plugin::CollisionStage;
    using velorin_core::pipeline::forward::ForwardKinematic;
    if (!model.get<velorin_core::pipeline::constraints::ConstraintPluginSet>()
             .index_of<low::ContactConstraints>()
             .has_value()) {
        model.get_mut<velorin_core::pipeline::constraints::ConstraintPluginSet>().add(low::ContactConstraints());
    }
    // Collider bounds look height fields up; a hand-built model may have none.
    if (!model.contains<velorin_core::model::hfield::HFieldAssets>()) {
        model.add_module(velorin_core::model::hfield::HFieldAssets());
    }
    velorin_hl::pipeline::PipelineBuilder builder;
    builder.step.add<CollisionStage, ForwardKinematic>();
    builder.step.add_dep<velorin_core::pipeline::union_::UnionStage, CollisionStage>();
    builder.forward_kinematic.add<CollisionStage, ForwardKinematic>();
    model.add_module(std::move(builder).finish());
}

}  // namespace velorin_collision
