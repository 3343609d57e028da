#pragma once
// LowPhySceneBuilder: how the model compiler (and tests and benchmarks) build
// the kinematic tree. Calling order: creation; add_link / add_mocap /
// push_collider per body depth first (one material appended before the
// colliders of each geometry); compute_articulations(); compute_dof_to_link();
// then the scene and the four companion lists are moved out.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvane_math/spatial/spatial_inertia.hpp"
#include "korvane_math/spatial/transform.hpp"
#include "velor_utils/result.hpp"
#include "velorin_core/model/collider.hpp"
#include "velorin_core/model/constraint.hpp"
#include "velorin_core/model/joint.hpp"
#include "velorin_core/model/link.hpp"
#include "velorin_core/model/options.hpp"
#include "velorin_core/model/scene.hpp"

namespace velorin_core::model {
class Model;
}  // namespace velorin_core::model

namespace velorin_core::model::scene_builder {

using korvane_math::Vec3;
using korvane_math::spatial::PluckerTransform;
using korvane_math::spatial::RigidBodyInertia;

inline constexpr std::string_view kInvalidParentLink = "Invalid parent link index {}";
inline constexpr std::string_view kMaterialOutOfRange = "material_index {} out of range ({})";
inline constexpr std::string_view kParentMustExistForNonBase = "parent must exist for non-base link";
inline constexpr std::string_view kBuilderMustExist = "builder must exist";
inline constexpr std::string_view kParentBeforeArticulation = "assertion failed: parent >= builder.link_start";

enum class SpringMode : uint8_t {
    Force = 0,         // stiffness and damping as forces
    Acceleration = 1,  // per unit of mass
    None = 2,          // no spring, no damping
};

struct LowLinkDesc {
    PluckerTransform local_transform = PluckerTransform::identity();
    uint64_t parent = 0;
    ForceDesc force;  // limit force model
    float stiffness = 0.0f;
    float damping = 0.0f;
    float target_pos = 0.0f;
    SpringMode mode = SpringMode::None;
    Vec3 axis = Vec3{{0.0f, 0.0f, 1.0f}};
    float armature = 0.0f;
    float lower = -std::numeric_limits<float>::infinity();
    float upper = std::numeric_limits<float>::infinity();
    float frictionloss = 0.0f;
    float frictionloss_damping = 0.0f;
    float frictionloss_impedance = 0.0f;
    float carried_value = 0.0f;
    JointType type = JointType::Hinge;
    std::optional<RigidBodyInertia> inertia;  // absent: a virtual link
};

class LowPhySceneBuilder {
public:
    // options_head is the Options' first field (the collider long axis).
    explicit LowPhySceneBuilder(uint64_t options_head);
    explicit LowPhySceneBuilder(const options::Options& options) : LowPhySceneBuilder(options.collider_long_axis) {}

    // Appends a link after checking its description (parent before it, joint
    // type, transform, axis, inertia, limits, non-negative coefficients); a
    // refused description is an error value and changes nothing.
    velor_utils::Result<uint64_t> try_add_link(const LowLinkDesc& description);
    // As try_add_link for descriptions built in code: a refusal is fatal.
    uint64_t add_link(const LowLinkDesc& description);
    // The first broken reference or refused value of the scene so far, then of
    // the model's Options (see scene_validation).
    std::optional<std::string> scene_error(const Model& model) const;
    // Returns the new mocap's index.
    uint64_t add_mocap(const PluckerTransform& pose);
    // Appends a material and returns its index.
    uint64_t push_material(const collider::PhysMaterial& material);
    // Returns the new collider's index.
    uint64_t push_collider(const collider::Collider& collider);

    void compute_articulations();
    void compute_dof_to_link();

    const scene::LowPhyScene& scene() const { return scene_; }
    // Per link so far, for checks of the tree before it is installed.
    const std::vector<RigidBodyInertia>& link_inertias() const { return link_inertias_; }
    const std::vector<float>& armatures() const { return armatures_; }

    // The finished components, moved out.
    // The scene with every link's body_parent derived.
    scene::LowPhyScene take_scene();
    link::LinkInertias take_link_inertias() { return link::LinkInertias(std::move(link_inertias_)); }
    joint::JointArmatures take_armatures() { return joint::JointArmatures(std::move(armatures_)); }
    constraint::JointFrictionLosses take_friction_losses() {
        return constraint::JointFrictionLosses(std::move(friction_losses_));
    }
    collider::PhysMaterials take_materials() { return collider::PhysMaterials(std::move(materials_)); }

private:
    std::optional<std::string> description_error(const LowLinkDesc& description) const;
    uint64_t add_checked_link(const LowLinkDesc& description);

    scene::LowPhyScene scene_;
    std::vector<RigidBodyInertia> link_inertias_;
    std::vector<float> armatures_;
    std::vector<float> friction_losses_;
    std::vector<collider::PhysMaterial> materials_;
};

}  // namespace velorin_core::model::scene_builder

namespace velorin_core::model {
using scene_builder::LowLinkDesc;
using scene_builder::LowPhySceneBuilder;
using scene_builder::SpringMode;

// Validates the builder's scene and the model's Options once (see
// scene_validation), then finishes it (articulations, dof-to-link map) and
// moves its results into the model: LowPhyScene, LinkInertias,
// JointArmatures, JointFrictionLosses, PhysMaterials, then SubtreeModel. A
// refused scene is an error value naming the link or option and the value;
// the model is left unchanged.
[[nodiscard]] velor_utils::Result<void> install_scene(Model& model, LowPhySceneBuilder&& builder);
}  // namespace velorin_core::model
