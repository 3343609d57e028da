/*
 * Builds the matrix that takes a prim's points into its parent's space from the transform ops
 * authored on it. The op order is read first, then walked from its last entry to its first: each
 * op is looked up and type-checked by name, turned into a 4x4 matrix, inverted if its name asks
 * for that, and multiplied in. Matrices are row-major and act on row vectors, so translation sits
 * in elements 12 to 14 and the left factor of a product applies first. Failures travel back as
 * results that carry a message.
 */
#include "korvane_usd_scene/transform.hpp"

#include <fmt/format.h>

#include "korvane_math/quaternion_row.hpp"
#include "velor_utils/format.hpp"

#include <cmath>

namespace korvane_usd_scene::transform {

namespace {

constexpr double kDegrees = 0.017453292519943295;
constexpr std::string_view kInvert = "!invert!";
constexpr std::string_view kReset = "!resetXformStack!";

enum class Shape : std::uint8_t { Scalar, Vector, Quaternion, Matrix };

struct OpKind {
    std::string_view name;
    Shape shape;
};

// The shape listed here decides which value kinds load_default_xform_op accepts, and so which
// variant alternative op_matrix may take out. op_matrix also reads meaning from the spelling: the
// prefix, the final axis letter and the length. A new entry needs a matching branch there, because
// a name that fits no earlier branch is treated as a rotation.
constexpr OpKind kOpKinds[] = {
    {"translate", Shape::Vector}, {"translateX", Shape::Scalar}, {"translateY", Shape::Scalar},
    {"translateZ", Shape::Scalar}, {"scale", Shape::Vector},     {"scaleX", Shape::Scalar},
    {"scaleY", Shape::Scalar},     {"scaleZ", Shape::Scalar},    {"rotateX", Shape::Scalar},
    {"rotateY", Shape::Scalar},    {"rotateZ", Shape::Scalar},   {"rotateXYZ", Shape::Vector},
    {"rotateXZY", Shape::Vector},  {"rotateYXZ", Shape::Vector}, {"rotateYZX", Shape::Vector},
    {"rotateZXY", Shape::Vector},  {"rotateZYX", Shape::Vector}, {"orient", Shape::Quaternion},
    {"transform", Shape::Matrix},
};

const char* expected_text(Shape shape) {
    switch (shape) {
        case Shape::Scalar: return "numeric scalar";
        case Shape::Vector: return "3D numeric vector";
        case Shape::Quaternion: return "quaternion";
        case Shape::Matrix: return "4x4 double matrix";
    }
    return "";
}

// Matching is strict about shape but not about precision: rotateX takes an Int or a Half alike,
// while a Vec3f for it is refused. The std::get calls in op_matrix depend on this check having
// passed.
bool accepts(Shape shape, ValueKind k) {
    using K = ValueKind;
    switch (shape) {
        case Shape::Scalar: return k == K::Int || k == K::Int64 || k == K::Half || k == K::Float || k == K::Double;
        case Shape::Vector: return k == K::Vec3h || k == K::Vec3f || k == K::Vec3d;
        case Shape::Quaternion: return k == K::Quath || k == K::Quatf || k == K::Quatd;
        case Shape::Matrix: return k == K::Matrix4d;
    }
    return false;
}

// Integer kinds keep their numbers in ints and the others in reals, so the storage class has to be
// asked first. An index beyond the stored components throws through at().
double component(const Value& v, std::size_t i) {
    return kind_info(v.kind).storage == Storage::Signed ? double(v.ints.at(i)) : v.reals.at(i);
}

// The two axes after the given one, counted cyclically, span the plane of rotation. For axis 2 (Z)
// they are 0 and 1, so 90 degrees sets m[1] to 1 and m[4] to -1, and the row vector (1,0,0) turns
// into (0,1,0).
Matrix4d axis_rotation(int axis, double degrees) {
    const double c = std::cos(degrees * kDegrees);
    const double s = std::sin(degrees * kDegrees);
    Matrix4d m = identity();
    auto at = [&](int r, int col) -> double& { return m[std::size_t(r * 4 + col)]; };
    const int a = (axis + 1) % 3;
    const int b = (axis + 2) % 3;
    at(a, a) = c;
    at(a, b) = s;
    at(b, a) = -s;
    at(b, b) = c;
    return m;
}

// An op without a value becomes identity, and that test has to come first because std::get throws
// on an alternative that is not held. The inverse flag is left to the caller.
Matrix4d op_matrix(const DefaultXformOp& op) {
    Matrix4d m = identity();
    if (std::holds_alternative<Absent>(op.value)) return m;
    const std::string_view kind = op.kind;
    if (kind == "transform") return std::get<Matrix>(op.value).m;
    if (kind == "orient") {
        const auto [w, x, y, z] = std::get<Quaternion>(op.value).wxyz;
        // These are the rotation terms laid out for row vectors, and they hold for a unit
        // quaternion, which the loader provides. With w and z both about 0.7071, a quarter turn
        // about Z, the first row comes out as 0, 1, 0, 0.
        m = {1 - 2 * (y * y + z * z), 2 * (x * y + w * z),     2 * (x * z - w * y),     0,
             2 * (x * y - w * z),     1 - 2 * (x * x + z * z), 2 * (y * z + w * x),     0,
             2 * (x * z + w * y),     2 * (y * z - w * x),     1 - 2 * (x * x + y * y), 0,
             0,                       0,                       0,                       1};
        return m;
    }
    // The axis has meaning just for names that end in a single axis letter. For translate, scale
    // and the three-letter rotations the value is computed but not used.
    const int axis = kind.ends_with('X') ? 0 : kind.ends_with('Y') ? 1 : 2;
    if (kind.starts_with("translate")) {
        if (kind == "translate") {
            const auto& v = std::get<Vector>(op.value).v;
            m[12] = v[0];
            m[13] = v[1];
            m[14] = v[2];
        } else {
            m[std::size_t(12 + axis)] = std::get<Scalar>(op.value).v;
        }
        return m;
    }
    if (kind.starts_with("scale")) {
        if (kind == "scale") {
            const auto& v = std::get<Vector>(op.value).v;
            m[0] = v[0];
            m[5] = v[1];
            m[10] = v[2];
        } else {
            m[std::size_t(axis * 5)] = std::get<Scalar>(op.value).v;
        }
        return m;
    }
    if (kind.size() == 7) return axis_rotation(axis, std::get<Scalar>(op.value).v);  // rotateX/Y/Z
    const auto& angles = std::get<Vector>(op.value).v;
    // The letters after "rotate" give the order of application, left to right. Angles are picked
    // by axis, not by position: rotateZYX applies Z first with angles[2] and X last with
    // angles[0].
    for (const char letter : kind.substr(6)) {
        const int a = letter - 'X';
        m = multiply(m, axis_rotation(a, angles[std::size_t(a)]));
    }
    return m;
}

// A quaternion's components in the precision the file gave them.
std::string authored_row(const Value& value, const std::array<double, 4>& row) {
    // Components are held as doubles whatever their kind, so half and float rows are narrowed
    // again before printing.
    const auto text = [&](double v) {
        return value.kind == ValueKind::Quatd ? velor_utils::format::debug(v)
                                              : velor_utils::format::debug(static_cast<float>(v));
    };
    return fmt::format("[{}, {}, {}, {}]", text(row[0]), text(row[1]), text(row[2]), text(row[3]));
}

// There are three outcomes to tell apart: an error when the attribute is not a token or string
// array, an empty optional when the prim or the attribute's value is missing, and otherwise the
// list, which may be empty. Callers test the result before the optional.
Result<std::optional<std::vector<std::string>>> xform_op_order(const AnyXformable& prim) {
    const ComposedPrim* p = prim.stage->prim(prim.path);
    if (!p) return std::optional<std::vector<std::string>>();
    auto value = prim.stage->default_value(*p, "xformOpOrder");
    if (!value) return std::optional<std::vector<std::string>>();
    if (value->kind != ValueKind::TokenVec && value->kind != ValueKind::StringVec) {
        return fail(fmt::format("xformOpOrder on `{}` must be a token array", prim.path));
    }
    return std::optional<std::vector<std::string>>(value->texts);
}

}  // namespace

Matrix4d identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

// With row vectors the product applies a first and then b. The sum goes into a separate array, so
// the result may be assigned back to one of the arguments, as op_matrix does.
Matrix4d multiply(const Matrix4d& a, const Matrix4d& b) {
    Matrix4d out{};
    for (std::size_t i = 0; i < 4; ++i)
        for (std::size_t j = 0; j < 4; ++j) {
            double sum = 0;
            for (std::size_t k = 0; k < 4; ++k) sum += a[i * 4 + k] * b[k * 4 + j];
            out[i * 4 + j] = sum;
        }
    return out;
}

std::optional<Matrix4d> inverse(const Matrix4d& m) {
    // Gauss-Jordan elimination with partial pivoting.
    std::array<double, 32> a{};
    // Each of the four rows has eight columns: the left half starts as m, the right half as
    // identity. Reducing the left half to identity leaves the inverse in the right half.
    for (std::size_t r = 0; r < 4; ++r) {
        for (std::size_t c = 0; c < 4; ++c) a[r * 8 + c] = m[r * 4 + c];
        a[r * 8 + 4 + r] = 1;
    }
    for (std::size_t col = 0; col < 4; ++col) {
        std::size_t pivot = col;
        for (std::size_t r = col + 1; r < 4; ++r)
            if (std::fabs(a[r * 8 + col]) > std::fabs(a[pivot * 8 + col])) pivot = r;
        // The test is for an exact zero, so a nearly singular matrix still gets an inverse, with
        // large entries. The finite check also stops a NaN that sits in the pivot place.
        if (a[pivot * 8 + col] == 0.0 || !std::isfinite(a[pivot * 8 + col])) return std::nullopt;
        for (std::size_t c = 0; c < 8; ++c) std::swap(a[col * 8 + c], a[pivot * 8 + c]);
        // The pivot is copied because the loop below overwrites its cell with 1 partway along the
        // row; the factor f further down is copied for the same reason.
        const double p = a[col * 8 + col];
        for (std::size_t c = 0; c < 8; ++c) a[col * 8 + c] /= p;
        for (std::size_t r = 0; r < 4; ++r) {
            if (r == col) continue;
            const double f = a[r * 8 + col];
            for (std::size_t c = 0; c < 8; ++c) a[r * 8 + c] -= f * a[col * 8 + c];
        }
    }
    Matrix4d out{};
    for (std::size_t r = 0; r < 4; ++r)
        for (std::size_t c = 0; c < 4; ++c) out[r * 4 + c] = a[r * 8 + 4 + c];
    return out;
}

Error invalid_xform_op_kind(std::string_view prim_path, std::string_view op_name, std::string_view kind,
                            const std::optional<std::string>& type_name) {
    return Error{type_name ? fmt::format(kUnknownKindTyped, op_name, kind, prim_path, *type_name)
                           : fmt::format(kUnknownKindUntyped, op_name, kind, prim_path),
                 nullptr};
}

Error invalid_xform_op_value(std::string_view prim_path, std::string_view op_name, std::string_view kind,
                             std::string_view expected, std::string_view authored) {
    return Error{fmt::format(kInvalidValue, op_name, kind, prim_path, expected, authored), nullptr};
}

std::optional<std::array<double, 4>> value_to_quat_wxyz(const Value& value) {
    if (value.kind != ValueKind::Quath && value.kind != ValueKind::Quatf && value.kind != ValueKind::Quatd)
        return std::nullopt;
    return std::array<double, 4>{value.reals.at(0), value.reals.at(1), value.reals.at(2), value.reals.at(3)};
}

// An op name is split into an optional inversion prefix, the attribute name and the kind.
// "!invert!xformOp:translate:pivot" sets inverse, reads the attribute "xformOp:translate:pivot"
// and has the kind "translate".
Result<DefaultXformOp> load_default_xform_op(const AnyXformable& prim, std::string_view op_name) {
    DefaultXformOp out;
    std::string_view name = op_name;
    if (name.size() >= kInvert.size() && name.starts_with(kInvert)) {
        out.inverse = true;
        name.remove_prefix(kInvert.size());
    }
    std::string_view kind = name;
    if (kind.starts_with("xformOp:")) kind.remove_prefix(8);
    kind = kind.substr(0, kind.find(':'));
    out.kind = std::string(kind);
    const ComposedPrim* p = prim.stage->prim(prim.path);
    const std::optional<std::string> type_name = p ? prim.stage->type_name(*p, name) : std::nullopt;
    const OpKind* op_kind = nullptr;
    for (const OpKind& k : kOpKinds) if (k.name == kind) op_kind = &k;
    // The kind is judged before the value is looked up, so an unknown op fails even when nothing
    // is authored for it.
    if (!op_kind) return velor_utils::error(invalid_xform_op_kind(prim.path, op_name, kind, type_name));
    std::optional<Value> value = p ? prim.stage->default_value(*p, name) : std::nullopt;
    if (!value) {
        // An attribute with samples but no default is refused rather than quietly treated as
        // identity. With neither, the op is returned without a value and has no effect.
        if (p && !prim.stage->time_samples(*p, name).empty()) {
            return fail(fmt::format(kTimeSampled, name, prim.path));
        }
        return out;
    }
    if (!accepts(op_kind->shape, value->kind)) {
        return velor_utils::error(invalid_xform_op_value(prim.path, op_name, kind, expected_text(op_kind->shape),
                                                         type_name ? *type_name : std::string(kind_name(value->kind))));
    }
    switch (op_kind->shape) {
        case Shape::Scalar: out.value = Scalar{component(*value, 0)}; break;
        case Shape::Vector: out.value = Vector{{component(*value, 0), component(*value, 1), component(*value, 2)}}; break;
        case Shape::Quaternion: {
            // The rotation the row points to, as USD turns any quaternion into one.
            const std::array<double, 4> wxyz = *value_to_quat_wxyz(*value);
            const auto unit = korvane_math::unit_quaternion_row(wxyz.data());
            // A row that yields no unit quaternion has no rotation to give, so the message shows
            // the components as authored, not a normalized form.
            if (!unit) return fail(fmt::format(kNoRotation, op_name, prim.path, authored_row(*value, wxyz)));
            out.value = Quaternion{*unit};
            break;
        }
        case Shape::Matrix: {
            Matrix m;
            std::copy(value->reals.begin(), value->reals.begin() + 16, m.m.begin());
            out.value = m;
            break;
        }
    }
    return out;
}

Result<bool> AnyXformable::has_reset_xform_stack() const {
    auto order = xform_op_order(*this);
    if (!order) return velor_utils::error(order.error());
    if (!*order) return false;
    return std::find((*order)->begin(), (*order)->end(), kReset) != (*order)->end();
}

// Walking the order backwards while multiplying on the right makes the last op apply first. For
// [translate, rotateZ] the product is rotateZ times translate: a point is rotated, then moved.
Result<Matrix4d> AnyXformable::default_local_to_parent_transform() const {
    auto order = xform_op_order(*this);
    if (!order) return velor_utils::error(order.error());
    Matrix4d accumulated = identity();
    if (!*order) return accumulated;
    const std::vector<std::string>& ops = **order;
    std::size_t i = ops.size();
    while (i > 0) {
        const std::string& current = ops[i - 1];
        if (i >= 2) {
            const std::string& before = ops[i - 2];
            // An op directly beside its own inverse contributes nothing, so the pair is skipped
            // without inverting. A scale of 0 next to its inverse therefore passes, though alone
            // its inverse would be singular. Just neighbours cancel; an outer pair around them is
            // multiplied out.
            const bool cancel = (current.starts_with(kInvert) && current.substr(kInvert.size()) == before) ||
                                (before.starts_with(kInvert) && before.substr(kInvert.size()) == current);
            if (cancel) {
                // Both names of the pair point to the same attribute, so loading one of them is
                // enough to report a bad kind or value.
                auto checked = load_default_xform_op(*this, current);
                if (!checked) return velor_utils::error(checked.error());
                i -= 2;
                continue;
            }
        }
        // Since the walk comes from the end, stopping here keeps the ops listed after the reset
        // and leaves those before it unread.
        if (current == kReset) break;
        auto op = load_default_xform_op(*this, current);
        if (!op) return velor_utils::error(op.error());
        Matrix4d m = op_matrix(*op);
        if (op->inverse) {
            auto inv = inverse(m);
            if (!inv) return fail(fmt::format(kSingular, current));
            m = *inv;
        }
        accumulated = multiply(accumulated, m);
        --i;
    }
    return accumulated;
}

Result<void> validate_affine_matrix(const Matrix4d& m) {
    // Finiteness has to be tested first: a comparison with NaN is false, so a NaN in the last
    // column would slip through the tolerance tests below.
    for (const double v : m) if (!std::isfinite(v)) return fail(kNonFinite);
    if (std::fabs(m[3]) > 1e-10 || std::fabs(m[7]) > 1e-10 || std::fabs(m[11]) > 1e-10 || std::fabs(m[15] - 1) > 1e-10)
        return fail(kNonAffine);
    return {};
}

// Validation comes first because the split drops the fourth column, which loses nothing while that
// column is 0, 0, 0, 1 within the tolerance.
Result<UsdTransform::Components> UsdTransform::affine_components() const {
    if (auto ok = validate_affine_matrix(matrix); !ok) return velor_utils::error(ok.error());
    Components c;
    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t col = 0; col < 3; ++col) c.linear[r * 3 + col] = matrix[r * 4 + col];
    c.translation = {matrix[12], matrix[13], matrix[14]};
    return c;
}

}  // namespace korvane_usd_scene::transform
