// The leaf items of a body: geometries, sites and the <inertial> element.

#include <fmt/format.h>

#include <cmath>

#include "mjcf2kvr/compile.hpp"
#include "phys_inertia/inertia.hpp"
#include "vazo_vivaru/source_info.hpp"
#include "velor_utils/format.hpp"

namespace mjcf2kvr::compile {

namespace {

namespace kvr = korvane_scene_descriptor;
using kvr::multibody::geom::ShapeType;
using vazo_vivaru::model::GeomType;

// Turns the leaf elements of a body into scene records: compile_geom for shapes, compile_site for
// sites and compile_inertial for a body's explicit inertia. All three take their orientation from
// compile_orientation, and geoms and sites share check_color. They write nothing outside the
// record they return, and the first bad attribute ends the call with an error.
inline constexpr const char kColorRange[] = "Color must be in the range 0.0..=1.0:{}";
inline constexpr const char kHFieldMissing[] = "HField geometry must have a hfield attribute";
inline constexpr const char kMeshMissing[] = "Mesh geometry must have a mesh attribute";
inline constexpr const char kSdfMissing[] = "SDF geometry must have a mesh attribute";
inline constexpr const char kNonPositiveInertia[] = "the inertia has non-positive eigenvalues:{} {}";
inline constexpr const char kInertiaMissing[] = "inertia missing: {}";
inline constexpr const char kSiteSizeTooLong[] = "site size holds {} numbers, more than 3 {}";
constexpr std::array<float, 4> kDefaultRgba{0.5f, 0.5f, 0.5f, 1.0f};

// A geom without a type is a sphere, the same fallback compile_geom uses for its attribute checks;
// the two must agree.
ShapeType shape_of(const vazo_vivaru::model::Geom& geom) {
    switch (geom.type_.value_or(GeomType::Sphere)) {
        case GeomType::Plane: {
            const auto size = completed<2>(geom.size, {0.0f, 0.0f});
            // A zero half-size marks an endless plane in MJCF. One such side is enough here: 5 0
            // gives InfinitePlane, 5 5 a bounded Plane. A missing size falls to 0 0 and so is
            // endless too.
            return std::min(size[0], size[1]) < 1e-6f ? ShapeType::InfinitePlane : ShapeType::Plane;
        }
        case GeomType::HField:
            return ShapeType::HField;
        case GeomType::Sphere:
            return ShapeType::Sphere;
        case GeomType::Capsule:
            return ShapeType::Capsule;
        case GeomType::Cylinder:
            return ShapeType::Cylinder;
        case GeomType::Box:
            return ShapeType::Box;
        case GeomType::Ellipsoid:
            return ShapeType::Ellipsoid;
        case GeomType::Mesh:
            return ShapeType::Mesh;
        case GeomType::Sdf:
            return ShapeType::Sdf;
    }
    return ShapeType::Sphere;
}

}  // namespace

LoadResult<void> check_color(const std::array<float, 4>& rgba) {
    for (float c : rgba) {
        // Both ends of the range are allowed. The negated form also refuses NaN, which would slip
        // through a test for c < 0 or c > 1.
        if (!(c >= 0.0f && c <= 1.0f)) {
            return velor_utils::error(
                LoadError::compile(fmt::format(kColorRange, velor_utils::format::debug(std::span<const float>(rgba)))));
        }
    }
    return {};
}

LoadResult<std::optional<kvr::multibody::geom::Geometry>> compile_geom(const vazo_vivaru::model::Geom& geom,
                                                                       const context::CompileOptions& options) {
    const GeomType type = geom.type_.value_or(GeomType::Sphere);
    // These types are useless without their asset, so the reference is checked before any field is
    // filled. An SDF names its asset through the mesh attribute as well.
    if (type == GeomType::HField && !geom.hfield) return velor_utils::error(LoadError::compile(kHFieldMissing));
    if (type == GeomType::Mesh && !geom.mesh) return velor_utils::error(LoadError::compile(kMeshMissing));
    if (type == GeomType::Sdf && !geom.mesh) return velor_utils::error(LoadError::compile(kSdfMissing));

    kvr::multibody::geom::Geometry out;
    out.name = geom.name;
    out.priority = geom.priority.value_or(0);
    out.shape = shape_of(geom);
    out.mesh = geom.mesh;
    out.hfield = geom.hfield;
    out.size = completed<3>(geom.size, {0.0f, 0.0f, 0.0f});
    // fromto replaces pos and the orientation attributes, which are not read in this branch. The
    // shape is centred between the two points with its z axis along them.
    if (geom.fromto) {
        const auto& f = *geom.fromto;
        const kvr::Vec3 a{{f[0], f[1], f[2]}};
        const kvr::Vec3 b{{f[3], f[4], f[5]}};
        out.position = 0.5f * (a + b);
        const kvr::Vec3 d = b - a;
        const std::optional<std::array<float, 3>> z{std::array<float, 3>{d[0], d[1], d[2]}};
        const std::optional<std::array<float, 4>> none4;
        const std::optional<std::array<float, 3>> none3;
        const std::optional<std::array<float, 6>> none6;
        // Only the last entry, the z axis, is filled, so the direction of the segment alone fixes
        // the orientation.
        out.orientation = *compile_orientation({none4, none3, none4, none6, z}, options, "");
        const float half = korvane_math::norm(d) / 2.0f;
        // The half length goes where each shape keeps its extent along z: second for capsules and
        // cylinders, third for boxes and ellipsoids, whose first size then serves for both x and
        // y. From 0 0 0 to 0 0 2 with a first size of 0.1, the half length is 1, giving a capsule
        // 0.1 1 and a box 0.1 0.1 1.
        if (out.shape == ShapeType::Capsule || out.shape == ShapeType::Cylinder) out.size[1] = half;
        if (out.shape == ShapeType::Box || out.shape == ShapeType::Ellipsoid)
            out.size = {out.size[0], out.size[0], half};
    } else {
        auto orientation = compile_orientation(orientation_of(geom), options, vazo_vivaru::display(geom.info));
        if (!orientation) return velor_utils::error(orientation.error());
        out.orientation = *orientation;
        out.position = vec3(geom.pos.value_or(std::array<float, 3>{}));
    }

    kvr::force::ConstraintForceModel contact;
    // A hard contact is described by bounciness and erp, and solref and solimp are then neither
    // read nor checked.
    if (geom.hard.value_or(false)) {
        contact = kvr::force::constraint_force_model::Hard{geom.bounciness.value_or(0.0f), geom.erp.value_or(0.0f)};
    } else {
        auto spring = impedance_spring(completed<2>(geom.solref, {0.02f, 1.0f}),
                                       completed<5>(geom.solimp, {0.9f, 0.95f, 0.001f, 0.5f, 2.0f}),
                                       {"geom", "solimp", geom.info});
        if (!spring) return velor_utils::error(spring.error());
        contact = *spring;
    }

    const std::array<float, 4> rgba = geom.rgba.value_or(kDefaultRgba);
    // With a material, the colour is set only if rgba differs from the default, so the material's
    // look isn't covered by the default grey. Writing that grey out explicitly has the same effect
    // as leaving rgba away. Without a material the colour is always set.
    if (!geom.material || rgba != kDefaultRgba) {
        if (auto valid = check_color(rgba); !valid) return velor_utils::error(valid.error());
        out.visual.color = rgba;
    }
    out.visual.material = geom.material;
    out.visual.group = geom.group.value_or(0);
    out.collision_mask = {geom.contype.value_or(1), geom.conaffinity.value_or(1)};
    out.inertial.mass = geom.mass;
    // Density is carried along even when a mass is given; this code does not choose between them.
    out.physics_material = {contact, geom.solmix.value_or(1.0f), geom.density.value_or(1000.0f),
                            completed<3>(geom.friction, {1.0f, 0.005f, 0.0001f}), geom.condim.value_or(3)};
    out.margin = geom.margin.value_or(0.0f);
    out.gap = geom.gap.value_or(0.0f);
    return std::optional<kvr::multibody::geom::Geometry>{std::move(out)};
}

LoadResult<kvr::multibody::site::Site> compile_site(const vazo_vivaru::model::Site& site,
                                                    const context::CompileOptions& options) {
    kvr::multibody::site::Site out;
    auto orientation = compile_orientation(orientation_of(site), options, vazo_vivaru::display(site.info));
    if (!orientation) return velor_utils::error(orientation.error());
    out.name = site.name;
    out.position = vec3(site.pos.value_or(std::array<float, 3>{}));
    out.orientation = *orientation;
    using kvr::multibody::site::SiteShape;
    using vazo_vivaru::model::SiteType;
    switch (site.geom_type.value_or(SiteType::Sphere)) {
        case SiteType::Sphere:
            out.shape = SiteShape::Sphere;
            break;
        case SiteType::Capsule:
            out.shape = SiteShape::Capsule;
            break;
        case SiteType::Cylinder:
            out.shape = SiteShape::Cylinder;
            break;
        case SiteType::Box:
            out.shape = SiteShape::Box;
            break;
    }
    out.group = site.group.value_or(0);
    out.material = site.material;
    // Unlike a geom, a site without rgba gets no fallback colour, and the field stays unset.
    if (site.rgba) {
        if (auto valid = check_color(*site.rgba); !valid) return velor_utils::error(valid.error());
        out.rgba = kvr::visuals::Color{*site.rgba};
    }
    // Has to come before the size is completed to three numbers, so that a longer list is reported
    // with its real length.
    if (site.size && site.size->size() > 3) {
        return velor_utils::error(
            LoadError::compile(fmt::format(kSiteSizeTooLong, site.size->size(), vazo_vivaru::display(site.info))));
    }
    out.size = completed<3>(site.size, {0.005f, 0.005f, 0.005f});
    // Passed on as written. Position, orientation and size are not derived from it here, in
    // contrast to a geom's fromto.
    out.from_to = site.from_to;
    return out;
}

LoadResult<kvr::physics::Inertia> compile_inertial(const vazo_vivaru::model::Inertia& inertial,
                                                   const context::CompileOptions& options) {
    kvr::physics::Inertia out;
    const std::string where = vazo_vivaru::display(inertial.info);
    // diaginertia comes first: if both forms are present, the full matrix is ignored. The
    // orientation attributes are read only in this branch, since a full matrix yields its own
    // rotation.
    if (inertial.diag_inertia) {
        auto orientation = compile_orientation(orientation_of(inertial), options, where);
        if (!orientation) return velor_utils::error(orientation.error());
        out.diag_inertia = vec3(*inertial.diag_inertia);
        out.orientation = *orientation;
    } else if (inertial.full_inertia) {
        const auto& f = *inertial.full_inertia;
        // MJCF lists the matrix as xx yy zz xy xz yz, while this call takes the upper triangle row
        // by row, hence the mixed indices. The input 1 2 3 0 0 0 is passed as 1 0 0 2 0 3.
        const phys_inertia::Diagonal principal =
            phys_inertia::compute_diagonal_inertia(f[0], f[3], f[4], f[1], f[5], f[2]);
        const std::array<float, 3> moments{principal.diagonal[0], principal.diagonal[1], principal.diagonal[2]};
        // Each principal moment must be above zero; the negated test also catches NaN from the
        // decomposition.
        if (!(moments[0] > 0.0f && moments[1] > 0.0f && moments[2] > 0.0f)) {
            return velor_utils::error(LoadError::compile(
                fmt::format(kNonPositiveInertia, velor_utils::format::debug(std::span<const float>(moments)), where)));
        }
        const korvane_math::Quat q = principal.rotation;
        // Scales the rotation to unit length before storing it, so that rounding in the
        // decomposition isn't carried on.
        const float n = q.norm();
        out.diag_inertia = principal.diagonal;
        out.orientation = kvr::Quat{{q.x / n, q.y / n, q.z / n, q.w / n}};
    } else {
        return velor_utils::error(LoadError::compile(fmt::format(kInertiaMissing, where)));
    }
    out.pos = vec3(inertial.pos);
    out.mass = inertial.mass;
    return out;
}

}  // namespace mjcf2kvr::compile
