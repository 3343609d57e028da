/*
 * Works out the mass, centre of mass and rotational inertia of links from authored values,
 * geometry sizes, densities and meshes. Each geometry yields a part with moments scaled by its
 * mass, the parts are compounded in the link frame, and authored link values then override the
 * result. Validation follows that merge, and the body is finally moved to the link origin. Shape
 * moments are per unit mass until a caller multiplies them. Mesh trouble takes two routes: a
 * missing mesh or missing triangles is an error, whereas a degenerate volume or tensor gives an
 * empty optional that leads to fallback values.
 */
#include "velorin_hl/model/inertial.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include <fmt/format.h>

#include "korvane_math/quaternion_row.hpp"
#include "velor_log/log.hpp"
#include "velor_utils/format.hpp"

namespace velorin_hl::model::inertial {

using korvane_scene_descriptor::multibody::geom::ShapeType;
using korvane_scene_descriptor::tools::affine_trans::LinearTransform;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kUnitTolerance = 1e-6f;
// Relative to the largest moment, so the triangle test is equally strict for a tiny part and a
// heavy one.
constexpr float kTriangleEpsilon = 1e-6f;
// Float32 roundings of a body's tensor about its origin that its tensor about
// the centre of mass may carry.
constexpr float kOriginRoundings = 8.0f;
// Multiplied by the cube of the largest extent: a mesh 2 units long needs a volume above 8e-8 to
// count as solid.
constexpr float kUsableVolumeRatio = 1e-8f;
constexpr float kAxisParallel = 1.4210855e-14f;  // 2⁻⁴⁶

Vec3 to_vec(const korvane_scene_descriptor::Vec3& v) { return Vec3{{v[0], v[1], v[2]}}; }
Quat to_quat(const korvane_scene_descriptor::Quat& q) { return Quat{q.x, q.y, q.z, q.w}; }

bool finite(const Vec3& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// Turns the shape frame's Y axis onto the scene axis.
std::optional<Quat> axis_rotation(uint64_t shape_axis) {
    // c is the cross product of Y with the target axis, and acos(e[1]) is the angle between them.
    // For X this gives c = (0, 0, -1) and 90 degrees, which carries Y onto X. Axis 1 is Y already,
    // where c vanishes and could not be normalised, hence the early identity.
    const Vec3 e = Vec3::unit(shape_axis);
    const Vec3 c{{e[2], 0.0f, -e[0]}};
    const float cc = korvane_math::dot(c, c);
    if (shape_axis % 2 == 1 || cc <= kAxisParallel) return Quat::identity();
    return Quat::from_axis_angle((1.0f / std::sqrt(cc)) * c, std::acos(e[1]));
}

// These shapes are laid out along their own Y axis, so shape_axis has to turn them. Boxes,
// ellipsoids, spheres and meshes are left in their own frame whatever the scene axis is.
bool has_axis(ShapeType shape) {
    return shape == ShapeType::Plane || shape == ShapeType::Capsule || shape == ShapeType::Cylinder ||
           shape == ShapeType::InfinitePlane;
}

velor_utils::Result<mesh::MeshSourceRef, Error> resolve_mesh(const Geometry& geometry,
                                                             const mesh::MeshModelSet* meshes) {
    if (!geometry.mesh) return velor_utils::error(Error::invalid(kMeshPathMissing));
    // ComplexShape::compute_volume and geometry_part call this with null meshes just to obtain
    // this error, so it must stay a failure.
    if (meshes == nullptr) {
        return velor_utils::error(
            Error::invalid(fmt::format(mesh::kMeshAssetNotLoaded, velor_utils::format::quoted(*geometry.mesh))));
    }
    auto source = meshes->mesh_source(*geometry.mesh);
    if (!source) return velor_utils::error(Error::invalid(source.error()));
    return *source;
}

std::optional<korvane_math::Mat3> linear_map(const std::optional<LinearTransform>& linear) {
    // An identity map becomes empty, so the per-vertex code skips the matrix product and leaves
    // the coordinates unrounded.
    if (!linear || linear->is_identity()) return std::nullopt;
    return linear->matrix();
}

velor_utils::Result<std::optional<float>, Error> valid_source_volume(const mesh::MeshSourceRef& source,
                                                                     const std::optional<LinearTransform>& linear) {
    // Missing triangles are an error, but a volume that is zero, not finite or too thin comes back
    // as an empty optional, which lets callers choose a substitute.
    const std::optional<korvane_math::Mat3> m = linear_map(linear);
    auto map = [&](const korvane_scene_descriptor::Vec3& v) { return m ? *m * to_vec(v) : to_vec(v); };
    float volume = 0.0f;
    Vec3 lo{{INFINITY, INFINITY, INFINITY}}, hi{{-INFINITY, -INFINITY, -INFINITY}};
    for (size_t s = 0; s < source.sub_mesh_count(); ++s) {
        const auto& sub = source.sub_mesh(s);
        if (!sub.triangles) return velor_utils::error(Error::invalid(kNoTriangles));
        // From the centre of the sub-mesh's bounds, in double: a mesh metres
        // from its frame keeps its volume.
        const Vec3 middle = map(korvane_scene_descriptor::Vec3{{0.5f * (sub.bounds.min[0] + sub.bounds.max[0]),
                                                                0.5f * (sub.bounds.min[1] + sub.bounds.max[1]),
                                                                0.5f * (sub.bounds.min[2] + sub.bounds.max[2])}});
        const Vec3 reference = finite(middle) ? middle : Vec3::zero();
        double signed_volume = 0.0;
        for (const auto& t : *sub.triangles) {
            signed_volume += phys_inertia::signed_volume(map(sub.vertices[t[0]]), map(sub.vertices[t[1]]),
                                                         map(sub.vertices[t[2]]), reference);
        }
        // The absolute value is taken per sub-mesh, after its triangles are summed. A sub-mesh
        // wound inside out, or mirrored by the linear map, therefore adds volume instead of
        // cancelling its neighbours; two overlapping sub-meshes count their overlap twice.
        volume += float(std::fabs(signed_volume));
        // The bits of corner pick max or min per axis: corner 5 is binary 101, so max x, min y,
        // max z. All eight are mapped, since a rotation or shear can make any of them the extreme
        // one.
        for (int corner = 0; corner < 8; ++corner) {
            const korvane_scene_descriptor::Vec3 p{{(corner & 1) ? sub.bounds.max[0] : sub.bounds.min[0],
                                                    (corner & 2) ? sub.bounds.max[1] : sub.bounds.min[1],
                                                    (corner & 4) ? sub.bounds.max[2] : sub.bounds.min[2]}};
            const Vec3 q = map(p);
            for (size_t i = 0; i < 3; ++i) {
                lo[i] = std::min(lo[i], q[i]);
                hi[i] = std::max(hi[i], q[i]);
            }
        }
    }
    if (!std::isfinite(volume) || volume <= 0.0f) return std::optional<float>{};
    const Vec3 extent = hi - lo;
    if (!finite(lo) || !finite(hi) || !finite(extent)) return std::optional<float>{};
    const float largest = std::max({0.0f, extent[0], extent[1], extent[2]});
    if (largest == 0.0f || std::isinf(largest)) return std::optional<float>{};
    // Catches sheets and slivers whose volume is mostly rounding. If the cube overflows to
    // infinity the comparison fails, and the mesh counts as unusable.
    if (!(volume > largest * largest * largest * kUsableVolumeRatio)) return std::optional<float>{};
    return std::optional<float>{volume};
}

std::optional<LinearTransform> combined_linear(const mesh::MeshSourceRef& source,
                                               const std::optional<LinearTransform>& mesh_transform) {
    // Only the linear part is needed, because a translation does not change a volume.
    return source.compose_transform(mesh_transform).linear;
}

}  // namespace

// Gives moments per unit mass. An error means the mesh could not be resolved or lacks triangles;
// an empty optional means it was read but its volume or moments cannot serve as a solid's.
velor_utils::Result<std::optional<phys_inertia::Inertia>, Error> usable_mesh_inertia(const Geometry& geometry,
                                                                                     const mesh::MeshModelSet* meshes) {
    auto source = resolve_mesh(geometry, meshes);
    if (!source) return velor_utils::error(source.error());
    const mesh::AffineTransform placement = source->compose_transform(geometry.mesh_transform);
    const std::optional<korvane_math::Mat3> m = linear_map(placement.linear);
    // Summed about the centre of the first sub-mesh's bounds: a mesh exported
    // in world coordinates, metres from its frame, keeps its moments.
    Vec3 reference = Vec3::zero();
    if (source->sub_mesh_count() > 0) {
        const auto& bounds = source->sub_mesh(0).bounds;
        const Vec3 middle = 0.5f * (to_vec(bounds.min) + to_vec(bounds.max));
        if (finite(middle)) reference = m ? *m * middle : middle;
    }
    phys_inertia::MeshAccumulator accumulator(reference);
    for (size_t s = 0; s < source->sub_mesh_count(); ++s) {
        const auto& sub = source->sub_mesh(s);
        // Skipping only avoids the null access: valid_source_volume, called below, turns the same
        // sub-mesh into an error.
        if (!sub.triangles) continue;
        for (const auto& t : *sub.triangles) {
            auto at = [&](uint32_t i) { return m ? *m * to_vec(sub.vertices[i]) : to_vec(sub.vertices[i]); };
            accumulator.add(at(t[0]), at(t[1]), at(t[2]));
        }
    }
    phys_inertia::Inertia result = accumulator.finish();
    auto volume = valid_source_volume(*source, placement.linear);
    if (!volume) return velor_utils::error(volume.error());
    const Vec3 p = result.principal_inertia;
    const float largest = std::max({p[0], p[1], p[2]});
    // The slack admits flat bodies, whose largest moment equals the sum of the other two. Moments
    // 1, 2, 3 pass, while 1, 2, 3.1 miss by 0.1 against a slack of about 3e-6.
    const float eps = largest * kTriangleEpsilon;
    const bool usable = volume->has_value() && finite(p) && p[0] > 0.0f && p[1] > 0.0f && p[2] > 0.0f &&
                        p[0] + p[1] >= p[2] - eps && p[0] + p[2] >= p[1] - eps && p[1] + p[2] >= p[0] - eps;
    if (!usable) return std::optional<phys_inertia::Inertia>{};
    // The triangles went in with the linear part alone, so the translation is added to the centre
    // here. The moments are about the centre of mass and do not change with it.
    if (placement.translation) {
        result.center_of_mass = to_vec(*placement.translation) + result.center_of_mass.value_or(Vec3::zero());
    }
    return std::optional{result};
}

namespace {

velor_utils::Result<phys_inertia::Inertia, Error> mesh_inertia(const Geometry& geometry,
                                                               const mesh::MeshModelSet* meshes) {
    auto usable = usable_mesh_inertia(geometry, meshes);
    if (!usable) return velor_utils::error(usable.error());
    if (*usable) return **usable;
    // Dereferenced without a check because usable_mesh_inertia has just resolved the same mesh
    // with success. The fallback moments are per unit mass as well, and the centre falls on the
    // placement's translation, or stays empty without one.
    const auto placement = resolve_mesh(geometry, meshes)->compose_transform(geometry.mesh_transform);
    phys_inertia::Inertia fallback{std::nullopt, std::nullopt,
                                   Vec3{{kFallbackMoment, kFallbackMoment, kFallbackMoment}}};
    if (placement.translation) fallback.center_of_mass = to_vec(*placement.translation);
    return fallback;
}

}  // namespace

std::string Error::display() const {
    switch (kind) {
        case Kind::GeometryError:
            return fmt::format(kGeometryError, geometry_index,
                               velor_utils::format::quoted(geometry_name ? std::string_view(*geometry_name)
                                                                         : std::string_view("<unnamed>")),
                               message);
        case Kind::MassNotPositive:
            return fmt::format(kMassNotPositive, velor_utils::format::display(mass));
        case Kind::PrincipalInertiaNotPositive:
            return fmt::format(kPrincipalNotPositive, velor_utils::format::debug(std::span<const float>(moments.data)));
        case Kind::Invalid:
            break;
    }
    // Invalid errors carry their whole text in message. For a GeometryError, message holds the
    // inner error already rendered, since resolve_inertial_attrs calls display() on it before
    // wrapping.
    return message;
}

namespace {

// Mass, centre, orientation and finite moments: what every part of a body,
// alone or welded, must have.
velor_utils::Result<void, Error> validate_finite_parts(const ResolvedInertia& inertia, bool allow_zero_mass) {
    const float m = inertia.mass;
    if (!std::isfinite(m)) return velor_utils::error(Error::invalid(kMassNotFinite));
    // Zero mass is a matter for the caller: a link may have none, but a geometry that contributes
    // a part may not. A negative mass is refused either way.
    if (m < 0.0f || (m == 0.0f && !allow_zero_mass)) {
        Error error{Error::Kind::MassNotPositive};
        error.mass = m;
        return velor_utils::error(error);
    }
    if (!finite(inertia.center_of_mass)) return velor_utils::error(Error::invalid(kCenterNotFinite));
    if (inertia.orientation) {
        const Quat& q = *inertia.orientation;
        if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z) || !std::isfinite(q.w)) {
            return velor_utils::error(Error::invalid(kOrientationNotFinite));
        }
        // rotation_matrix() is later applied to this quaternion as it stands, so a length off by
        // 1e-6 or more is refused rather than normalised.
        if (!(std::fabs(q.norm() - 1.0f) < kUnitTolerance)) {
            return velor_utils::error(Error::invalid(kOrientationNotUnit));
        }
    }
    // Only finiteness is tested here. Sign and triangle inequality are left to the callers,
    // because welded parts are held to looser rules than bodies that stand alone.
    if (!finite(inertia.principal_moments)) return velor_utils::error(Error::invalid(kMomentsNotFinite));
    return {};
}

