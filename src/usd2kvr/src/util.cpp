/*
 * Turns the world matrices of USD prims into the rotations, translations and scales of a scene
 * descriptor. A prim path goes through TransformCache::world_transform, which yields a finite
 * float WorldTransform; rigid_transform and geometry_transform then express it relative to a
 * parent or body. Both take the frame they divide by from rigid_rotation, so that frame's scale
 * and shear are not divided out. A Linear is column-major, with entry (r, c) at c * 3 + r, while
 * rotation_matrix returns row-major arrays; mixing the two transposes a rotation.
 */
#include "usd2kvr/util.hpp"

#include <fmt/format.h>

#include <Eigen/LU>
#include <Eigen/SVD>
#include <cmath>

#include "korvane_scene_descriptor/tools/affine_trans.hpp"

namespace usd2kvr::util {

namespace {

namespace at = korvane_scene_descriptor::tools::affine_trans;
using korvane_usd_scene::Error;
using korvane_usd_scene::fail;

// A(r, c) of the column-vector matrix.
float a(const Linear& l, std::size_t r, std::size_t c) { return l[c * 3 + r]; }

// Compares exactly: a matrix with rounding noise off the diagonal takes the general route of the
// callers.
bool off_diagonal_zero(const Linear& l) {
    return l[1] == 0 && l[2] == 0 && l[3] == 0 && l[5] == 0 && l[6] == 0 && l[7] == 0;
}

// Expands along the first row. The callers test the result against exactly zero, as for the scale
// (1, 0, 1); a mirrored matrix gives a negative value and passes as regular.
float determinant(const Linear& l) {
    return a(l, 0, 0) * (a(l, 1, 1) * a(l, 2, 2) - a(l, 1, 2) * a(l, 2, 1)) -
           a(l, 0, 1) * (a(l, 1, 0) * a(l, 2, 2) - a(l, 1, 2) * a(l, 2, 0)) +
           a(l, 0, 2) * (a(l, 1, 0) * a(l, 2, 1) - a(l, 1, 1) * a(l, 2, 0));
}

at::LinearTransform descriptor_form(const Linear& l) {
    // A pure diagonal goes in as a scale, which keeps its signs for fold_half_turn to read.
    if (off_diagonal_zero(l)) return at::LinearTransform::scale(l[0], l[4], l[8]);
    korvane_scene_descriptor::Mat3 m{};
    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t c = 0; c < 3; ++c) m(r, c) = a(l, r, c);
    return at::LinearTransform::linear(m);
}

// R(q) for column vectors, row-major.
std::array<float, 9> rotation_matrix(const Quat& q) {
    // The formula needs a unit quaternion, since nothing here normalises. A quarter turn about Z,
    // x = y = 0 and z = w = √½, gives row 0 as (0, -1, 0) and row 1 as (1, 0, 0).
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    return {1 - 2 * (y * y + z * z), 2 * (x * y - w * z),     2 * (x * z + w * y),
            2 * (x * y + w * z),     1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
            2 * (x * z - w * y),     2 * (y * z + w * x),     1 - 2 * (x * x + y * y)};
}

// Expects a proper rotation. The branches pick a component that is well away from zero and divide
// by s, four times that component. A half turn about Z, diag(-1, -1, 1), has trace -1 and lands in
// the last branch: s = 4, z = 1, w = 0.
Quat quat_from_matrix(const Eigen::Matrix3d& r) {
    const double t = r.trace();
    double x, y, z, w;
    if (t > 0) {
        const double s = 2 * std::sqrt(t + 1);
        w = s / 4;
        x = (r(2, 1) - r(1, 2)) / s;
        y = (r(0, 2) - r(2, 0)) / s;
        z = (r(1, 0) - r(0, 1)) / s;
    } else if (r(0, 0) > r(1, 1) && r(0, 0) > r(2, 2)) {
        const double s = 2 * std::sqrt(1 + r(0, 0) - r(1, 1) - r(2, 2));
        w = (r(2, 1) - r(1, 2)) / s;
        x = s / 4;
        y = (r(0, 1) + r(1, 0)) / s;
        z = (r(0, 2) + r(2, 0)) / s;
    } else if (r(1, 1) > r(2, 2)) {
        const double s = 2 * std::sqrt(1 + r(1, 1) - r(0, 0) - r(2, 2));
        w = (r(0, 2) - r(2, 0)) / s;
        x = (r(0, 1) + r(1, 0)) / s;
        y = s / 4;
        z = (r(1, 2) + r(2, 1)) / s;
    } else {
        const double s = 2 * std::sqrt(1 + r(2, 2) - r(0, 0) - r(1, 1));
        w = (r(1, 0) - r(0, 1)) / s;
        x = (r(0, 2) + r(2, 0)) / s;
        y = (r(1, 2) + r(2, 1)) / s;
        z = s / 4;
    }
    return Quat{{float(x), float(y), float(z), float(w)}};
}

}  // namespace

