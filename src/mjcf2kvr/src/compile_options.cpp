/*
 * Turns the compiler settings into concrete options, and the rotation and limit attributes of
 * elements into quaternions and checked ranges. CompileOptions::from settles the defaults once;
 * compile_orientation then reads the angle unit and Euler order from the result, while
 * obtain_range is given the autolimits choice as a plain flag. Quaternions are built here in the
 * order x, y, z, w, although the model's quat attribute starts with w. Bad input comes back as a
 * compile error, not as an exception or a silent repair, except for a zero z axis, which means no
 * rotation.
 */
#include "mjcf2kvr/compile_options.hpp"

#include <fmt/format.h>

#include "korvane_math/ext/unit_quat_ext.hpp"
#include "korvane_math/quaternion_row.hpp"
#include "velor_utils/format.hpp"

#include <cmath>
#include <span>

namespace mjcf2kvr::context {

CompileOptions CompileOptions::from(const vazo_vivaru::model::Compiler& compiler) {
    CompileOptions options;
    // Only an explicit Radian switches degrees off; an unset angle unit means degrees.
    options.degree = compiler.angle != vazo_vivaru::model::AngleUnit::Radian;
    options.autolimits = compiler.auto_limits.value_or(true);
    options.fitaabb = compiler.fitaabb.value_or(false);
    options.compress = compiler.compress.value_or(false);
    options.eulerseq = compiler.euler_seq.value_or(vazo_vivaru::model::EulerSeq::XYZ);
    return options;
}

}  // namespace mjcf2kvr::context

