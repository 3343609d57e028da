#pragma once
// Simulation options of a model, and the per-world gravity override.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "korvane_math/vec.hpp"
#include "velorin_core/data/any_data.hpp"
#include "velorin_core/model/force_desc.hpp"
#include "velorin_core/plugin/module.hpp"

namespace velorin_core::data {
class InstanceState;
}  // namespace velorin_core::data

namespace velorin_core::model::options {

using korvane_math::Vec3;

// The scene-wide replacement of the contact force model. An Impedance
// override may give only its spring (coefficients 0 and 1) or only its curve
// (coefficients 2 to 6); each contact keeps the part it leaves out from its
// own model.
struct ContactForceOverride {
    ForceDesc force;
    bool spring = true;
    bool curve = true;
};

class Options final : public plugin::ModuleImpl<Options> {
public:
    static constexpr std::string_view kTypePath = "velorin_core::model::options::Options";

    // The collider axis along which cylinders and capsules extend (0 x, 1 y, 2 z).
    uint64_t collider_long_axis = 2;
    uint64_t max_iterations = 100;
    float relaxation = 1.0f;
    float tolerance = 1e-8f;
    uint8_t solver_type = 0;  // SolverType of the island solver
    float timestep = 0.002f;
    Vec3 gravity = Vec3{{0.0f, 0.0f, -9.81f}};
    bool disable_constraints = false;
    bool disable_frictionloss = false;
    bool disable_limit = false;
    bool disable_damping = false;
    bool disable_contacts = false;
    bool safty_damping_clamp = false;
    bool disable_gravity = false;
    // Scene-wide replacements the contact stages read: the friction
    // coefficients (sliding, torsional, rolling) and the contact force model.
    std::optional<Vec3> override_friction;
    std::optional<ContactForceOverride> override_contact_force;
};

// A world's own gravity, replacing the model's (disable_gravity still wins).
class GravityOverride final : public data::DataImpl<GravityOverride> {
public:
    static constexpr std::string_view kTypePath = "velorin_core::model::options::GravityOverride";
    GravityOverride() = default;
    explicit GravityOverride(const Vec3& gravity) : gravity(gravity) {}
    Vec3 gravity = Vec3::zero();
};

inline constexpr std::string_view kGravityNotFinite = "gravity override must be finite, got {}";

// Writes the world's gravity override, inserting it when absent. A vector with
// an infinite or NaN component is refused with an error text and the world
// is left unchanged; gravity_override_error is that check alone.
[[nodiscard]] std::optional<std::string> set_gravity_override(data::InstanceState& data, const Vec3& gravity);
std::optional<std::string> gravity_override_error(const Vec3& gravity);

// The gravity a world feels: zero when disabled, else its override, else the model's.
Vec3 effective_gravity(const Options& options, const data::InstanceState& data);

}  // namespace velorin_core::model::options

namespace velorin_core::model {
using options::ContactForceOverride;
using options::GravityOverride;
using options::Options;
}  // namespace velorin_core::model