velor_utils::Result<void, Error> not_positive(const Vec3& moments) {
    Error error{Error::Kind::PrincipalInertiaNotPositive};
    error.moments = moments;
    return velor_utils::error(error);
}

}  // namespace

velor_utils::Result<void, Error> validate_resolved_inertia(const ResolvedInertia& inertia, bool allow_zero_mass) {
    if (auto valid = validate_finite_parts(inertia, allow_zero_mass); !valid) return valid;
    const float m = inertia.mass;
    const Vec3& p = inertia.principal_moments;
    // Three zero moments are accepted only together with zero mass, the massless link. With mass
    // they would describe a point, which is refused as not positive, as is a single zero among
    // positive moments.
    if (p[0] == 0.0f && p[1] == 0.0f && p[2] == 0.0f) {
        if (m <= 0.0f) return {};
        return not_positive(p);
    }
    if (p[0] <= 0.0f || p[1] <= 0.0f || p[2] <= 0.0f) return not_positive(p);
    const float eps = std::max({p[0], p[1], p[2]}) * kTriangleEpsilon;
    // Each pair must reach the third moment within eps. Moments 1, 1, 2 pass as a thin disc does,
    // while 1, 1, 2.1 are refused.
    if (!(p[0] + p[1] >= p[2] - eps && p[0] + p[2] >= p[1] - eps && p[1] + p[2] >= p[0] - eps)) {
        return velor_utils::error(Error::invalid(kTriangleInequality));
    }
    return {};
}