namespace mjcf2kvr::compile {

namespace {

using korvane_math::Vec3;
using korvane_scene_descriptor::Quat;
using LoadError = common_compiler::error::LoadError;

// The half turn about x as single-precision cos(π/2) leaves it.
constexpr Quat kHalfTurnX{{1.0f, 0.0f, 0.0f, -4.371139e-8f}};

// There is no check for zero length. from_columns meets this, as the component it derives from the
// square root is about one half or more for a proper rotation.
Quat normalized(const korvane_math::Quat& q) {
    const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return Quat{{q.x / n, q.y / n, q.z / n, q.w / n}};
}

// The standard conversion of a rotation matrix given by its columns.
Quat from_columns(const Vec3& x, const Vec3& y, const Vec3& z) {
    // The branches pick the largest quaternion component to divide by, which keeps s well away
    // from zero. The identity has trace 3, so s is 4 and w is 1. A half turn about z has trace -1
    // and lands in the last branch, where s is again 4 and z is 1.
    const float trace = x[0] + y[1] + z[2];
    Quat q;
    if (trace > 0.0f) {
        const float s = std::sqrt(trace + 1.0f) * 2.0f;
        q = Quat{{(y[2] - z[1]) / s, (z[0] - x[2]) / s, (x[1] - y[0]) / s, 0.25f * s}};
    } else if (x[0] > y[1] && x[0] > z[2]) {
        const float s = std::sqrt(1.0f + x[0] - y[1] - z[2]) * 2.0f;
        q = Quat{{0.25f * s, (y[0] + x[1]) / s, (z[0] + x[2]) / s, (y[2] - z[1]) / s}};
    } else if (y[1] > z[2]) {
        const float s = std::sqrt(1.0f + y[1] - x[0] - z[2]) * 2.0f;
        q = Quat{{(y[0] + x[1]) / s, 0.25f * s, (z[1] + y[2]) / s, (z[0] - x[2]) / s}};
    } else {
        const float s = std::sqrt(1.0f + z[2] - x[0] - y[1]) * 2.0f;
        q = Quat{{(z[0] + x[2]) / s, (z[1] + y[2]) / s, 0.25f * s, (x[1] - y[0]) / s}};
    }
    return normalized(q);
}

// The vector must not be zero. Callers test the squared length first, or pass a cross product of
// two orthogonal unit vectors, whose length is one.
Vec3 unit(const Vec3& v) { return (1.0f / korvane_math::norm(v)) * v; }

LoadError zero(std::string_view form, std::string_view what, std::string_view where) {
    return LoadError::compile(fmt::format(kZeroOrientation, form, what, where));
}

}  // namespace

Quat from_euler(const std::array<float, 3>& radians, vazo_vivaru::model::EulerSeq seq) {
    // The sequence's declaration order is the order the shared constructor numbers them.
    return Quat{
        korvane_math::ext::UnitQuatExt::from_euler(static_cast<uint8_t>(seq), radians[0], radians[1], radians[2])};
}

velor_utils::Result<Quat, LoadError> compile_orientation(const Orientation& o, const context::CompileOptions& options,
                                                         std::string_view where) {
    // The forms are tried in a fixed order and the first one present decides; any others on the
    // same element are ignored. With none present the result is the identity.
    if (o.quat) {
        const auto& [w, x, y, z] = *o.quat;
        const float row[4] = {x, y, z, w};
        if (const auto unit = korvane_math::normalised_quaternion(row)) return Quat{*unit};
        // Separates the two messages: only four exact zeros are reported as a zero norm, and any
        // other quaternion that can't be normalised gets the non-finite message with its values.
        if (w == 0.0f && x == 0.0f && y == 0.0f && z == 0.0f) return velor_utils::error(zero("quat", "norm", where));
        return velor_utils::error(LoadError::compile(
            fmt::format(kNonFiniteQuat, velor_utils::format::debug(std::span<const float>(*o.quat)), where)));
    }
    if (o.euler) {
        const auto& e = *o.euler;
        return from_euler({options.angle(e[0]), options.angle(e[1]), options.angle(e[2])}, options.eulerseq);
    }
    if (o.axis_angle) {
        const auto& a = *o.axis_angle;
        const Vec3 axis{{a[0], a[1], a[2]}};
        if (korvane_math::dot(axis, axis) == 0.0f) return velor_utils::error(zero("axisangle", "axis", where));
        const Vec3 n = unit(axis);
        // A quaternion holds half the angle. For axis 0 0 2 and 90 degrees, the axis becomes 0 0
        // 1, the half angle is 45 degrees and the result is about (0, 0, 0.707, 0.707).
        const float half = options.angle(a[3]) / 2.0f;
        const float s = std::sin(half);
        return Quat{{n[0] * s, n[1] * s, n[2] * s, std::cos(half)}};
    }
    if (o.xy_axes) {
        const auto& a = *o.xy_axes;
        const Vec3 x_raw{{a[0], a[1], a[2]}};
        const Vec3 y_raw{{a[3], a[4], a[5]}};
        if (korvane_math::dot(x_raw, x_raw) == 0.0f) return velor_utils::error(zero("xyaxes", "x axis", where));
        const Vec3 x = unit(x_raw);
        // Y is made orthogonal to X first, so that any pair of distinct axes
        // gives a proper rotation.
        const Vec3 y_orth = y_raw - korvane_math::dot(y_raw, x) * x;
        // A y axis parallel to x has nothing left after the projection: x = 1 0 0 and y = 2 0 0
        // give zero and fail here, while y = 1 1 0 leaves 0 1 0.
        if (korvane_math::dot(y_orth, y_orth) == 0.0f) return velor_utils::error(zero("xyaxes", "y axis", where));
        const Vec3 y = unit(y_orth);
        return from_columns(x, y, unit(korvane_math::cross(x, y)));
    }
    if (o.z_axis) {
        const auto& z = *o.z_axis;
        const Vec3 raw{{z[0], z[1], z[2]}};
        // Written as a negated comparison so that a NaN length also ends in the identity.
        if (!(korvane_math::dot(raw, raw) > 0.0f)) return Quat::identity();
        const Vec3 v = unit(raw);
        // This is the cross product of the z axis with v, the axis of the shortest turn from one
        // to the other, and c is the cosine of its angle. For v = 1 0 0 it is 0 1 0 with c = 0, a
        // quarter turn about y.
        const Vec3 a{{-v[1], v[0], 0.0f}};
        const float c = v[2];
        const float a2 = korvane_math::dot(a, a);
        // When v is nearly parallel to z the axis is too short to give a reliable direction, so
        // the sign of c alone chooses between no turn and a half turn. The two tests on c inside
        // keep acos within its domain if rounding pushes c to or past one.
        if (a2 > 1.4210855e-14f) {
            if (c <= -1.0f) return kHalfTurnX;
            if (c >= 1.0f) return Quat::identity();
            const float h = std::acos(c) / 2.0f;
            const Vec3 n = unit(a);
            const float s = std::sin(h);
            return Quat{{n[0] * s, n[1] * s, n[2] * s, std::cos(h)}};
        }
        return c < 0.0f ? kHalfTurnX : Quat::identity();
    }
    return Quat::identity();
}

velor_utils::Result<std::optional<std::array<float, 2>>, LoadError> obtain_range(
    vazo_vivaru::model::LimitedType limited, const std::optional<std::array<float, 2>>& range, bool autolimits,
    std::string_view prefix) {
    using L = vazo_vivaru::model::LimitedType;
    auto checked =
        [](std::array<float, 2> pair) -> velor_utils::Result<std::optional<std::array<float, 2>>, LoadError> {
        // Equal bounds pass. The negated form also rejects a pair containing NaN, which a plain
        // "greater than" test would let through.
        if (!(pair[0] <= pair[1])) {
            return velor_utils::error(LoadError::compile(
                fmt::format(kInvertedRange, velor_utils::format::debug(std::span<const float>(pair)))));
        }
        return pair;
    };
    // An empty optional means "no limit", which differs from the range 0 0 that an explicit True
    // without a range yields. In Auto, a range means a limit only while autolimits is on; with it
    // off, a given range is an error, so that it can't be ignored unnoticed.
    switch (limited) {
        case L::False:
            return std::nullopt;
        case L::True:
            return checked(range.value_or(std::array<float, 2>{0.0f, 0.0f}));
        case L::Auto:
            if (!range) return std::nullopt;
            if (autolimits) return checked(*range);
            return velor_utils::error(LoadError::compile(fmt::format(kAutolimitsOff, prefix, prefix)));
    }
    return std::nullopt;
}

}  // namespace mjcf2kvr::compile
