// The content of an empty model: its id, the plug-in sets with the built-in
// joint plug-ins and the report switch. Each addition draws a new id.

#include "velorin_core/model/model.hpp"
#include "velorin_core/pipeline/constraints/joint_friction.hpp"
#include "velorin_core/pipeline/constraints/joint_limit.hpp"
#include "velorin_core/pipeline/constraints/report_model.hpp"
#include "velorin_core/pipeline/explicit_force/joint_limit.hpp"
#include "velorin_core/pipeline/explicit_force/joint_spring.hpp"
#include "velorin_core/pipeline/implicit_damping_force/joint_damping.hpp"

namespace velorin_core::model {

Model::Model() {
    using namespace velorin_core::pipeline;
    add_module(ModelUid(draw_model_uid()));

    constraints::ConstraintPluginSet constraint_plugins;
    constraint_plugins.add(constraints::BuildJointFriction());
    constraint_plugins.add(constraints::BuildJointPosLimitConstraints());
    add_module(std::move(constraint_plugins));

    explicit_force::ExplicitForcePluginSet explicit_plugins;
    explicit_plugins.add(explicit_force::BuildJointSpringForces());
    explicit_plugins.add(explicit_force::BuildJointPosLimitForces());
    add_module(std::move(explicit_plugins));

    implicit_damping_force::ImplicitDampingForcePluginSet damping_plugins;
    damping_plugins.add(implicit_damping_force::BuildJointDamping());
    add_module(std::move(damping_plugins));

    add_module(constraints::ConstraintsReportModel(false));
}

}  // namespace velorin_core::model