Quat multiply(const Quat& p, const Quat& q) {
    return korvane_scene_descriptor::to_quat(static_cast<const korvane_math::Quat&>(p) * q);
}

// This is the inverse for a unit quaternion only.
Quat conjugate(const Quat& q) { return Quat{{-q.x, -q.y, -q.z, q.w}}; }

Vec3 rotate(const Quat& q, const Vec3& v) {
    const std::array<float, 9> r = rotation_matrix(q);
    return Vec3{{r[0] * v[0] + r[1] * v[1] + r[2] * v[2], r[3] * v[0] + r[4] * v[1] + r[5] * v[2],
                 r[6] * v[0] + r[7] * v[1] + r[8] * v[2]}};
}

namespace {

// The decomposition keeps a diagonal's signs as scale factors. Two negative
// factors are no reflection but a half turn about the third axis: fold it into
// the rotation, so that an exact half turn is read as a turn, not a scale.
void fold_half_turn(Quat& rotation, Vec3& scale) {
    const int negatives = int(scale[0] < 0) + int(scale[1] < 0) + int(scale[2] < 0);
    // With one or three negatives the matrix mirrors, which no rotation can express, so the signs
    // stay in the scale.
    if (negatives != 2) return;
    // The one positive factor names the turn's axis: scale (-2, -3, 1) gives half = (0, 0, 1, 0)
    // and leaves (2, 3, 1). Both callers rule out a zero determinant first, as a zero third factor
    // would leave half without a component.
    const Quat half{{scale[0] > 0 ? 1.0f : 0.0f, scale[1] > 0 ? 1.0f : 0.0f, scale[2] > 0 ? 1.0f : 0.0f, 0.0f}};
    for (std::size_t k = 0; k < 3; ++k) scale[k] = std::fabs(scale[k]);
    // The half turn goes on the right because it acts on the scaled vector before the rotation
    // does: R·S = R·H·|S|.
    rotation = multiply(rotation, half);
}

}  // namespace

Result<WorldTransform> TransformCache::world_transform(const std::string& path) const {
    KORVANE_USD_TRY(prim, stage_.prim_at(path));
    KORVANE_USD_TRY(world, stage_.world_transform(prim));
    auto parts = world.affine_components();
    if (!parts) {
        // Wrapping puts the prim path into the message and keeps the first error as its cause.
        return velor_utils::error(
            Error::wrap(fmt::format(kWorldTransformFailed, path, parts.error().message), parts.error()));
    }
    WorldTransform out;
    bool finite = true;
    for (std::size_t i = 0; i < 3; ++i) {
        // A double such as 1e300 is finite in the stage but not as a float, so finiteness is
        // tested after the cast.
        out.translation[i] = static_cast<float>(parts->translation[i]);
        finite = finite && std::isfinite(out.translation[i]);
    }
    for (std::size_t i = 0; i < 9; ++i) {
        out.linear[i] = static_cast<float>(parts->linear[i]);
        finite = finite && std::isfinite(out.linear[i]);
    }
    if (!finite) return fail(fmt::format(kNonFiniteAfterConversion, path));
    return out;
}

// Finds the rotation nearest in meaning to the matrix and tells whether the matrix is more than
// that rotation. A mirror or a scale sets the flag rather than failing.
Result<RigidRotation> rigid_rotation(const Linear& linear, const std::string& path) {
    Quat q = Quat::identity();
    if (determinant(linear) != 0.0f) {
        auto parts = descriptor_form(linear).decompose_to_rotation_scale();
        if (!parts) return fail(fmt::format(kInvalidLinear, path, parts.error()));
        q = parts->outer ? multiply(parts->outer->rotation, parts->rotation) : parts->rotation;
        if (!parts->outer) fold_half_turn(q, parts->scale);
    } else {
        Eigen::Matrix3d m;
        for (std::size_t r = 0; r < 3; ++r)
            for (std::size_t c = 0; c < 3; ++c) m(Eigen::Index(r), Eigen::Index(c)) = a(linear, r, c);
        // A singular matrix has no unique rotation and scale, so U·Vᵀ from the decomposition
        // serves as the closest orthogonal matrix.
        const Eigen::JacobiSVD<Eigen::Matrix3d> svd(m, Eigen::ComputeFullU | Eigen::ComputeFullV);
        Eigen::Matrix3d u = svd.matrixU();
        const Eigen::Matrix3d v = svd.matrixV();
        // Eigen sorts singular values in falling order, so column 2 belongs to the zero one:
        // flipping it removes a reflection without worsening the fit. For diag(1, 0, 1) the result
        // is the identity.
        if ((u * v.transpose()).determinant() < 0) u.col(2) = -u.col(2);
        q = quat_from_matrix(u * v.transpose());
    }
    // Residual S = R(q)ᵀ·A against the identity.
    const std::array<float, 9> r = rotation_matrix(q);
    // Starting at 1 keeps the tolerance at 1e-6 or more, and large entries widen it in step with
    // float rounding. A uniform scale of 2 has deviation 1 against 2e-6 and counts as non-rigid.
    float largest = 1.0f;
    float deviation = 0.0f;
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) {
            float s = 0;
            // The row-major r is read as [k * 3 + i], which is its transpose.
            for (std::size_t k = 0; k < 3; ++k) s += r[k * 3 + i] * a(linear, k, j);
            if (std::isnan(s)) continue;
            largest = std::max(largest, std::fabs(s));
            deviation = std::max(deviation, std::fabs(s - (i == j ? 1.0f : 0.0f)));
        }
    }
    return RigidRotation{q, deviation > 1e-6f * largest};
}

