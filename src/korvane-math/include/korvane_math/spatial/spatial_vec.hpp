#pragma once
// Spatial (six-dimensional) vectors, angular part first (Featherstone,
// "Rigid Body Dynamics Algorithms", 2008, ch. 2): a motion (ω; v) or a
// force (n; f). The tag keeps motions and forces apart at compile time.

#include <cstddef>

#include "korvane_math/vec.hpp"

namespace korvane_math::spatial::spatial_vec {

struct Motion {};
struct Force {};

template <class Kind>
struct SpatialVector {
    Vec3 angular;
    Vec3 linear;

    static constexpr SpatialVector zero() { return SpatialVector{Vec3::zero(), Vec3::zero()}; }

    constexpr float operator[](size_t i) const { return i < 3 ? angular[i] : linear[i - 3]; }
    constexpr float& operator[](size_t i) { return i < 3 ? angular[i] : linear[i - 3]; }

    // The six floats in storage order, for Eigen::Map.
    float* data() { return angular.data; }
    const float* data() const { return angular.data; }
};

using MotionVector = SpatialVector<Motion>;
using ForceVector = SpatialVector<Force>;

static_assert(sizeof(MotionVector) == 6 * sizeof(float));

template <class K>
constexpr SpatialVector<K> operator+(const SpatialVector<K>& a, const SpatialVector<K>& b) {
    return {a.angular + b.angular, a.linear + b.linear};
}
template <class K>
constexpr SpatialVector<K> operator-(const SpatialVector<K>& a, const SpatialVector<K>& b) {
    return {a.angular - b.angular, a.linear - b.linear};
}
template <class K>
constexpr SpatialVector<K> operator-(const SpatialVector<K>& a) {
    return {-a.angular, -a.linear};
}
template <class K>
constexpr SpatialVector<K> operator*(float s, const SpatialVector<K>& a) {
    return {s * a.angular, s * a.linear};
}
template <class K>
constexpr SpatialVector<K>& operator+=(SpatialVector<K>& a, const SpatialVector<K>& b) {
    a.angular += b.angular;
    a.linear += b.linear;
    return a;
}
template <class K>
constexpr SpatialVector<K>& operator-=(SpatialVector<K>& a, const SpatialVector<K>& b) {
    a.angular -= b.angular;
    a.linear -= b.linear;
    return a;
}
template <class K>
constexpr bool operator==(const SpatialVector<K>& a, const SpatialVector<K>& b) {
    return a.angular == b.angular && a.linear == b.linear;
}

// Power pairing of a motion with a force: ω·n + v·f.
constexpr float dot(const MotionVector& m, const ForceVector& f) {
    return korvane_math::dot(m.angular, f.angular) + korvane_math::dot(m.linear, f.linear);
}

// v ×m m = (ω × m_ω; ω × m_u + u × m_ω) for v = (ω; u).
constexpr MotionVector cross_motion(const MotionVector& v, const MotionVector& m) {
    return {cross(v.angular, m.angular), cross(v.angular, m.linear) + cross(v.linear, m.angular)};
}

// v ×f f = (ω × f_n + u × f_f; ω × f_f) for v = (ω; u).
constexpr ForceVector cross_force(const MotionVector& v, const ForceVector& f) {
    return {cross(v.angular, f.angular) + cross(v.linear, f.linear), cross(v.angular, f.linear)};
}

}  // namespace korvane_math::spatial::spatial_vec

namespace korvane_math::spatial {
using spatial_vec::cross_force;
using spatial_vec::cross_motion;
using spatial_vec::dot;
using spatial_vec::Force;
using spatial_vec::ForceVector;
using spatial_vec::Motion;
using spatial_vec::MotionVector;
using spatial_vec::SpatialVector;
}  // namespace korvane_math::spatial
