#pragma once
// Linear and affine transforms of mesh space: a LinearTransform is a 3×3
// matrix held either as a per-axis scale or as the full matrix; both forms
// mean the matrix and compare and hash by it. An AffineTransform adds an
// optional translation (p ↦ linear·p + translation).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "korvane_scene_descriptor/math.hpp"
#include "korvane_scene_descriptor/schema/schema.hpp"
#include "velor_utils/result.hpp"

namespace korvane_scene_descriptor::tools::affine_trans {

inline constexpr std::string_view kNonFinite = "linear transform contains non-finite values";
inline constexpr std::string_view kSingular = "linear transform is singular";
inline constexpr std::string_view kNoLeftVectors = "linear transform SVD did not produce left singular vectors";
inline constexpr std::string_view kNoRightVectors = "linear transform SVD did not produce right singular vectors";
// The document form, read by the scene-document readers.
inline constexpr std::string_view kLinearExpectation = "an array of 3 (scale) or 9 (row-major matrix) finite numbers";
inline constexpr std::string_view kLinearNotFinite = "linear transform values must be finite";

// R_o · diag(s_o) · R · diag(s); without outer, R · diag(s).
struct RotationScale {
    struct Outer {
        Quat rotation;
        Vec3 scale;
        bool operator==(const Outer&) const = default;
    };
    std::optional<Outer> outer;
    Quat rotation = Quat::identity();
    Vec3 scale{{1.0f, 1.0f, 1.0f}};
    bool operator==(const RotationScale&) const = default;
};

namespace linear_transform {
using Scale = schema::Newtype<Vec3, struct ScaleTag>;
using Linear = schema::Newtype<Mat3, struct LinearTag>;  // row-major
}  // namespace linear_transform

struct LinearTransform : std::variant<linear_transform::Scale, linear_transform::Linear> {
    using variant::variant;
    using variant::operator=;

    static LinearTransform scale(float sx, float sy, float sz) { return linear_transform::Scale{Vec3{{sx, sy, sz}}}; }
    static LinearTransform linear(const Mat3& m) { return linear_transform::Linear{m}; }
    // The matrix form normalised towards Scale: a matrix whose six
    // off-diagonal entries are all exactly zero (−0 included) is a Scale.
    static LinearTransform from_matrix(const Mat3& m);

    bool is_scale() const { return index() == 0; }
    Mat3 matrix() const;
    // True when the transform is exactly the identity.
    bool is_identity() const;

    // Every number finite, determinant (float32) not exactly zero.
    velor_utils::Result<void> validate() const;
    velor_utils::Result<RotationScale> decompose_to_rotation_scale() const;

    // Entry-wise float equality of the matrices, whatever the variants.
    friend bool operator==(const LinearTransform& a, const LinearTransform& b);
};

constexpr auto describe(std::type_identity<LinearTransform>) { return schema::custom("LinearTransform"); }

// The nine matrix entries row by row, each as the bit pattern of entry + 0.0:
// equal transforms hash alike, −0 and +0 included.
std::size_t hash_value(const LinearTransform& transform);

struct AffineTransform {
    std::optional<LinearTransform> linear;  // absent: the identity
    std::optional<Vec3> translation;        // absent: zero
    bool operator==(const AffineTransform&) const = default;
};

constexpr auto describe(std::type_identity<AffineTransform>) {
    using namespace schema;
    return record("AffineTransform", optional("linear", &AffineTransform::linear),
                  optional("translation", &AffineTransform::translation));
}

// a × b: the map p ↦ a·(b·p).
LinearTransform operator*(const LinearTransform& a, const LinearTransform& b);
// l × t: the map p ↦ l·(t.linear·p + t.translation); identity and zero parts
// of the result are absent.
AffineTransform operator*(const LinearTransform& l, const AffineTransform& t);

}  // namespace korvane_scene_descriptor::tools::affine_trans

template <>
struct std::hash<korvane_scene_descriptor::tools::affine_trans::LinearTransform> {
    std::size_t operator()(const korvane_scene_descriptor::tools::affine_trans::LinearTransform& t) const {
        return hash_value(t);
    }
};
