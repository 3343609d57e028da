#pragma once
// Mass properties: the solid tetrahedron, closed triangle meshes by signed
// tetrahedra, rigid parts summed into one body, and the principal axes of a
// symmetric 3 x 3 tensor. Inputs and results are single precision; meshes and
// compounds are summed in double about a point near them, so that geometry far
// from its frame's origin keeps its moments. Quaternions are x, y, z, w.

#include <array>
#include <optional>
#include <span>

#include "korvane_math/vec.hpp"

namespace phys_inertia {

using korvane_math::Mat3;
using korvane_math::Quat;
using korvane_math::Vec3;

// Mass properties per unit mass. An absent rotation is the identity, an absent
// centre the origin.
struct Inertia {
    std::optional<Quat> rotation;
    std::optional<Vec3> center_of_mass;
    Vec3 principal_inertia{{1.0f, 1.0f, 1.0f}};
};

struct MassInertia {
    Inertia inertia;
    float mass = 0.0f;
};

// Below this angle (radians) a principal frame counts as unrotated.
inline constexpr float kNegligibleRotation = 0.0028471446f;

// The inertia tensor of the solid tetrahedron p0..p3 per unit volume, about
// the origin of the corners' coordinates.
Mat3 tetrahedron(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3);

// The signed volume of the tetrahedron (reference, a, b, c), a·(b×c)/6 with
// the corners taken from the reference, in double.
double signed_volume(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& reference);

// A closed mesh of uniform density, fed one triangle at a time (nothing is
// stored). Winding all inward gives the same result as all outward. The
// tetrahedra are taken from `reference`, a point near the mesh (its bounds'
// centre): a mesh metres from its frame's origin keeps its moments.
class MeshAccumulator {
public:
    explicit MeshAccumulator(const Vec3& reference = Vec3::zero()) : reference_(reference) {}
    void add(const Vec3& a, const Vec3& b, const Vec3& c);
    // Zero total volume gives zero moments, no rotation, no centre.
    Inertia finish() const;

private:
    Vec3 reference_;
    double volume_ = 0.0;
    double tensor_[6] = {};  // xx, xy, xz, yy, yz, zz about the reference
    double first_moment_[3] = {};
};

Inertia mesh(std::span<const std::array<Vec3, 3>> triangles);

// One rigid part of a compound body.
struct CompoundPart {
    bool has_orientation = false;
    Quat orientation = Quat::identity();  // principal frame in the part frame
    float resolved_mass = 0.0f;           // the mass the moments are given for
    Vec3 center_of_mass = Vec3::zero();   // part frame
    Vec3 principal_moments = Vec3::zero();
    Quat pose_rotation = Quat::identity();  // part frame in the body frame
    Vec3 pose_translation = Vec3::zero();
    float weight = 0.0f;  // the mass the part contributes
};

// Per unit mass with the total mass. No parts: moments 0.1 and mass 1. A part
// of zero weight is skipped, or zeroes the whole result on request.
MassInertia compound(std::span<const CompoundPart> parts, bool zero_if_massless_part);

struct Diagonal {
    Vec3 diagonal;
    Quat rotation;  // the columns of its matrix are the principal axes
};

// Jacobi rotations on a quaternion: diagonal of Rᵀ·m·R and R, for symmetric m.
Diagonal diagonalize(const Mat3& m);
Diagonal compute_diagonal_inertia(float xx, float xy, float xz, float yy, float yz, float zz);

// The rotation when it turns by at least kNegligibleRotation.
std::optional<Quat> significant_rotation(const Quat& q);

}  // namespace phys_inertia
