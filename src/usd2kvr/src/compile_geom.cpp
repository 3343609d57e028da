// The geometry phase: shapes and meshes into descriptor geometries on the
// link of their nearest rigid ancestor (or the world), with collision masks,
// physics materials, primitive sizes from the world scale and, for meshes,
// the shape and cooking policy of the collision approximation.

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "compile_geom_types.hpp"
#include "velor_log/log.hpp"

namespace usd2kvr::compile {

inline constexpr std::string_view kGeomLogTarget = "usd2kvr_rs::graph::compile::geom";
inline constexpr const char kShearApproximated[] =
    "approximating non-diagonal USD primitive transform at {}#{}; primitive dimensions cannot represent shear";

namespace {

using korvane_usd_scene::Result;
using graph::schema::geom::UsdGeometry;
using graph::schema::geom::UsdGeomAxis;
using graph::schema::physics::UsdMeshApproximation;
using graph::schema::physics::UsdPhysicsCollision;
using kvr::multibody::geom::ShapeType;

// A geometry's own collision wins. Failing that, a mesh below a rigid body borrows the body's
// collision, provided it is enabled and names an approximation; other shapes never borrow. The
// pointer refers into g or the graph, so both must outlive its use.
const UsdPhysicsCollision* effective_collision(const UsdGeometry& g, const std::optional<std::string>& ancestor,
                                               const graph::SceneGraph& graph) {
    if (g.collision && g.collision->collision_enabled) return &*g.collision;
    if (std::holds_alternative<graph::schema::geom::Mesh>(g.kind) && ancestor && *ancestor != g.path) {
        const auto* body = graph.bodies.find(*ancestor);
        if (body && body->collision && body->collision->collision_enabled == true && body->collision->approximation)
            return &*body->collision;
    }
    return nullptr;
}

// True when the body lacks any one of mass, centre of mass or diagonal inertia, because the
// missing part then has to come from its geometries. World geometry never needs it.
bool needs_mass_computation(const graph::SceneGraph& graph, const std::optional<std::string>& ancestor) {
    if (!ancestor) return false;
    const auto* body = graph.bodies.find(*ancestor);
    if (!body) return false;
    return !(body->mass && body->mass->mass && body->mass->center_of_mass && body->mass->diagonal_inertia);
}

// Starts from the default material and overrides only what the bound material authors, so an
// unbound or unresolved material yields the defaults. With use false the density is zero and no
// binding is looked up.
kvr::multibody::geom::PhysicsMaterial physics_material(const graph::SceneGraph& graph, const UsdGeometry& g, bool use) {
    namespace fm = kvr::force::constraint_force_model;
    kvr::multibody::geom::PhysicsMaterial out = default_physics_material();
    if (!use) {
        out.density = 0.0f;
        return out;
    }
    if (!g.material_binding || !g.material_binding->physics_material) return out;
    const auto* material = graph.materials.find(*g.material_binding->physics_material);
    if (!material || !material->physics.material) return out;
    const auto& api = *material->physics.material;
    if (api.static_friction || api.dynamic_friction) {
        // Static friction takes precedence over dynamic, as there is one sliding coefficient. The
        // other two keep the ratios of the default material: 0.8 gives {0.8, 0.004, 0.00008}.
        const float f = api.static_friction ? *api.static_friction : *api.dynamic_friction;
        out.friction = {f, 0.005f * f, 0.0001f * f};
    }
    if (api.density) out.density = *api.density;
    const auto& physx = material->physics.physx_material;
    // A positive compliant stiffness takes precedence over restitution. A zero or missing
    // stiffness falls through to restitution, and with neither the default impedance spring stays.
    if (physx && physx->compliant_contact_stiffness && *physx->compliant_contact_stiffness > 0.0f) {
        const kvr::force::StiffnessDamping spring{*physx->compliant_contact_stiffness,
                                                  physx->compliant_contact_damping.value_or(0.0f)};
        if (physx->compliant_contact_acceleration_spring == true) {
            out.contact_model = fm::AccelerationSpring{spring};
        } else {
            out.contact_model = fm::ForceSpring{spring};
        }
    } else if (api.restitution) {
        out.contact_model = fm::Hard{*api.restitution, 0.0f};
    }
    return out;
}

// The shortest rotation taking +Z (the descriptor's height axis) onto the USD axis.
kvr::Quat rotation_from_kvr_height_axis(UsdGeomAxis axis) {
    const kvr::Vec3 d = kvr::Vec3::unit(static_cast<std::size_t>(axis));
    // Cross product of +Z and d, which is the rotation axis. For USD axis X, d is (1, 0, 0) and r
    // is (0, 1, 0), so the result is a 90 degree turn about Y: {0, 0.7071, 0, 0.7071}, scalar
    // last.
    kvr::Vec3 r{{-d[1], d[0], 0.0f}};
    const float length2 = r[0] * r[0] + r[1] * r[1];
    // For axis Z the cross product vanishes; returning here avoids dividing by a zero length
    // below.
    if (length2 <= std::ldexp(1.0f, -46) || d[2] >= 1.0f) return kvr::Quat::identity();
    const float length = std::sqrt(length2);
    const float angle = std::acos(d[2]);
    const float s = std::sin(angle / 2);
    return kvr::Quat{{r[0] / length * s, r[1] / length * s, 0.0f, std::cos(angle / 2)}};
}

// Writes diagnostics only and leaves the compiled output alone. It covers every geometry passed
// in, including those compile_one later skips for a singular transform.
void record_unconsumed_fields(const std::vector<UsdGeometry>& geometries, const graph::SceneGraph& graph,
                              CompileContext& context) {
    const std::string source = graph.source();
    for (const UsdGeometry& g : geometries) {
        const auto ancestor = graph.nearest_rigid_ancestor(g.path);
        if (g.collision) {
            const auto& m = g.collision->mass;
            // Mass data is reported only on a collider below its body. When the geometry prim is
            // itself the rigid body, ancestor equals g.path and no record is made.
            if (ancestor && *ancestor != g.path && m &&
                (m->mass || m->density || m->center_of_mass || m->diagonal_inertia || m->principal_axes)) {
                context.diagnostics.record_unsupported_path(source, g.path, "PhysicsMassAPI on collider",
                                                            "collider mass-property aggregation is unsupported");
            }
            if (g.collision->filtered_pairs) {
                context.diagnostics.record_unsupported_path(
                    source, g.path, "PhysicsFilteredPairsAPI.filteredPairs",
                    "collision-level filtered pairs cannot be represented by KVR link pairs");
            }
        }
        if (std::holds_alternative<graph::schema::geom::Mesh>(g.kind)) {
            // Going through effective_collision means an approximation borrowed from the body is
            // reported too, under the path of the mesh.
            const UsdPhysicsCollision* c = effective_collision(g, ancestor, graph);
            if (c && c->collision_enabled == true && c->approximation == UsdMeshApproximation::MeshSimplification) {
                context.diagnostics.record_unsupported_path(
                    source, g.path, "PhysicsMeshCollisionAPI.physics:approximation",
                    "meshSimplification is not supported yet; falling back to default mesh cooking");
            }
        }
    }
}

// Builds the fields common to all shapes first, then splits: a mesh may append a whole-mesh
// geometry and goes on to compile_mesh, while a primitive gets its size from the scale and is
// appended directly.
Result<void> compile_one(const UsdGeometry& g, const graph::SceneGraph& graph, CompileContext& context) {
    const auto ancestor = graph.nearest_rigid_ancestor(g.path);
    const UsdPhysicsCollision* collision = effective_collision(g, ancestor, graph);
    const bool collides = collision && collision->collision_enabled == true;
    const bool needs_mass = needs_mass_computation(graph, ancestor);
    KORVANE_USD_TRY(own, graph.world_transform(g.path));
    // Stays empty for geometry without a rigid ancestor, which append_geometry later files under
    // the world.
    std::optional<util::WorldTransform> body;
    if (ancestor) {
        KORVANE_USD_TRY(b, graph.world_transform(*ancestor));
        body = *b;
    }
    KORVANE_USD_TRY(local, util::geometry_transform(*own, body, g.path));
    // A singular transform has no usable local pose. The geometry is reported and dropped, but
    // success is returned so that the remaining ones still compile.
    if (!local) {
        context.diagnostics.record_unsupported_path(graph.source(), g.path, "singular geometry transform", "geometry skipped");
        return {};
    }
    kvr::multibody::geom::Geometry base;
    base.name = g.path;
    base.position = local->translation;
    base.orientation = local->rotation;
    base.shape = ShapeType::Sphere;
    base.size = {0, 0, 0};
    base.visual.material = g.material_binding ? visual_material_key(graph, g.material_binding->material) : std::nullopt;
    base.visual.color = std::nullopt;
    // Group 3 holds what should not show as an ordinary visual: invisible prims here and the
    // whole-mesh copies of subset meshes below.
    base.visual.group = g.visible ? 0 : 3;
    // All bits or none: a shape that does not collide has no bit in common with any other mask.
    base.collision_mask = collides ? kvr::multibody::geom::CollisionMask{0xffffffffu, 0xffffffffu}
                                   : kvr::multibody::geom::CollisionMask{0, 0};
    base.inertial = {};
    // Density matters for a visual shape too when its body still needs mass properties, hence the
    // test on either condition.
    base.physics_material = physics_material(graph, g, needs_mass || collides);
    base.margin = collides && collision->contact_offset ? *collision->contact_offset : 0.0f;

    if (const auto* mesh = std::get_if<graph::schema::geom::Mesh>(&g.kind)) {
        const util::Linear& l = local->linear;
        // Exact comparison with zero, so even a tiny rounding residue off the diagonal takes the
        // full matrix branch, where it is kept.
        const bool diagonal = l[1] == 0 && l[2] == 0 && l[3] == 0 && l[5] == 0 && l[6] == 0 && l[7] == 0;
        namespace lt = kvr::tools::affine_trans;
        if (diagonal) {
            base.mesh_transform = lt::LinearTransform::scale(l[0], l[4], l[8]);
        } else {
            kvr::Mat3 m{};
            for (std::size_t r = 0; r < 3; ++r)
                for (std::size_t c = 0; c < 3; ++c) m(r, c) = l[c * 3 + r];
            base.mesh_transform = lt::LinearTransform::linear(m);
        }
        // Empty means the mesh does not collide; a collider without an authored approximation
        // counts as None. Both give the same token for the key, but compile_mesh can still tell
        // them apart.
        const std::optional<UsdMeshApproximation> ap =
            collides ? std::optional<UsdMeshApproximation>(collision->approximation.value_or(UsdMeshApproximation::None))
                     : std::nullopt;
        const std::string token(graph::schema::physics::approximation_token(ap.value_or(UsdMeshApproximation::None)));
        // Subsets without faces are ignored, so a mesh holding only those is treated as undivided.
        const bool has_subsets = std::any_of(g.subsets.begin(), g.subsets.end(),
                                             [](const auto& s) { return !s.face_indices.empty(); });
        // Takes its own copy of base before the whole-mesh variant is altered, so the material,
        // colour and group set above reach compile_mesh unchanged.
        MeshCompile compile{&g, base, ancestor, std::nullopt, false, std::nullopt};
        // An undivided mesh always needs the whole geometry. A mesh with subsets needs it only for
        // collision or mass, and then under a suffixed name, without material and in group 3.
        if (!has_subsets || collides || needs_mass) {
            kvr::multibody::geom::Geometry whole = base;
            if (has_subsets) {
                whole.name = g.path + (collides ? "#collider" : "#whole");
                whole.visual.material = std::nullopt;
                whole.visual.color = std::nullopt;
                whole.visual.group = 3;
            }
            // The token keeps one source cooked under two approximations apart, and the length
            // ahead of the source marks where it ends: source /W/m contributes 4:/W/m.
            const std::string key = fmt::format("mesh-whole:{}:{}:{}", token, mesh->source.size(), mesh->source);
            whole.mesh = key;
            whole.shape = ShapeType::Mesh;
            // Bounding shapes and SDF change the shape type but keep the mesh key; the other
            // approximations stay plain meshes and are told apart by the cooking approximation.
            if (ap == UsdMeshApproximation::BoundingSphere) whole.shape = ShapeType::Sphere;
            if (ap == UsdMeshApproximation::BoundingCube) whole.shape = ShapeType::Box;
            if (ap == UsdMeshApproximation::Sdf) whole.shape = ShapeType::Sdf;
            context.append_geometry(ancestor, std::move(whole));
            compile.whole_key = key;
            compile.whole_geometry_added = true;
            compile.cooking_approximation = ap;
        }
        return compile_mesh(compile, graph, context);
    }

    const auto scale = util::primitive_scale(local->linear);
    // Shear is only warned about: the primitive is still emitted, with the scale that
    // primitive_scale returned.
    if (scale.off_diagonal) velor_log::warn(kGeomLogTarget, kShearApproximated, graph.source(), g.path);
    const auto& s = scale.scale;
    // Gives the scale along the axis and the mean of the two scales across it, since a round
    // section has one radius. Scale (1, 2, 3) with axis X gives axial 1 and radial 2.5.
    auto axial_radial = [&](UsdGeomAxis axis) {
        switch (axis) {
            case UsdGeomAxis::X: return std::pair{s[0], (s[1] + s[2]) / 2};
            case UsdGeomAxis::Y: return std::pair{s[1], (s[0] + s[2]) / 2};
            case UsdGeomAxis::Z: break;
        }
        return std::pair{s[2], (s[0] + s[1]) / 2};
    };
    kvr::multibody::geom::Geometry out = base;
    std::visit(
        [&](const auto& kind) {
            using K = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<K, graph::schema::geom::Cube>) {
                out.shape = ShapeType::Box;
                // Box sizes are half extents: size 2 under scale (1, 2, 3) gives {1, 2, 3}.
                out.size = {kind.size / 2 * s[0], kind.size / 2 * s[1], kind.size / 2 * s[2]};
            } else if constexpr (std::is_same_v<K, graph::schema::geom::Sphere>) {
                out.shape = ShapeType::Sphere;
                // A sphere cannot become an ellipsoid, so the three scales are averaged: radius
                // 1.5 under (1, 2, 3) gives 3.
                out.size = {kind.radius * (s[0] + s[1] + s[2]) / 3, 0, 0};
            } else if constexpr (std::is_same_v<K, graph::schema::geom::Capsule> ||
                                 std::is_same_v<K, graph::schema::geom::Cylinder>) {
                out.shape = std::is_same_v<K, graph::schema::geom::Capsule> ? ShapeType::Capsule : ShapeType::Cylinder;
                const auto [axial, radial] = axial_radial(kind.axis);
                // Radius first, then half the height. Radius 0.5 and height 2 along Z under scale
                // (1, 3, 2) have radial 2 and axial 2, giving {1, 2, 0}.
                out.size = {kind.radius * radial, kind.height * axial / 2, 0};
                out.orientation = util::multiply(local->rotation, rotation_from_kvr_height_axis(kind.axis));
            } else if constexpr (std::is_same_v<K, graph::schema::geom::Plane>) {
                out.shape = ShapeType::Plane;
                // Width and length follow the directions in which the rotation below turns the
                // descriptor's X and Y. For axis X, width takes the Z scale and length the Y
                // scale; for axis Y, width takes X and length Z.
                const float a = kind.axis == UsdGeomAxis::X ? s[2] : s[0];
                const float b = kind.axis == UsdGeomAxis::Y ? s[2] : s[1];
                out.size = {kind.width * a / 2, kind.length * b / 2, 0};
                out.orientation = util::multiply(local->rotation, rotation_from_kvr_height_axis(kind.axis));
            }
        },
        g.kind);
    context.append_geometry(ancestor, std::move(out));
    return {};
}

}  // namespace

// Baseline for every geometry. physics_material replaces friction, density and the contact model
// where authored, while force_mix and condim keep the values set here.
kvr::multibody::geom::PhysicsMaterial default_physics_material() {
    kvr::multibody::geom::PhysicsMaterial out;
    out.contact_model = kvr::force::ImpedanceSpring{kvr::force::StiffnessDamping{2500.0f, 100.0f},
                                                    kvr::force::Impedance{0.9f, 0.95f, 0.001f, 0.5f, 2.0f}};
    out.force_mix = 1.0f;
    out.density = 1000.0f;
    out.friction = {1.0f, 0.005f, 0.0001f};
    out.condim = 3;
    return out;
}

// Takes the list by value because it sorts it. Sorting by path makes the order of appended
// geometries independent of the input order. The first failure ends the phase, and geometries
// appended before it stay in the context.
Result<void> compile_geometries(std::vector<UsdGeometry> geometries, const graph::SceneGraph& graph,
                                CompileContext& context) {
    record_unconsumed_fields(geometries, graph, context);
    std::sort(geometries.begin(), geometries.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    for (const UsdGeometry& g : geometries) {
        if (auto ok = compile_one(g, graph, context); !ok) return ok;
    }
    return {};
}

}  // namespace usd2kvr::compile