// Mends moments that break the triangle inequality by a rounding-sized amount. Empty means that
// nothing was changed, either because the moments already hold within kTriangleEpsilon or because
// the excess is above kTriangleRounding or a moment is not positive and finite.
std::optional<Vec3> balance_moments(const Vec3& moments) {
    const Vec3& p = moments;
    if (!finite(p) || !(p[0] > 0.0f && p[1] > 0.0f && p[2] > 0.0f)) return std::nullopt;
    const size_t largest = p[0] >= p[1] ? (p[0] >= p[2] ? 0 : 2) : (p[1] >= p[2] ? 1 : 2);
    const float excess = p[largest] - (p[0] + p[1] + p[2] - p[largest]);
    if (!(excess > p[largest] * kTriangleEpsilon && excess <= p[largest] * kTriangleRounding)) return std::nullopt;
    Vec3 balanced = p;
    for (size_t i = 0; i < 3; ++i) {
        // Half the excess goes to each smaller moment, so their sum meets the largest exactly, up
        // to rounding. If kTriangleRounding admits it, 1, 2, 3.01 has an excess of 0.01 and
        // becomes 1.005, 2.005, 3.01; the largest is never lowered.
        if (i != largest) balanced[i] += 0.5f * excess;
    }
    return balanced;
}

