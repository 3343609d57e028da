#pragma once
// Scene force models as the core's force descriptions (a kind and seven
// coefficients: p1 bounciness or stiffness, p2 erp or damping, p3..p7 the
// impedance curve d0, dmax, width, middle, power).

#include "korvane_scene_descriptor/force.hpp"
#include "korvane_scene_descriptor/simulate_option.hpp"
#include "velorin_core/model/force_desc.hpp"
#include "velorin_core/model/options.hpp"

namespace velorin_hl::compile::force {

velorin_core::model::ForceDesc to_force_desc(const korvane_scene_descriptor::force::ConstraintForceModel& model);
// An Impedance override says which of its spring and curve it gives; the
// contacts keep their own for the part it leaves out.
velorin_core::model::ContactForceOverride to_force_override(
    const korvane_scene_descriptor::physics::ForceOverride& model);

}  // namespace velorin_hl::compile::force
