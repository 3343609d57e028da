#pragma once
// Contacts for a model put together by hand, as the compile plug-ins give a
// compiled one: the broad-phase model from the scene's colliders (no ignore
// groups or ignored pairs), the default contact model (two-direction
// pyramid), the contact rows, and the broad-phase and contact stages.

#include "velorin_core/model/model.hpp"

namespace velorin_collision {

// Replaces the model's stage graphs; call once, after the scene is installed.
void install_contacts(velorin_core::model::Model& model);

}  // namespace velorin_collision
