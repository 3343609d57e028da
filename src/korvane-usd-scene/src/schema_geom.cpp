/*
 * Turns composed prims into geometry records. UsdGeometry::read picks the shape from the type
 * name, then adds visibility, mesh subsets, material binding and collision from the same prim. A
 * Mesh shape carries only a source key, while the point and face arrays come from UsdMesh::read.
 * Prims that are not supported geometry give an empty optional, and malformed values give an
 * error.
 */
#include "korvane_usd_scene/schema/geom.hpp"

#include <fmt/format.h>

namespace korvane_usd_scene::schema::geom {

namespace fs = std::filesystem;

namespace {

// "/A/B" gives "/A", and "/A" gives "/", so repeated calls end at the root.
std::string parent_of(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string_view::npos ? std::string("/") : std::string(path.substr(0, slash));
}

// A value of any kind other than token or string is treated as if it were not authored.
std::optional<std::string> token(const UsdStage& stage, std::string_view prim, std::string_view name) {
    const ComposedPrim* p = stage.stage()->prim(prim);
    if (!p) return std::nullopt;
    auto v = stage.stage()->default_value(*p, name);
    if (!v || (v->kind != ValueKind::Token && v->kind != ValueKind::String)) return std::nullopt;
    return v->texts.at(0);
}

// Invisible when the prim or an ancestor says so; guide purpose (the
// nearest authored purpose) hides too.
bool computed_visible(const UsdStage& stage, std::string_view prim) {
    std::optional<std::string> purpose;
    // The walk goes on after a purpose is found, because an ancestor further up can still be
    // invisible. If /A says "guide" and /A/B says "render", /A/B keeps "render" and stays visible.
    for (std::string p(prim); p != "/"; p = parent_of(p)) {
        if (token(stage, p, "visibility") == "invisible") return false;
        if (!purpose) purpose = token(stage, p, "purpose");
    }
    return purpose != "guide";
}

// Only a missing axis falls back to Z; any other text, including lower case "x", is an error.
Result<UsdGeomAxis> axis_attribute(const UsdStage& stage, std::string_view prim) {
    KORVANE_USD_TRY(text, read<std::string>(stage, prim, "axis"));
    if (!text || *text == "Z") return UsdGeomAxis::Z;
    if (*text == "X") return UsdGeomAxis::X;
    if (*text == "Y") return UsdGeomAxis::Y;
    return fail(fmt::format(kInvalidAxis, *text, prim));
}

Result<float> dimension(const UsdStage& stage, std::string_view prim, std::string_view name, float fallback) {
    KORVANE_USD_TRY(value, read<float>(stage, prim, name));
    // The fallback replaces a missing value only; an authored zero is kept.
    return value.value_or(fallback);
}

// A local opinion: a default or time samples authored at the mesh's own path.
bool local_opinion(const UsdStage& stage, const ComposedPrim& prim, std::string_view name) {
    for (const PropertyOpinion& op : stage.stage()->property_stack(prim, name)) {
        // Opinions that come in through a reference normally carry the path of the referenced
        // spec, and those do not count as local.
        if (op.spec.path != prim.path) continue;
        if (op.property->default_value) return true;
        if (op.property->time_samples && !op.property->time_samples->empty()) return true;
    }
    return false;
}

// Names the place a mesh's data comes from. A local opinion on any listed attribute makes the data
// this prim's own, so the key is its path. Otherwise the first spec at another path supplies the
// key, and meshes that reference the same spec share it, for example "lib/a.usd#/Mesh".
std::string mesh_source_key(const UsdStage& stage, const ComposedPrim& prim) {
    for (const char* name : {"points", "faceVertexCounts", "faceVertexIndices", "primvars:st", "primvars:st:indices",
                             "primvars:st:interpolation", "primvars:st:elementSize"}) {
        if (local_opinion(stage, prim, name)) return prim.path;
    }
    for (const SpecRef& ref : prim.prim_stack) {
        // Specs at the prim's own path can be here without touching the listed attributes, so they
        // do not end the search.
        if (ref.path == prim.path) continue;
        return layer_identity(stage.path(), ref.layer->identifier) + "#" + ref.path;
    }
    return prim.path;
}

// Unlike the mesh key, this one follows only the strongest opinion on the indices.
std::string subset_source_key(const UsdStage& stage, const ComposedPrim& subset) {
    const std::string own = subset.path + ".indices";
    const std::vector<PropertyOpinion> stack = stage.stage()->property_stack(subset, "indices");
    if (stack.empty()) return own;
    const PropertyOpinion& strongest = stack.front();
    const std::string spec_path = strongest.spec.path + ".indices";
    // Both tests are needed: an opinion at the same path but in another layer gets a key that
    // names that layer.
    if (strongest.spec.layer->identifier == stage.stage()->root_identifier() && spec_path == own) return own;
    const std::string identity = layer_identity(stage.path(), strongest.spec.layer->identifier);
    // The length in front marks where the identity ends, even if it contains "#": "a.usd" and
    // "/M/S.indices" give "5:a.usd#/M/S.indices".
    return fmt::format("{}:{}#{}", identity.size(), identity, spec_path);
}

}  // namespace

// Shortens a layer identifier to a path relative to the root layer's directory. With root
// "/p/scene.usd", "/p/lib/a.usd" becomes "lib/a.usd", while "/q/b.usd" stays whole because it lies
// outside. The work is purely on the text and does not touch the file system.
std::string layer_identity(const fs::path& root_path, const std::string& layer_identifier) {
    const fs::path dir = root_path.parent_path();
    if (dir.empty()) return layer_identifier;
    const fs::path relative = fs::path(layer_identifier).lexically_relative(dir);
    if (relative.empty() || *relative.begin() == "..") return layer_identifier;
    return relative.generic_string();
}

// Arrays that are not authored stay empty in the result; the caller has to decide whether the mesh
// is usable without them.
Result<std::optional<UsdMesh>> UsdMesh::read(const UsdStage& stage, std::string_view prim) {
    if (!is_typed(stage, prim, "Mesh")) return std::optional<UsdMesh>();
    UsdMesh out;
    KORVANE_USD_TRY(st, schema::read<std::vector<attribute::Vec2>>(stage, prim, "primvars:st"));
    if (st) {
        KORVANE_USD_TRY(indices, schema::read<std::vector<std::int64_t>>(stage, prim, "primvars:st:indices"));
        if (!indices) {
            out.texcoords = std::move(st);
        } else {
            // Expands indexed coordinates so that no index array is needed later: values {a, b}
            // with indices {1, 0, 1} become {b, a, b}.
            std::vector<attribute::Vec2> flat;
            flat.reserve(indices->size());
            for (const std::int64_t i : *indices) {
                // Checked before the unsigned cast below, which would turn -1 into a huge index
                // and report it as out of bounds.
                if (i < 0) return fail(fmt::format(kNegativeIndex, i, "primvars:st:indices"));
                if (std::uint64_t(i) >= st->size())
                    return fail(fmt::format(kIndexOutOfBounds, i, "primvars:st:indices", st->size()));
                flat.push_back((*st)[std::size_t(i)]);
            }
            out.texcoords = std::move(flat);
        }
    }
    KORVANE_USD_TRY(points, schema::read<std::vector<attribute::Vec3>>(stage, prim, "points"));
    KORVANE_USD_TRY(counts, schema::read<std::vector<std::int64_t>>(stage, prim, "faceVertexCounts"));
    KORVANE_USD_TRY(indices, schema::read<std::vector<std::int64_t>>(stage, prim, "faceVertexIndices"));
    out.points = std::move(points);
    out.face_vertex_counts = std::move(counts);
    out.face_vertex_indices = std::move(indices);
    return std::optional<UsdMesh>(std::move(out));
}

Result<std::vector<UsdGeomSubset>> read_mesh_subsets(const UsdStage& stage, std::string_view prim) {
    std::vector<UsdGeomSubset> out;
    const ComposedPrim* mesh = stage.stage()->prim(prim);
    if (!mesh || mesh->type_name != "Mesh") return out;
    for (const std::string& child : mesh->children) {
        const std::string path = std::string(prim) + "/" + child;
        const ComposedPrim* subset = stage.stage()->prim(path);
        if (!subset || subset->type_name != "GeomSubset") continue;
        KORVANE_USD_TRY(element_type, read<std::string>(stage, path, "elementType"));
        KORVANE_USD_TRY(family, read<std::string>(stage, path, "familyName"));
        // A missing elementType counts as "face", but a missing familyName does not count as
        // "materialBind", so such a subset is skipped.
        if (element_type.value_or("face") != "face" || family.value_or("") != "materialBind") continue;
        KORVANE_USD_TRY(indices, read<std::vector<std::int64_t>>(stage, path, "indices"));
        UsdGeomSubset s;
        s.path = path;
        // A subset without indices is still returned, with an empty face list. One negative index
        // fails the read for the whole mesh.
        for (const std::int64_t i : indices.value_or(std::vector<std::int64_t>())) {
            if (i < 0) return fail(fmt::format(kNegativeSubsetIndex, i, path));
            s.face_indices.push_back(std::uint64_t(i));
        }
        s.source = subset_source_key(stage, *subset);
        KORVANE_USD_TRY(binding, shade::UsdMaterialBinding::read(stage, path));
        s.material_binding = std::move(binding);
        out.push_back(std::move(s));
    }
    return out;
}

Result<std::optional<UsdGeometry>> UsdGeometry::read(const UsdStage& stage, std::string_view prim,
                                                     UsdSchemaReadContext& context) {
    const ComposedPrim* p = stage.stage()->prim(prim);
    if (!p || p->type_name.empty()) return std::optional<UsdGeometry>();
    const std::string& type = p->type_name;
    UsdGeometry out;
    if (type == "Mesh") {
        out.kind = Mesh{mesh_source_key(stage, *p)};
    } else if (type == "Cube") {
        KORVANE_USD_TRY(size, dimension(stage, prim, "size", 2.0f));
        out.kind = Cube{size};
    } else if (type == "Sphere") {
        KORVANE_USD_TRY(radius, dimension(stage, prim, "radius", 1.0f));
        out.kind = Sphere{radius};
    } else if (type == "Capsule" || type == "Cylinder") {
        const bool capsule = type == "Capsule";
        // The fallbacks differ by shape: an unauthored Capsule has radius 0.5 and height 1, a
        // Cylinder radius 1 and height 2.
        KORVANE_USD_TRY(radius, dimension(stage, prim, "radius", capsule ? 0.5f : 1.0f));
        KORVANE_USD_TRY(height, dimension(stage, prim, "height", capsule ? 1.0f : 2.0f));
        KORVANE_USD_TRY(axis, axis_attribute(stage, prim));
        if (capsule) {
            out.kind = Capsule{radius, height, axis};
        } else {
            out.kind = Cylinder{radius, height, axis};
        }
    } else if (type == "Plane") {
        KORVANE_USD_TRY(width, dimension(stage, prim, "width", 2.0f));
        KORVANE_USD_TRY(length, dimension(stage, prim, "length", 2.0f));
        KORVANE_USD_TRY(axis, axis_attribute(stage, prim));
        out.kind = Plane{width, length, axis};
    } else {
        // An unsupported type is not an error, so callers can try this on any prim.
        return std::optional<UsdGeometry>();
    }
    out.visible = computed_visible(stage, prim);
    if (std::holds_alternative<Mesh>(out.kind)) {
        KORVANE_USD_TRY(subsets, read_mesh_subsets(stage, prim));
        out.subsets = std::move(subsets);
    }
    out.path = std::string(prim);
    KORVANE_USD_TRY(binding, shade::UsdMaterialBinding::read(stage, prim));
    out.material_binding = std::move(binding);
    // The context goes only to the collision reader, which records authored attributes that are
    // not supported.
    KORVANE_USD_TRY(collision, physics::read_collision(stage, prim, context));
    out.collision = std::move(collision);
    return std::optional<UsdGeometry>(std::move(out));
}

}  // namespace korvane_usd_scene::schema::geom
