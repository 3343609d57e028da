/*
 * Declares the path from a prim's authored xform ops to one matrix. An op is loaded into a
 * DefaultXformOp, whose variant tells which shape of value it carries; AnyXformable yields the
 * combined local-to-parent matrix; UsdTransform splits a matrix into a linear part and a
 * translation. Operations that can refuse their input return a Result, and the message patterns
 * name the op and, mostly, the prim.
 */
#pragma once
// Xformable transforms: xformOpOrder with its ops, `!invert!` and
// `!resetXformStack!`, into one local-to-parent matrix. Matrices are sixteen
// doubles row by row for row vectors (p' = p·M), translation in row 3.

#include <array>
#include <optional>
#include <string>
#include <variant>

#include "korvane_usd_scene/error.hpp"
#include "korvane_usd_scene/prim.hpp"

namespace korvane_usd_scene::transform {

inline constexpr const char kTimeSampled[] =
    "time-sampled xformOp `{}` on `{}` has no default value; time-sampled transforms are unsupported";
inline constexpr const char kSingular[] = "xformOp `{}` matrix is singular and cannot be inverted";
inline constexpr const char kUnknownKindTyped[] =
    "invalid xformOp `{}` (kind `{}`) on `{}`: expected supported xform op kind, got unknown kind with authored type `{}`";
inline constexpr const char kUnknownKindUntyped[] =
    "invalid xformOp `{}` (kind `{}`) on `{}`: expected supported xform op kind, got unknown kind with no authored type";
inline constexpr const char kInvalidValue[] = "invalid xformOp `{}` (kind `{}`) on `{}`: expected {}, got authored type `{}`";
inline constexpr const char kNoRotation[] = "xformOp `{}` on `{}` is not a rotation: quaternion (w, x, y, z) {}";
inline constexpr const char kNonFinite[] = "cannot read non-finite USD transform";
inline constexpr const char kNonAffine[] = "cannot read non-affine USD transform";

using Matrix4d = std::array<double, 16>;
using Matrix3d = std::array<double, 9>;

Matrix4d identity();
// Argument order matters: with row vectors p·(a·b) applies a first and b second, so a child's
// local matrix goes to the left of its parent's.
Matrix4d multiply(const Matrix4d& a, const Matrix4d& b);
// The inverse, or none when the determinant is zero.
std::optional<Matrix4d> inverse(const Matrix4d& m);

// First alternative of the variant below, so a default-constructed DefaultXformOp holds no value
// rather than a zero scalar.
struct Absent {};
struct Scalar { double v; };
struct Vector { std::array<double, 3> v; };
struct Quaternion { std::array<double, 4> wxyz; };
struct Matrix { Matrix4d m; };

struct DefaultXformOp {
    std::variant<Absent, Scalar, Vector, Quaternion, Matrix> value;
    std::string kind;
    bool inverse = false;
};

// A prim seen as an xformable.
struct AnyXformable {
    // Shared ownership keeps the composed stage alive for as long as this view of one prim exists.
    std::shared_ptr<const ComposedStage> stage;
    std::string path;

    Result<bool> has_reset_xform_stack() const;
    Result<Matrix4d> default_local_to_parent_transform() const;
};

Result<DefaultXformOp> load_default_xform_op(const AnyXformable& prim, std::string_view op_name);
Error invalid_xform_op_kind(std::string_view prim_path, std::string_view op_name, std::string_view kind,
                            const std::optional<std::string>& type_name);
Error invalid_xform_op_value(std::string_view prim_path, std::string_view op_name, std::string_view kind,
                             std::string_view expected, std::string_view authored);
// An empty result carries no reason; the op and prim names for a message have to come from the
// caller.
std::optional<std::array<double, 4>> value_to_quat_wxyz(const Value& value);
// In row-vector form a matrix is affine when its last column, entries 3, 7, 11 and 15, is 0, 0, 0,
// 1; the translation sits in entries 12 to 14.
Result<void> validate_affine_matrix(const Matrix4d& m);

struct UsdTransform {
    Matrix4d matrix;
    struct Components {
        // Code that works with column vectors needs the transpose. A quarter turn about z that
        // takes x to y has the first row (0, 1, 0) here.
        Matrix3d linear;  // M[r][c] for r, c < 3, still in row-vector form
        std::array<double, 3> translation;
    };
    Result<Components> affine_components() const;
};

}  // namespace korvane_usd_scene::transform