velor_utils::Result<void, Error> validate_welded_inertia(const ResolvedInertia& inertia) {
    // A welded part is one piece of a larger body, so zero mass, zero moments and a broken
    // triangle inequality are let through here. Only clearly negative moments are refused below.
    if (auto valid = validate_finite_parts(inertia, true); !valid) return valid;
    const Vec3& p = inertia.principal_moments;
    // Round-off of the principal axes of a singular tensor leaves moments a
    // hair below zero; anything more is no mass distribution at all.
    const float eps = std::max({std::fabs(p[0]), std::fabs(p[1]), std::fabs(p[2])}) * kTriangleEpsilon;
    if (p[0] < -eps || p[1] < -eps || p[2] < -eps) return not_positive(p);
    return {};
}

// Tells a body whose moments are zero within rounding, such as a point mass or a thin rod, from
// one with a truly negative moment. Only a PrincipalInertiaNotPositive refusal carries moments, so
// other kinds answer false.
bool is_singular(const RigidBodyInertia& body, const Error& refusal) {
    if (refusal.kind != Error::Kind::PrincipalInertiaNotPositive) return false;
    const Vec3& p = refusal.moments;
    // The tensor about the centre is rebuilt from float32 terms about the
    // origin: their rounding, or that of the principal axes, is no moment.
    const float trace = std::fabs(body.inertia(0, 0)) + std::fabs(body.inertia(1, 1)) + std::fabs(body.inertia(2, 2));
    // The larger of two allowances wins. With an absolute trace of 10 about the origin the second
    // is 8 · 1.19e-7 · 10, about 9.5e-6, so a moment of -5e-6 still counts as zero even when the
    // moments themselves are tiny.
    const float eps = std::max(std::max({std::fabs(p[0]), std::fabs(p[1]), std::fabs(p[2])}) * kTriangleEpsilon,
                               kOriginRoundings * std::numeric_limits<float>::epsilon() * trace);
    return p[0] >= -eps && p[1] >= -eps && p[2] >= -eps;
}

velor_utils::Result<void, Error> validate_rigid_body(const RigidBodyInertia& body) {
    ResolvedInertia resolved;
    resolved.mass = body.mass;
    // Catches a zero, negative or NaN mass before the division below. With zero mass disallowed,
    // validate_finite_parts has an error for each of them, so this cannot return success.
    if (!(body.mass > 0.0f)) return validate_finite_parts(resolved, false);
    if (!finite(body.first_moment)) return velor_utils::error(Error::invalid(kCenterNotFinite));
    // The tensor about the centre, I_c = I_o − m(|c|²E − c·cᵀ), in double:
    // the subtraction cancels most of a far centre's share.
    const double m = body.mass;
    // first_moment is mass times centre. Since m is a double, each quotient is formed in double as
    // well.
    const double c[3] = {body.first_moment[0] / m, body.first_moment[1] / m, body.first_moment[2] / m};
    const double cc = c[0] * c[0] + c[1] * c[1] + c[2] * c[2];
    korvane_math::Mat3 about_center{};
    for (size_t r = 0; r < 3; ++r) {
        for (size_t k = 0; k < 3; ++k) {
            // For m = 2 and c = (3, 0, 0), cc is 9: yy and zz each lose 18, and xx loses 2 · (9 -
            // 9) = 0. The result is narrowed to float only after the subtraction.
            about_center(r, k) = float(double(body.inertia(r, k)) - m * ((r == k ? cc : 0.0) - c[r] * c[k]));
        }
    }
    resolved.center_of_mass = Vec3{{float(c[0]), float(c[1]), float(c[2])}};
    // Only the moments are kept. The orientation stays unset, as no check on the moments depends
    // on the direction of the axes.
    resolved.principal_moments = phys_inertia::diagonalize(about_center).diagonal;
    return validate_resolved_inertia(resolved, false);
}