Result<LocalTransform> rigid_transform(const WorldTransform& body, const std::optional<WorldTransform>& parent,
                                       const std::string& path) {
    KORVANE_USD_TRY(own, rigid_rotation(body.linear, path));
    LocalTransform out;
    out.non_rigid = own.non_rigid;
    if (parent) {
        KORVANE_USD_TRY(p, rigid_rotation(parent->linear, path));
        // The parent's scale is left in, so offsets keep world units. With a parent at (1, 0, 0)
        // turned 90° about Z and a body at (1, 2, 0), the difference (0, 2, 0) becomes (2, 0, 0).
        const Quat inv = conjugate(p.rotation);
        out.rotation = multiply(inv, own.rotation);
        out.translation = rotate(inv, Vec3{{body.translation[0] - parent->translation[0],
                                            body.translation[1] - parent->translation[1],
                                            body.translation[2] - parent->translation[2]}});
    } else {
        out.rotation = own.rotation;
        out.translation = body.translation;
    }
    return out;
}

// An empty optional means a singular matrix, which is no error; a failure means numbers that
// cannot be used. Without a body the result is relative to the world.
Result<std::optional<LocalTransform>> geometry_transform(const WorldTransform& geometry,
                                                         const std::optional<WorldTransform>& body,
                                                         const std::string& path) {
    Vec3 t = geometry.translation;
    Linear l = geometry.linear;
    if (body) {
        KORVANE_USD_TRY(b, rigid_rotation(body->linear, path));
        const Quat inv = conjugate(b.rotation);
        t = rotate(inv, Vec3{{geometry.translation[0] - body->translation[0],
                              geometry.translation[1] - body->translation[1],
                              geometry.translation[2] - body->translation[2]}});
        // Rᵀ·A is formed column by column, as each column of A is a vector to rotate. The body's
        // own scale stays in l.
        for (std::size_t c = 0; c < 3; ++c) {
            const Vec3 col = rotate(inv, Vec3{{geometry.linear[c * 3], geometry.linear[c * 3 + 1], geometry.linear[c * 3 + 2]}});
            for (std::size_t i = 0; i < 3; ++i) l[c * 3 + i] = col[i];
        }
        // Finite inputs can still overflow here: 3e38 - (-3e38) is infinite as a float.
        bool finite = std::isfinite(t[0]) && std::isfinite(t[1]) && std::isfinite(t[2]);
        for (const float v : l) finite = finite && std::isfinite(v);
        if (!finite) return fail(fmt::format(kNonFiniteRelative, path));
    }
    if (determinant(l) == 0.0f) return std::optional<LocalTransform>();
    auto parts = descriptor_form(l).decompose_to_rotation_scale();
    if (!parts) return fail(fmt::format(kInvalidLinear, path, parts.error()));
    LocalTransform out;
    out.translation = t;
    if (parts->outer) {
        // Rotation times axis scale cannot hold this matrix, so it is kept whole beside an
        // identity rotation.
        out.rotation = Quat::identity();
        out.linear = l;
    } else {
        out.rotation = parts->rotation;
        // Must run before the scale is copied below, since it changes both.
        fold_half_turn(out.rotation, parts->scale);
        out.linear = {parts->scale[0], 0, 0, 0, parts->scale[1], 0, 0, 0, parts->scale[2]};
    }
    return std::optional<LocalTransform>(out);
}

PrimitiveScale primitive_scale(const Linear& l) {
    if (off_diagonal_zero(l)) return {{std::fabs(l[0]), std::fabs(l[4]), std::fabs(l[8])}, false};
    PrimitiveScale out{{}, true};
    for (std::size_t i = 0; i < 3; ++i) {
        // Takes the length of row i, not of a column: a row (3, 4, 0) gives 5. The flag set above
        // tells the caller that the matrix was not diagonal.
        out.scale[i] = std::sqrt(a(l, i, 0) * a(l, i, 0) + a(l, i, 1) * a(l, i, 1) + a(l, i, 2) * a(l, i, 2));
    }
    return out;
}

}  // namespace usd2kvr::util
