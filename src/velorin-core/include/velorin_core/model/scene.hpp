#pragma once
// LowPhyScene: the solver-level kinematic tree of a model.
//
// Link 0 is the world. Every other link hangs from one parent through one
// joint (joint i moves link i + 1); a link's index is greater than its
// parent's, and the links of an articulation follow its base link
// contiguously. Mocap frames are fixed poses that carry colliders only.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "korvane_math/spatial/transform.hpp"
#include "velorin_core/model/articulation.hpp"
#include "velorin_core/model/collider.hpp"
#include "velorin_core/model/joint.hpp"
#include "velorin_core/plugin/module.hpp"

namespace velorin_core::model::scene {

using korvane_math::spatial::PluckerTransform;

inline constexpr std::string_view kNonRootLinkWithoutParent = "The non-root link must have a parent";

struct Link {
    std::optional<uint64_t> parent;  // absent only for the world link
    std::vector<uint64_t> children;  // in the order they were added
    std::vector<uint64_t> colliders;
    // The joint frame in the parent link's frame, before joint motion.
    PluckerTransform local_transform = PluckerTransform::identity();
    uint64_t joint = kNoIndex;  // kNoIndex for the world link
    // Added without mass properties (intermediate links of multi-joint bodies,
    // the translational link of a floating base).
    bool is_virtual = false;
    // A virtual link without colliders: only a joint of the body below it,
    // so the parent-child contact filter looks through it to the body above.
    bool pass_through = false;
    // The nearest ancestor that is not pass-through (absent for the world
    // link): the parent the contact filter takes. Derived once, when the
    // builder hands the scene over, since a collider added later ends a link's
    // pass-through.
    std::optional<uint64_t> body_parent;
    // local_transform's rotation is exactly the identity; classified when the
    // link is added, so that forward kinematics need not compare per step.
    bool unrotated = false;
    // 0, 1 or 2 for a hinge about the +x, +y or +z axis of its joint frame,
    // whose rotation then changes only two columns of a frame; -1 otherwise.
    int8_t hinge_axis = -1;
};

struct Mocap {
    std::vector<uint64_t> colliders;
    PluckerTransform pose = PluckerTransform::identity();  // fixed pose in the world
};

class LowPhyScene final : public plugin::ModuleImpl<LowPhyScene> {
public:
    static constexpr std::string_view kTypePath = "velorin_core::model::scene::LowPhyScene";

    // The collider axis along which cylinders and capsules extend (0 x, 1 y, 2 z).
    uint64_t options_head = 2;
    std::vector<Link> links;
    std::vector<Mocap> mocaps;
    std::vector<collider::Collider> colliders;
    joint::JointSet joints;
    std::vector<float> joint_force_dampings;  // per joint
    articulation::ArticulationSet articulations;
    std::vector<joint::DofLimit> dof_limits;
    std::vector<joint::SphericalLimit> spherical_limits;
    // Six floats per dof: its motion-subspace column (angular; linear) in the link frame.
    std::vector<float> subspace_axes;
    std::vector<float> dof_acc_dampings;  // per dof, per unit of mass
    std::vector<joint::DofSpring> dof_springs;
    std::vector<uint64_t> dof_to_link;  // per dof
    uint64_t num_dof_pos = 0;
    uint64_t num_dof_vel = 0;
    // A stage of the step reads the links' local poses and joint velocities (inverse dynamics for
    // link accelerations): forward kinematics writes them only then, or for a tree solve.
    bool local_link_terms_read = false;

    size_t link_count() const { return links.size(); }
    // The link's parent; fatal "The non-root link must have a parent" when it has none.
    uint64_t parent_of(uint64_t link) const { return parent_of(links[link]); }
    static uint64_t parent_of(const Link& link) {
        if (!link.parent) [[unlikely]]
            no_parent();
        return *link.parent;
    }

private:
    [[noreturn]] static void no_parent();
};

// A reusable chain of link indices (a link, its parent, … ) kept in the per-thread pools.
struct LinkTraversalPath {
    std::vector<uint64_t> links;

    void clear() { links.clear(); }
    // link, its parent, its grandparent …; link 0 appended last only with include_world.
    void rebuild_from(const LowPhyScene& scene, uint64_t link, bool include_world);
};

}  // namespace velorin_core::model::scene

namespace velorin_core::model {
using scene::Link;
using scene::LinkTraversalPath;
using scene::LowPhyScene;
using scene::Mocap;
}  // namespace velorin_core::model