velor_utils::Result<float, Error> ComplexShape::compute_volume() const {
    const auto& s = geometry.size;
    // Round shapes store the radius first and the half height second; boxes and ellipsoids store
    // half extents. The checks are written as !(x > 0) so that a NaN size fails them too.
    const float r = s[0], h = s[1];
    switch (geometry.shape) {
        case ShapeType::Sphere:
            if (!(r > 0.0f)) return velor_utils::error(Error::invalid("assertion failed: radius > 0.0"));
            return kSphereVolume * r * r * r;
        case ShapeType::Capsule:
            if (!(h >= 0.0f)) return velor_utils::error(Error::invalid("assertion failed: half_height >= 0.0"));
            if (!(r > 0.0f)) return velor_utils::error(Error::invalid("assertion failed: radius > 0.0"));
            // Cylinder plus sphere with πr² factored out: r = 1 and h = 1 give π · (2 + 1.3333),
            // about 10.47. A half height of 0 is allowed and leaves a sphere.
            return kPi * r * r * (2.0f * h + 1.3333334f * r);
        case ShapeType::Cylinder:
            if (!(r > 0.0f)) return velor_utils::error(Error::invalid("assertion failed: radius > 0.0"));
            if (!(h > 0.0f)) return velor_utils::error(Error::invalid("assertion failed: half_height > 0.0"));
            return 2.0f * kPi * r * r * h;
        case ShapeType::Box: {
            static constexpr std::string_view kBoxChecks[3] = {"assertion failed: length[0] > 0.0",
                                                               "assertion failed: length[1] > 0.0",
                                                               "assertion failed: length[2] > 0.0"};
            for (size_t i = 0; i < 3; ++i) {
                if (!(2.0f * s[i] > 0.0f)) return velor_utils::error(Error::invalid(kBoxChecks[i]));
            }
            return (2.0f * s[0]) * (2.0f * s[1]) * (2.0f * s[2]);
        }
        case ShapeType::Ellipsoid:
            return kSphereVolume * s[0] * s[1] * s[2];
        case ShapeType::Mesh:
        case ShapeType::Sdf: {
            if (!geometry.mesh) return velor_utils::error(Error::invalid(kMeshPathMissing));
            if (meshes == nullptr) return velor_utils::error(resolve_mesh(geometry, meshes).error());
            auto volume = compute_valid_mesh_model_volume(*meshes, *geometry.mesh, geometry.mesh_transform);
            if (!volume) return velor_utils::error(volume.error());
            // An unusable mesh reads as volume 0 here. geometry_part asks
            // compute_valid_mesh_model_volume itself, because it must tell that case apart to put
            // a mass of 1 in its place.
            return volume->value_or(0.0f);
        }
        case ShapeType::Plane:
        case ShapeType::HField:
        case ShapeType::InfinitePlane:
            break;
    }
    // Planes and height fields have no volume, so geometry_part refuses one that has a positive
    // density but no authored mass: its mass would come out as 0.
    return 0.0f;
}

// Returns moments per unit mass about the shape's centre, which geometry_part multiplies by the
// mass. Capsules and cylinders have their axis along Y, so the axial moment sits in the second
// slot until axis_rotation turns it.
velor_utils::Result<phys_inertia::Inertia, Error> ComplexShape::compute_inertia() const {
    const auto& s = geometry.size;
    const float r = s[0], h = s[1];
    auto principal = [](float x, float y, float z) {
        return phys_inertia::Inertia{std::nullopt, std::nullopt, Vec3{{x, y, z}}};
    };
    switch (geometry.shape) {
        case ShapeType::Sphere: {
            if (!(r > 0.0f)) return velor_utils::error(Error::invalid("assertion failed: radius > 0.0"));
            const float i = 0.4f * r * r;
            return principal(i, i, i);
        }
        case ShapeType::Capsule: {
            if (!(h >= 0.0f)) return velor_utils::error(Error::invalid("assertion failed: half_height >= 0.0"));
            if (!(r > 0.0f)) return velor_utils::error(Error::invalid("assertion failed: radius > 0.0"));
            // The cylinder and the two caps, each weighted by its share of the
            // volume: a sphere's 0.4·r² as h → 0, a rod's L²/12 as r → 0.
            const float length = 2.0f * h;
            const float cylinder = length, caps = 1.3333334f * r;
            // The shares leave out the common factor πr². With r = 1 and h = 1 the lengths are 2
            // and 1.3333, so wc = 0.6 and ws = 0.4, which gives along = 0.3 + 0.16 = 0.46 and
            // across = 0.35 + 0.86 = 1.21. The radius check above keeps the divisor positive.
            const float wc = cylinder / (cylinder + caps), ws = caps / (cylinder + caps);
            const float across = wc * (3.0f * r * r + length * length) * kTwelfth +
                                 ws * (0.4f * r * r + 0.25f * length * length + 0.375f * r * length);
            const float along = wc * 0.5f * r * r + ws * 0.4f * r * r;
            return principal(across, along, across);
        }
        case ShapeType::Cylinder: {
            const float length = 2.0f * h;
            const float across = (3.0f * r * r + length * length) * kTwelfth;
            return principal(across, 0.5f * r * r, across);
        }
        case ShapeType::Box: {
            const float lx = 2.0f * s[0], ly = 2.0f * s[1], lz = 2.0f * s[2];
            return principal((ly * ly + lz * lz) * kTwelfth, (lx * lx + lz * lz) * kTwelfth,
                             (lx * lx + ly * ly) * kTwelfth);
        }
        case ShapeType::Ellipsoid: {
            const float a = s[0], b = s[1], c = s[2];
            // The sizes are semi-axes, unlike the full lengths used for the box. Equal axes give
            // 2r²/5, the same as the sphere's 0.4 · r².
            return principal((b * b + c * c) / 5.0f, (a * a + c * c) / 5.0f, (a * a + b * b) / 5.0f);
        }
        case ShapeType::Mesh:
        case ShapeType::Sdf:
            return mesh_inertia(geometry, meshes);
        case ShapeType::Plane:
        case ShapeType::HField:
        case ShapeType::InfinitePlane:
            break;
    }
    // Zero moments do not pass validation with a positive mass, so a plane or height field with an
    // authored mass also needs an authored diag_inertia.
    return principal(0.0f, 0.0f, 0.0f);
}

