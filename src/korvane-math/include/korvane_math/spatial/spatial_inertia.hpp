#pragma once
// Spatial inertias (Featherstone, "Rigid Body Dynamics Algorithms", 2008, §2.13).

#include <cstddef>
#include <limits>

#include "korvane_math/spatial/spatial_vec.hpp"
#include "korvane_math/vec.hpp"

namespace korvane_math::spatial::spatial_inertia {

// A rigid body's inertia about a frame's origin, in that frame: the
// rotational inertia Ī about the origin, the mass m and the first mass
// moment h = m·c (c the centre of mass). Ten floats in that order.
struct RigidBodyInertia {
    SymMat3 inertia;
    float mass;
    Vec3 first_moment;

    static constexpr RigidBodyInertia zero() { return {SymMat3::zero(), 0.0f, Vec3::zero()}; }

    // A body of mass m with centre of mass c and rotational inertia
    // `about_com` about c (parallel-axis theorem: Ī = Ī_c − m [c]×[c]×).
    static constexpr RigidBodyInertia from_com(float mass, const Vec3& com, const SymMat3& about_com) {
        SymMat3 inertia = about_com;
        const float cc = dot(com, com);
        for (size_t r = 0; r < 3; ++r) {
            for (size_t c = r; c < 3; ++c) {
                inertia(r, c) += mass * ((r == c ? cc : 0.0f) - com[r] * com[c]);
            }
        }
        return {inertia, mass, mass * com};
    }

    // I·(ω; v) = (Ī ω + h × v; m v − h × ω).
    constexpr ForceVector operator*(const MotionVector& m) const {
        return {inertia * m.angular + cross(first_moment, m.linear), mass * m.linear - cross(first_moment, m.angular)};
    }

    // Sum of two bodies' inertias about the same origin, entry by entry.
    constexpr RigidBodyInertia& operator+=(const RigidBodyInertia& other) {
        for (size_t i = 0; i < 6; ++i) inertia.data[i] += other.inertia.data[i];
        mass += other.mass;
        for (size_t i = 0; i < 3; ++i) first_moment[i] += other.first_moment[i];
        return *this;
    }

    // h / m; the zero vector when |m| is below the float32 machine epsilon.
    constexpr Vec3 center_of_mass() const {
        const float m = mass < 0.0f ? -mass : mass;
        if (m < std::numeric_limits<float>::epsilon()) return Vec3::zero();
        return (1.0f / mass) * first_moment;
    }
};

static_assert(sizeof(RigidBodyInertia) == 10 * sizeof(float));

// A symmetric 6 x 6 inertia [[I, H], [Hᵀ, M]]: I and M as (xx, xy, xz, yy,
// yz, zz), then H column by column. Composite inertias of the mass-matrix
// routines are kept in this form.
struct ArticulatedBodyInertia {
    SymMat3 angular;
    SymMat3 linear;
    float coupling[9];

    static constexpr ArticulatedBodyInertia zero() {
        return {SymMat3::zero(), SymMat3::zero(), {0, 0, 0, 0, 0, 0, 0, 0, 0}};
    }

    // I = Ī, M = m·1, H = [h]×.
    static constexpr ArticulatedBodyInertia from_rigid(const RigidBodyInertia& body) {
        ArticulatedBodyInertia out{};
        out.assign_rigid(body);
        return out;
    }
    // In place, element by element (no temporary to copy in hot loops).
    constexpr void assign_rigid(const RigidBodyInertia& body) {
        const float m = body.mass;
        const Vec3& h = body.first_moment;
        for (size_t i = 0; i < 6; ++i) angular.data[i] = body.inertia.data[i];
        linear.data[0] = m;
        linear.data[1] = 0.0f;
        linear.data[2] = 0.0f;
        linear.data[3] = m;
        linear.data[4] = 0.0f;
        linear.data[5] = m;
        // [h]× column by column: (0, h_z, −h_y), (−h_z, 0, h_x), (h_y, −h_x, 0).
        coupling[0] = 0.0f;
        coupling[1] = h[2];
        coupling[2] = -h[1];
        coupling[3] = -h[2];
        coupling[4] = 0.0f;
        coupling[5] = h[0];
        coupling[6] = h[1];
        coupling[7] = -h[0];
        coupling[8] = 0.0f;
    }

    constexpr float h(size_t r, size_t c) const { return coupling[3 * c + r]; }
    constexpr Mat3 coupling_matrix() const {
        return Mat3{{coupling[0], coupling[3], coupling[6], coupling[1], coupling[4], coupling[7], coupling[2],
                     coupling[5], coupling[8]}};
    }
    constexpr void set_coupling(const Mat3& m) {
        for (size_t r = 0; r < 3; ++r) {
            for (size_t c = 0; c < 3; ++c) coupling[3 * c + r] = m(r, c);
        }
    }

    // (I ω + H v; Hᵀ ω + M v).
    constexpr ForceVector operator*(const MotionVector& m) const {
        const Vec3& w = m.angular;
        const Vec3& v = m.linear;
        const float* c = coupling;
        const Vec3 hv{{c[0] * v[0] + c[3] * v[1] + c[6] * v[2], c[1] * v[0] + c[4] * v[1] + c[7] * v[2],
                       c[2] * v[0] + c[5] * v[1] + c[8] * v[2]}};
        const Vec3 htw{{c[0] * w[0] + c[1] * w[1] + c[2] * w[2], c[3] * w[0] + c[4] * w[1] + c[5] * w[2],
                        c[6] * w[0] + c[7] * w[1] + c[8] * w[2]}};
        return {angular * w + hv, htw + linear * v};
    }

    // The product with a purely angular motion (ω; 0): (I ω; Hᵀ ω).
    constexpr ForceVector mul_angular(const Vec3& w) const {
        const float* c = coupling;
        return {angular * w, Vec3{{c[0] * w[0] + c[1] * w[1] + c[2] * w[2], c[3] * w[0] + c[4] * w[1] + c[5] * w[2],
                                   c[6] * w[0] + c[7] * w[1] + c[8] * w[2]}}};
    }
    // The product with a purely linear motion (0; v): (H v; M v).
    constexpr ForceVector mul_linear(const Vec3& v) const {
        const float* c = coupling;
        return {Vec3{{c[0] * v[0] + c[3] * v[1] + c[6] * v[2], c[1] * v[0] + c[4] * v[1] + c[7] * v[2],
                      c[2] * v[0] + c[5] * v[1] + c[8] * v[2]}},
                linear * v};
    }

    constexpr ArticulatedBodyInertia& operator+=(const ArticulatedBodyInertia& other) {
        for (size_t i = 0; i < 6; ++i) {
            angular.data[i] += other.angular.data[i];
            linear.data[i] += other.linear.data[i];
        }
        for (size_t i = 0; i < 9; ++i) coupling[i] += other.coupling[i];
        return *this;
    }

    // The 21 floats in storage order.
    float* data() { return angular.data; }
    const float* data() const { return angular.data; }
};

static_assert(sizeof(ArticulatedBodyInertia) == 21 * sizeof(float));

}  // namespace korvane_math::spatial::spatial_inertia

namespace korvane_math::spatial {
using spatial_inertia::ArticulatedBodyInertia;
using spatial_inertia::RigidBodyInertia;
}  // namespace korvane_math::spatial
