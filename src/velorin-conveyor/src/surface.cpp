/*
 * Turns the contacts on conveyor colliders into surface velocities and couples the bodies they
 * carry to the driving joint. Both passes walk the conveyor entries and visit the contacts of each
 * entry's collider, so the step's contacts must be in the pipeline before either runs. One
 * records, per contact, the velocity that a unit of joint speed gives the surface; the other
 * merges the carried body's island with the joint's.
 */
#include "velorin_conveyor/surface.hpp"

#include "contacts.hpp"
#include "velorin_collision/low/surface_vel.hpp"
#include "velorin_conveyor/model.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/options.hpp"
#include "velorin_core/pipeline/union/union_context.hpp"

namespace velorin_conveyor {

void ComputeSurfaceVels::run(const velorin_core::pipeline::RunContext& context) {
    const auto& model = context.model.get<ConveyorModel>();
    auto& vels = context.pipeline.ensure<velorin_collision::low::SurfaceVels>();
    // Cleared before the early return, so that a model without entries leaves no records of an
    // earlier step behind.
    vels.clear();
    if (model.entries.empty()) return;
    const auto& scene = context.model.get<velorin_core::model::LowPhyScene>();
    const auto& transforms = context.data.get<velorin_core::data::GlobalTransforms>().transforms;
    for (const ConveyorEntry& entry : model.entries) {
        const auto& joint = scene.joints.joints.at(entry.joint);
        const uint64_t articulation = scene.articulations.link_to_articulation.at(joint.link);
        const auto& pose = transforms.at(entry.link);
        const Vec3 axis = pose.rotation * entry.axis;
        const Vec3 roll_point = pose.transform_point(entry.rollpos);
        contacts::for_each_contact_of_collider(
            scene, context.data, context.pipeline, entry.collider, [&](const auto& contact) {
                // The cross product is not normalised: axis y and a lever of 0.1 along z give 0.1
                // along x, so surface speed grows with the distance from the axis.
                const Vec3 direction = entry.circular ? korvane_math::cross(axis, contact.point - roll_point) : axis;
                // The sign follows the order of the pair, so one belt pushes the same way
                // whichever side of the contact it is on.
                const float sign = contact.first_link == entry.link ? -1.0f : 1.0f;
                vels.push(entry.link, contact.index, articulation, joint.dof_vel_index,
                          (sign * entry.gain) * direction);
            });
    }
    // The builder gives a body at most one conveyor, so no key repeats.
    vels.seal();
}

bool BuildConveyorConstraint::is_active(const velorin_core::model::Model& model) const {
    const auto& options = model.get<velorin_core::model::Options>();
    return !options.disable_constraints && !options.disable_contacts;
}

void BuildConveyorConstraint::build_constraint_island(velorin_core::pipeline::union_::UnionContext& context) const {
    const auto& model = context.model.get<ConveyorModel>();
    for (const ConveyorEntry& entry : model.entries) {
        const uint64_t driving = context.articulation_of_link(context.scene.joints.joints.at(entry.joint).link);
        contacts::for_each_contact_of_collider(
            context.scene, context.data, context.pipeline, entry.collider, [&](const auto& contact) {
                // Link 0 is the world, which has no motion to couple.
                if (contact.other_link != 0)
                    context.dsu.unite_islands(context.articulation_of_link(contact.other_link), driving);
            });
    }
}

}  // namespace velorin_conveyor