velor_utils::Result<std::optional<float>, Error> compute_valid_mesh_model_volume(
    const mesh::MeshModelSet& meshes, std::string_view mesh_name,
    const std::optional<mesh::LinearTransform>& mesh_transform) {
    auto source = meshes.mesh_source(mesh_name);
    if (!source) return velor_utils::error(Error::invalid(source.error()));
    // The caller's transform is combined with the source's own before measuring, as in
    // usable_mesh_inertia, so both judge the same scaled mesh.
    return valid_source_volume(*source, combined_linear(*source, mesh_transform));
}

namespace {

// One geometry's part of the compound body, or nothing when it adds no mass.
velor_utils::Result<std::optional<phys_inertia::CompoundPart>, Error> geometry_part(const Geometry& geometry,
                                                                                    uint64_t shape_axis,
                                                                                    const mesh::MeshModelSet* meshes) {
    if (auto valid = geometry.validate_inertial(); !valid) return velor_utils::error(Error::invalid(valid.error()));
    const auto& authored = geometry.inertial;
    const ComplexShape shape{geometry, meshes};
    float mass = 0.0f;
    if (authored.mass) {
        // An authored mass of zero drops the geometry from the compound before its density, mesh
        // or other inertial values are looked at.
        if (*authored.mass == 0.0f) return std::optional<phys_inertia::CompoundPart>{};
        mass = *authored.mass;
    } else {
        const float density = geometry.physics_material.density;
        if (!std::isfinite(density)) return velor_utils::error(Error::invalid(kDensityNotFinite));
        if (density < 0.0f) return velor_utils::error(Error::invalid(kDensityNegative));
        if (density == 0.0f) {
            // Zero density means no mass, which is fine only while nothing else is authored. A
            // centre, orientation or moments without mass would be lost silently, so that is an
            // error.
            if (!authored.pos && !authored.orientation && !authored.diag_inertia) {
                return std::optional<phys_inertia::CompoundPart>{};
            }
            return velor_utils::error(Error::invalid(kInertiaNeedsMass));
        }
        if (geometry.shape == ShapeType::Mesh || geometry.shape == ShapeType::Sdf) {
            if (!geometry.mesh) return velor_utils::error(Error::invalid(kMeshPathMissing));
            if (meshes == nullptr) return velor_utils::error(resolve_mesh(geometry, meshes).error());
            auto volume = compute_valid_mesh_model_volume(*meshes, *geometry.mesh, geometry.mesh_transform);
            if (!volume) return velor_utils::error(volume.error());
            if (*volume) {
                mass = density * **volume;
            } else {
                // The same volume test makes usable_mesh_inertia come back empty, so unless
                // moments are authored this unit mass goes with kFallbackMoment on all three axes.
                mass = 1.0f;
                velor_log::warn(kLogTarget, kUnusableMesh, velor_utils::format::quoted(*geometry.mesh),
                                velor_utils::format::quoted(geometry.name ? std::string_view(*geometry.name)
                                                                          : std::string_view("<unnamed>")));
            }
        } else {
            auto volume = shape.compute_volume();
            if (!volume) return velor_utils::error(volume.error());
            mass = density * *volume;
        }
    }
    // Also catches density times volume overflowing to infinity, although both factors were
    // finite.
    if (!std::isfinite(mass)) return velor_utils::error(Error::invalid(kMassNotFinite));
    if (mass <= 0.0f) {
        Error error{Error::Kind::MassNotPositive};
        error.mass = mass;
        return velor_utils::error(error);
    }
    std::optional<phys_inertia::Inertia> shape_inertia;
    // Computed when the centre or the moments must come from the shape; the dereferences of
    // shape_inertia below rely on this condition. With mass, pos and diag_inertia all authored,
    // the mesh need not be loaded at all.
    if (!authored.pos || !authored.diag_inertia) {
        auto computed = shape.compute_inertia();
        if (!computed) return velor_utils::error(computed.error());
        shape_inertia = *computed;
    }
    const std::optional<Quat> q_axis = has_axis(geometry.shape) ? axis_rotation(shape_axis) : std::nullopt;
    ResolvedInertia resolved;
    resolved.mass = mass;
    if (authored.pos) {
        resolved.center_of_mass = to_vec(*authored.pos);
    } else {
        const Vec3 c = shape_inertia->center_of_mass.value_or(Vec3::zero());
        // Only a centre derived from the shape is turned by the scene axis. An authored pos is
        // taken as already being in the geometry's frame.
        resolved.center_of_mass = q_axis ? q_axis->rotation_matrix() * c : c;
    }
    if (authored.diag_inertia) {
        resolved.principal_moments = to_vec(*authored.diag_inertia);
        // Authored moments without an orientation leave it unset: neither the scene axis nor the
        // mesh's principal axes apply to them, and the part is marked as having no orientation.
        if (authored.orientation) resolved.orientation = to_quat(*authored.orientation);
    } else {
        resolved.principal_moments = mass * shape_inertia->principal_inertia;
        // An authored orientation replaces the derived one instead of being combined with it, so a
        // capsule with one is no longer turned by shape_axis. Without it, a mesh keeps the
        // rotation of its principal axes.
        if (authored.orientation) {
            resolved.orientation = to_quat(*authored.orientation);
        } else if (q_axis) {
            resolved.orientation = *q_axis;
        } else {
            resolved.orientation = shape_inertia->rotation.value_or(Quat::identity());
        }
    }
    if (auto valid = validate_resolved_inertia(resolved, false); !valid) return velor_utils::error(valid.error());
    phys_inertia::CompoundPart part;
    part.has_orientation = resolved.orientation.has_value();
    part.orientation = resolved.orientation.value_or(Quat::identity());
    part.resolved_mass = mass;
    part.center_of_mass = resolved.center_of_mass;
    part.principal_moments = resolved.principal_moments;
    // Unit, as a file's rounded quaternion is not: R·D·Rᵀ would scale the moments by its norm to the fourth.
    const auto& o = geometry.orientation;
    const float pose[4] = {o.x, o.y, o.z, o.w};
    // Falls back to the identity when normalising yields no rotation.
    part.pose_rotation = korvane_math::normalised_quaternion(pose).value_or(Quat::identity());
    part.pose_translation = to_vec(geometry.position);
    part.weight = mass;
    return std::optional<phys_inertia::CompoundPart>{part};
}

// R·D·Rᵀ: the rotational inertia about the centre of mass in the link frame.
korvane_math::SymMat3 about_center(const ResolvedInertia& resolved) {
    const korvane_math::Mat3 r =
        resolved.orientation ? resolved.orientation->rotation_matrix() : korvane_math::Mat3::identity();
    const Vec3& d = resolved.principal_moments;
    korvane_math::Mat3 rotated{};
    for (size_t i = 0; i < 3; ++i) {
        for (size_t j = 0; j < 3; ++j) {
            // Entry (i, j) sums the moments weighted by the axes' components along i and j.
            // Moments 1, 2, 3 turned by 90 degrees about Z give the diagonal 2, 1, 3.
            rotated(i, j) = r(i, 0) * d[0] * r(j, 0) + r(i, 1) * d[1] * r(j, 1) + r(i, 2) * d[2] * r(j, 2);
        }
    }
    return korvane_math::SymMat3::from_upper(rotated);
}

RigidBodyInertia to_rigid_body(const ResolvedInertia& resolved) {
    return RigidBodyInertia::from_com(resolved.mass, resolved.center_of_mass, about_center(resolved));
}

}  // namespace

