#pragma once
// Debug drawings over the simulated scene, recorded anew every frame into
// the toolkit's gizmo buffer: world axes; per simulated world the kinematic
// hierarchy, centre-of-mass velocities, initial world bound, contact arrows
// and collider bounds coloured by broad-phase pairing; joint arrows. Drawings that need simulation data switch the
// model's reports on (and never off); the data appears after the next step.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "dazoduda/gizmos_settings.hpp"
#include "korvane_math/vec.hpp"
#include "velor_app/app.hpp"

namespace dazoduda::gizmos {

// Scratch reused every frame.
struct DrawGizmosCache {
    std::unordered_set<uint32_t> contact_colliders;        // in a broad-phase pair
    std::unordered_set<uint32_t> plane_contact_colliders;  // paired with a plane
};

// On a simulated world's scene-instance entity: its bodies are drawn.
struct MultibodyGizmos {};

// One per joint, on an entity at the joint's anchor.
struct JointGizmosTag {
    enum Kind : uint8_t { Revolute = 0, Slide = 1, Ball = 2, Free = 3 };
    std::optional<std::string> name;
    uint8_t kind = Revolute;
    bool limited = false;  // a slide whose range has two finite ends
    korvane_math::Vec3 axis = korvane_math::Vec3::unit(2);  // in the tag entity's frame
    std::array<float, 2> range{0.0f, 0.0f};
};

inline constexpr std::array<float, 4> kGreen{0.0f, 0.5019608f, 0.0f, 1.0f};
inline constexpr std::array<float, 4> kRed{1.0f, 0.0f, 0.0f, 1.0f};
inline constexpr std::array<float, 4> kYellow{1.0f, 1.0f, 0.0f, 1.0f};
inline constexpr std::array<float, 4> kPurple{0.5019608f, 0.0f, 0.5019608f, 1.0f};
inline constexpr std::array<float, 4> kOlive{0.5019608f, 0.5019608f, 0.0f, 1.0f};
inline constexpr float kSlideDrawLimit = 10.0f;

void on_body_gizmos(velor_app::World& world);
void joint_gizmos(velor_app::World& world);

class MultibodyGizmosPlugin final : public velor_app::Plugin {
public:
    std::string_view name() const override { return "dazoduda::gizmos::MultibodyGizmosPlugin"; }
    void build(velor_app::App& app) override;
};

}  // namespace dazoduda::gizmos
