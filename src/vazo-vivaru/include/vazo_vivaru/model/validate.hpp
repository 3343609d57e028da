#pragma once
// The rules of the element model, checked after default classes were applied;
// the first failure is returned and nothing is changed.

#include <array>
#include <cstdint>
#include <optional>

#include "vazo_vivaru/error.hpp"
#include "vazo_vivaru/model/mujoco.hpp"
#include "velor_utils/result.hpp"

namespace vazo_vivaru::model {

using Validation = velor_utils::Result<void, error::ParseError>;

Validation validate(const Mujoco& model);

// A contact pair's parameters (also checked for the pair record of every
// default class).
Validation validate_parameters(const Pair& pair);

bool is_valid_solimp(float d0, float dmax, float width, float middle, float power);

// Generalized coordinates of a subtree (what a keyframe's qpos and qvel hold).
uint64_t nqpos(const Body& body);
uint64_t nqvel(const Body& body);

// The combined <compiler> settings: later entries overwrite earlier ones.
std::optional<Compiler> compiler(const Mujoco& model);

}  // namespace vazo_vivaru::model
