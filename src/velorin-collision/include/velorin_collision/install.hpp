#pragma once
// Contacts for a model put together by hand: the contact row plug-in joins
// the model's constraint plug-ins, and the model's stage graphs get the
// collision stage after forward kinematics and before the islands are formed.

#include "velorin_core/model/model.hpp"

namespace velorin_collision {

// Replaces the model's stage graphs; call once, after the scene is installed.
void install_contacts(velorin_core::model::Model& model);

}  // namespace velorin_collision
