/*
 * Builds the starting state of one instance from a model. The scene's link, dof and limit counts
 * size the tables, which start at identity, zero or the joints' initial positions, and each
 * finished table is moved into the state. The model's modules come last, so what they supply is
 * applied over these defaults.
 */
#include "velorin_core/data/builder.hpp"

#include "velorin_core/data/dynamics.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/model.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_core/pipeline/constraints/joint/frictionloss_lambdas.hpp"
#include "velorin_core/pipeline/constraints/joint/limit_data.hpp"

namespace velorin_core::data {

InstanceState LowDataBuilder::build(const model::Model& model) {
    using korvane_math::spatial::ForceVector;
    using korvane_math::spatial::MotionVector;
    using korvane_math::spatial::PluckerTransform;

    const model::LowPhyScene& scene = model.get<model::LowPhyScene>();
    const size_t n_links = scene.links.size();
    const size_t n_dofs = scene.num_dof_vel;

    InstanceState state;
    state.insert(GlobalTransforms::from_scene(scene));

    LinkKinematics link_kinematics;
    link_kinematics.local_transforms.assign(n_links, PluckerTransform::identity());
    link_kinematics.velocities.assign(n_links, MotionVector::zero());
    link_kinematics.joint_velocities.assign(n_links, MotionVector::zero());
    state.insert(std::move(link_kinematics));

    DofKinematics dof_kinematics;
    dof_kinematics.pos = DofKinematics::get_init_dof_pos(scene.joints);
    // The velocity table is sized by summing the joints' own dof counts: a one-dof and a six-dof
    // joint give 7 entries.
    size_t velocity_count = 0;
    for (const model::Joint& joint : scene.joints) velocity_count += joint.dof_count();
    dof_kinematics.vel.assign(velocity_count, 0.0f);
    dof_kinematics.acc.assign(n_dofs, 0.0f);
    state.insert(std::move(dof_kinematics));

    DynamicsData dynamics;
    dynamics.external_forces.assign(n_links, ForceVector::zero());
    dynamics.dof_forces.assign(n_dofs, 0.0f);
    dynamics.dof_accelerations.assign(n_dofs, 0.0f);
    state.insert(std::move(dynamics));

    using pipeline::constraints::joint::ConstraintLambda;
    pipeline::constraints::joint::frictionloss::FrictionLossLambdas friction;
    friction.lambdas.assign(n_dofs, ConstraintLambda{});
    state.insert(std::move(friction));

    pipeline::constraints::joint::limit::JointLimitData limits;
    // One entry per limit in the scene, not per dof, so these tables are indexed like the scene's
    // limit tables.
    limits.dof_limits.assign(scene.dof_limits.size(), ConstraintLambda{});
    limits.spherical_limits.assign(scene.spherical_limits.size(), ConstraintLambda{});
    state.insert(std::move(limits));

    // Modules are given the model, not the state being built; ownership of each object they return
    // passes to the state.
    model.modules().for_each([&](const plugin::Module& module) {
        for (std::unique_ptr<AnyData>& object : module.on_require_data_plugins(model)) {
            state.replace(std::move(object));
        }
    });
    // The uid is optional, unlike the scene: without one, model_uid keeps the value it was
    // constructed with.
    if (const auto* uid = model.try_get<model::ModelUid>()) state.model_uid = uid->value;
    return state;
}

}  // namespace velorin_core::data