velor_utils::Result<ResolvedInertia, Error> resolve_inertial_attrs(
    const korvane_scene_descriptor::physics::Inertia& link_inertial, std::span<const Geometry> geometries,
    uint64_t shape_axis, const mesh::MeshModelSet* meshes) {
    ResolvedInertia resolved;
    // With all three authored, the geometries are not visited at all, so a broken mesh or bad
    // density on one of them does not fail the link.
    if (link_inertial.pos && link_inertial.mass && link_inertial.diag_inertia) {
        if (link_inertial.orientation) resolved.orientation = to_quat(*link_inertial.orientation);
        resolved.mass = *link_inertial.mass;
        resolved.center_of_mass = to_vec(*link_inertial.pos);
        resolved.principal_moments = to_vec(*link_inertial.diag_inertia);
    } else {
        std::vector<phys_inertia::CompoundPart> parts;
        for (size_t i = 0; i < geometries.size(); ++i) {
            auto part = geometry_part(geometries[i], shape_axis, meshes);
            if (!part) {
                // The inner error is flattened to text, so its kind is lost to callers; the index
                // and the name tell which geometry failed.
                Error error{Error::Kind::GeometryError, part.error().display()};
                error.geometry_index = i;
                error.geometry_name = geometries[i].name;
                return velor_utils::error(std::move(error));
            }
            if (*part) parts.push_back(**part);
        }
        if (!parts.empty()) {
            const phys_inertia::MassInertia combined = phys_inertia::compound(parts, false);
            resolved.orientation = combined.inertia.rotation;
            resolved.mass = combined.mass;
            resolved.center_of_mass = combined.inertia.center_of_mass.value_or(Vec3::zero());
            // The compound's moments are per unit mass, like those of a single shape, and become
            // absolute here. When no part adds mass, resolved keeps its default values instead.
            resolved.principal_moments = combined.mass * combined.inertia.principal_inertia;
            if (auto valid = validate_resolved_inertia(resolved, false); !valid) {
                return velor_utils::error(valid.error());
            }
        }
        // Replaces only the number: moments taken from the geometries are not rescaled. Parts
        // totalling mass 2 with moments 1, 1, 1 and an authored mass of 4 keep 1, 1, 1.
        if (link_inertial.mass) resolved.mass = *link_inertial.mass;
        if (link_inertial.pos) resolved.center_of_mass = to_vec(*link_inertial.pos);
        if (link_inertial.diag_inertia) {
            resolved.principal_moments = to_vec(*link_inertial.diag_inertia);
            // The compound's orientation belongs to the compound's own moments, so it is dropped
            // with them even when no orientation is authored to take its place.
            resolved.orientation =
                link_inertial.orientation ? std::optional<Quat>(to_quat(*link_inertial.orientation)) : std::nullopt;
        } else if (link_inertial.orientation) {
            resolved.orientation = to_quat(*link_inertial.orientation);
        }
    }
    // The overrides can pair a mass with moments that do not suit it, and they are not checked
    // here. Both callers validate the result before building a body from it.
    return resolved;
}

