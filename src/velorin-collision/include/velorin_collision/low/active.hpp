#pragma once
// Which stored contacts the solver sees, and with what: the gap band
// (a contact beyond it stays stored but inactive; an active one is shifted
// by the gap), the force model and friction coefficients of its pair
// (explicit pair, else the higher priority's material, else both materials
// mixed), the scene-wide overrides, and its friction axes.

#include "velorin_collision/contact.hpp"
#include "velorin_collision/low/model.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/collider.hpp"
#include "velorin_core/model/options.hpp"
#include "velorin_core/model/scene.hpp"

namespace velorin_collision::low {

struct ActiveInputs {
    const velorin_core::model::LowPhyScene& scene;
    const velorin_core::model::PhysMaterials& materials;
    const model::ContactModel& contact_model;
    const velorin_core::model::Options& options;
    const model::ExplicitContactPairModel* explicit_pairs = nullptr;
    // The world's link velocities and poses, for the contacts' normal velocities; without
    // them every body counts as still.
    const velorin_core::data::LinkKinematics* link_kinematics = nullptr;
    const velorin_core::data::GlobalTransforms* transforms = nullptr;
};

// Blends two force models: the same kind blends every coefficient as
// a + (b - a) t; different kinds give the model of the lower kind.
velorin_core::model::ForceDesc combine(const velorin_core::model::ForceDesc& a, const velorin_core::model::ForceDesc& b,
                                       float t);

// Rebuilds the active list (a hard contact whose bodies already part, or whose normal
// velocity is not a number, is left out), the axis lists (each axis without a row, its impulse zero) and
// contact_to_active of `set`.
void compute_active_contacts(ContactSet& set, const ActiveInputs& in);

}  // namespace velorin_collision::low
