#pragma once
// Debug drawings over the simulated scene, recorded anew every frame into
// the toolkit's gizmo buffer: world axes; per simulated world the kinematic
// hierarchy, centre-of-mass velocities, initial world bound, contact arrows,
// collider bounds coloured by broad-phase pairing and the link-tree broad
// phase's node bounds, bounding volumes and grid; joint arrows, collider
// shapes, sites, and the frusta of cameras other than the system camera.
// Drawings that need simulation data switch the model's reports on (and
// never off); the data appears after the next step.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "dazoduda/gizmos_settings.hpp"
#include "korvane_math/vec.hpp"
#include "korvane_scene_descriptor/multibody/geom.hpp"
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

// One per collision geometry, on an entity at the geometry's frame (turned
// so that its local +y is the geometry's z axis for planes, capsules and
// cylinders): its colliders' span in the low-level collider list and whether
// they belong to a dynamic body (class code 1; 0 static).
struct ColliderGizmosTag {
    korvane_scene_descriptor::multibody::geom::Geometry geometry;
    uint64_t first_collider = 0;
    uint64_t collider_count = 0;
    uint8_t class_code = 0;
};

// One per site, on an entity at the site's frame (turned as colliders are,
// for capsules and cylinders).
struct SiteGizmosTag {
    enum Shape : uint8_t { Sphere = 0, Capsule = 1, Cylinder = 2, Box = 3 };
    std::optional<std::string> name;
    std::array<float, 4> color{0.5f, 0.5f, 0.5f, 1.0f};  // sRGBA
    std::array<float, 3> size{0.005f, 0.005f, 0.005f};   // by shape: radius, half length or height, half extents
    uint8_t shape = Sphere;
};

inline constexpr std::string_view kGizmoMeshNotFound = "skipping gizmo mesh {}: not found";

inline constexpr std::array<float, 4> kGreen{0.0f, 0.5019608f, 0.0f, 1.0f};
inline constexpr std::array<float, 4> kRed{1.0f, 0.0f, 0.0f, 1.0f};
inline constexpr std::array<float, 4> kYellow{1.0f, 1.0f, 0.0f, 1.0f};
inline constexpr std::array<float, 4> kPurple{0.5019608f, 0.0f, 0.5019608f, 1.0f};
inline constexpr std::array<float, 4> kOlive{0.5019608f, 0.5019608f, 0.0f, 1.0f};
inline constexpr float kSlideDrawLimit = 10.0f;

void on_body_gizmos(velor_app::World& world);
void joint_gizmos(velor_app::World& world);
void collider_gizmos(velor_app::World& world);
void site_gizmos(velor_app::World& world);
void camera_frustum_gizmos(velor_app::World& world);

class MultibodyGizmosPlugin final : public velor_app::Plugin {
public:
    std::string_view name() const override { return "dazoduda::gizmos::MultibodyGizmosPlugin"; }
    void build(velor_app::App& app) override;
};

}  // namespace dazoduda::gizmos