namespace {

velor_utils::Result<RigidBodyInertia, Error> about_link_origin(const ResolvedInertia& resolved) {
    const RigidBodyInertia about_origin = to_rigid_body(resolved);
    bool overflows = !finite(about_origin.first_moment);
    // Finite inputs can still overflow in the move to the origin: mass 1e30 at a distance of 1e5
    // adds 1e40, beyond float's largest value of about 3.4e38.
    for (const float value : about_origin.inertia.data) overflows = overflows || !std::isfinite(value);
    if (overflows) {
        return velor_utils::error(Error::invalid(
            fmt::format(kOriginInertiaNotFinite, velor_utils::format::display(resolved.mass),
                        velor_utils::format::debug(std::span<const float>(resolved.center_of_mass.data)))));
    }
    return about_origin;
}

}  // namespace

velor_utils::Result<RigidBodyInertia, Error> compute_inertial_attrs(
    const korvane_scene_descriptor::physics::Inertia& link_inertial, std::span<const Geometry> geometries,
    uint64_t shape_axis, const mesh::MeshModelSet* meshes) {
    auto resolved = resolve_inertial_attrs(link_inertial, geometries, shape_axis, meshes);
    if (!resolved) return velor_utils::error(resolved.error());
    // Zero mass is allowed, so a link with neither authored inertia nor massive geometries passes
    // as massless.
    if (auto valid = validate_resolved_inertia(*resolved, true); !valid) return velor_utils::error(valid.error());
    return about_link_origin(*resolved);
}

velor_utils::Result<LinkInertia, Error> compute_link_inertia(
    const korvane_scene_descriptor::physics::Inertia& link_inertial, std::span<const Geometry> geometries,
    uint64_t shape_axis, const mesh::MeshModelSet* meshes, LinkMotion motion) {
    auto resolved = resolve_inertial_attrs(link_inertial, geometries, shape_axis, meshes);
    if (!resolved) return velor_utils::error(resolved.error());
    auto alone = validate_resolved_inertia(*resolved, true);
    // A free root is judged with the links welded to it, as one body, unless
    // its own moments are sound (balanced, they are).
    const bool welded = motion != LinkMotion::Jointed;
    std::optional<Vec3> authored;
    // Balancing is tried for jointed links and free roots, but not for a link welded to its
    // parent. Testing the finite parts first ensures that the failure lies in the moments, not in
    // the mass, centre or orientation.
    if (!alone && motion != LinkMotion::Welded && validate_finite_parts(*resolved, true)) {
        if (const auto balanced = balance_moments(resolved->principal_moments)) {
            // The moments as written are kept before being overwritten, so an authored value in
            // the result also signals that balancing took place.
            authored = resolved->principal_moments;
            resolved->principal_moments = *balanced;
            alone = validate_resolved_inertia(*resolved, true);
        }
    }
    std::optional<Error> refusal;
    // A jointed link must stand alone, so its failure is recorded whatever the welded rules say.
    // For the others a refusal is recorded only if the looser welded check fails too.
    if (!alone && (!welded || !validate_welded_inertia(*resolved))) {
        // Only moments that are finite, on a part that is otherwise sound,
        // can turn out to be the rounding of a point mass.
        if (!validate_finite_parts(*resolved, true)) return velor_utils::error(alone.error());
        // Kept as data rather than returned as an error, so the caller still receives the tensors
        // and can weigh the refusal against them, for example with is_singular.
        refusal = alone.error();
    }
    auto about_origin = about_link_origin(*resolved);
    if (!about_origin) return velor_utils::error(about_origin.error());
    const Vec3& p = resolved->principal_moments;
    // A welded link or free root can come back with the third field false and no refusal, which
    // means it is acceptable only as part of a larger body. The largest moment and p are taken
    // after any balancing, as are both tensors.
    return LinkInertia{*about_origin,
                       about_center(*resolved),
                       alone.has_value(),
                       std::move(refusal),
                       std::max({std::fabs(p[0]), std::fabs(p[1]), std::fabs(p[2])}),
                       authored,
                       p};
}

}  // namespace velorin_hl::model::inertial
