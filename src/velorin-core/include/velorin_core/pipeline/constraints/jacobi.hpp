#pragma once
// Jacobian rows of constraints between links, written into dense rows of
// n_cols entries over the generalized velocities. Entries are added, so that
// several terms can be summed into one row before it is pushed.
//
// A link path (LinkTraversalPath, without the world link) is walked from its
// ancestor nearest the root down to the link itself; every joint on it
// contributes its dofs with their world motion axes (ω; v) about the world
// origin (DofWorldAxes), so a unit rate of a dof moves a world point x with
// v + ω × x.

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "korvane_math/vec.hpp"
#include "velor_utils/fatal.hpp"
#include "velorin_core/model/scene.hpp"

namespace velorin_core::pipeline::constraints::jacobi {

using korvane_math::Quat;
using korvane_math::Vec3;

inline constexpr const char* kDofBeyondRow = "index out of bounds: dof beyond the Jacobian row";
inline constexpr const char* kDofBeyondAxes = "index out of bounds: dof beyond the dof world axes";

// The dofs of the joints along a link path, from the root side down.
struct DofPath {
    const model::LowPhyScene& scene;
    const model::LinkTraversalPath& path;
    std::span<const float> axes;  // six per dof: ω, then v

    // visit(dof, axis) for every dof on the path; axis points at six floats.
    template <class Visit>
    void for_each(Visit&& visit) const {
        for (auto link = path.links.rbegin(); link != path.links.rend(); ++link) {
            const model::Joint& joint = scene.joints.joints.at(scene.links.at(*link).joint);
            const uint64_t count = static_cast<uint8_t>(joint.type) > 1 ? 3 : 1;
            for (uint64_t k = 0; k < count; ++k) {
                const uint64_t dof = joint.dof_vel_index + k;
                if (6 * dof + 6 > axes.size()) velor_utils::fatal(kDofBeyondAxes);
                visit(dof, std::span<const float, 6>(axes.data() + 6 * dof, 6));
            }
        }
    }

    // Number of dofs on the path, for reserving space.
    uint64_t count() const;

};

// row[dof] += value, with the dof checked against the row.
void add_to_row(std::span<float> row, uint64_t dof, float value);

// The velocity of a point on one link along a direction: ⟨(b × n; n), axis⟩ per dof.
struct LinkLinearConstraintJacobi {
    const model::LowPhyScene& scene;
    const model::LinkTraversalPath& path;
    std::span<const float> axes;
    Vec3 moment;     // b × n
    Vec3 direction;  // n

    void write_to_slice(std::span<float> row) const;
};

// The two link paths of a constraint between link a and link b.
struct LinkPairPaths {
    const model::LowPhyScene& scene;
    const model::LinkTraversalPath& path_a;
    const model::LinkTraversalPath& path_b;
    std::span<const float> axes;

    DofPath dofs_a() const { return {scene, path_a, axes}; }
    DofPath dofs_b() const { return {scene, path_b, axes}; }
};

// The velocity of world point b (on link b) relative to world point a (on
// link a) along n: path a contributes −(n·v + (a × n)·ω), path b
// n·v + (b × n)·ω; a dof on both paths gets both.
struct LinkPairLinearConstraintJacobi : LinkPairPaths {
    Vec3 point_a;
    Vec3 point_b;
    Vec3 direction;

    void write_to_slice(std::span<float> row) const;
    // Only the b side.
    LinkLinearConstraintJacobi project_b() const;
};

// The angular row of a constraint between two links: for a dof with world
// angular axis ω, E = ((½ q2) ⊗ (ω, 0)) ⊗ q1 and the value s · (d · vec(E)),
// added on path a and subtracted on path b.
struct LinkRotConstraintJacobi : LinkPairPaths {
    Quat q1;
    Quat q2;
    Vec3 direction;
    float scale;

    void write_to_slice(std::span<float> row) const;
};

}  // namespace velorin_core::pipeline::constraints::jacobi
