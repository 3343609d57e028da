/*
 * Resolves which material a prim uses and reads a material's shader inputs and textures. For a
 * binding, the prim's path is climbed into a chain of ancestors, and each purpose is resolved
 * along it, collection bindings before direct ones, with memberships cached for one call. For a
 * material, the surface outputs are followed to a shader, with child prims as a fallback. A prim
 * of another type gives an empty optional, while a failed read is passed up as an error.
 */
#include "korvane_usd_scene/schema/shade.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>

namespace korvane_usd_scene::schema::shade {

namespace {

std::string prim_part(std::string_view path) { return prim::PrimRef(path).path(); }

// Climbs one level as text: "/A/B" gives "/A", while "/A", "/" or a name without a slash gives
// "/". Loops that climb with it rely on reaching "/" to stop.
std::string parent_of(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string_view::npos ? std::string("/") : std::string(path.substr(0, slash));
}

Result<std::optional<UsdAssetPath>> asset(const UsdStage& stage, std::string_view prim, std::string_view name) {
    return stage.asset_path_attribute(attr(stage, prim, name));
}

std::vector<std::string> connections(const UsdStage& stage, std::string_view prim, std::string_view name) {
    return relationship_targets(stage, prim, name);
}

// A collection's membership: each listed path with how it counts, the
// nearest listed ancestor deciding for the paths below it.
struct Collection {
    enum class Rule : std::uint8_t { ExplicitOnly, ExpandPrims, Exclude };
    std::map<std::string, Rule, std::less<>> paths;

    // An exact entry counts unless it is an exclude, but an entry above counts only with
    // ExpandPrims. With "/A" expanding and "/A/B" excluded, "/A/D" is in, while "/A/B/C" stops at
    // "/A/B" and is out. Nothing listed up to "/" means not a member.
    bool contains(std::string_view path) const {
        if (const auto it = paths.find(path); it != paths.end()) return it->second != Rule::Exclude;
        for (std::string p = parent_of(path);; p = parent_of(p)) {
            if (const auto it = paths.find(p); it != paths.end()) return it->second == Rule::ExpandPrims;
            if (p == "/") return false;
        }
    }
};

bool is_collection_path(std::string_view path) {
    const std::size_t dot = path.find('.');
    return dot != std::string_view::npos && path.substr(dot + 1).starts_with("collection:");
}

// The collection at "prim.collection:name": its expansion rule
// ("explicitOnly" lists paths alone, "expandPrims" and
// "expandPrimsAndProperties" their prims below too), includeRoot, the
// collections it includes (their own rules kept), then its excludes.
std::optional<Collection> collection_at(const UsdStage& stage, const std::string& path,
                                        std::vector<std::string>& open) {
    if (!is_collection_path(path)) return std::nullopt;
    const std::size_t dot = path.find('.');
    const std::string prim = path.substr(0, dot);
    const std::string property = path.substr(dot + 1);
    // The check at the top guarantees the "collection:" prefix, whose 11 characters are dropped
    // here: "collection:lit" gives "lit".
    const std::string name = property.substr(11);
    if (!has_api(stage, prim, "CollectionAPI:" + name)) return std::nullopt;
    const ComposedPrim* p = stage.stage()->prim(prim);
    if (!p) return std::nullopt;
    Collection out;
    Collection::Rule rule = Collection::Rule::ExpandPrims;
    const auto expansion = stage.stage()->default_value(*p, property + ":expansionRule");
    if (expansion && expansion->kind == ValueKind::Token && expansion->texts.at(0) == "explicitOnly")
        rule = Collection::Rule::ExplicitOnly;
    // Holds the collections being resolved on the current branch. Each is popped when done, so two
    // included collections may both include a third, and only a cycle is cut.
    open.push_back(path);
    for (const std::string& target : relationship_targets(stage, prim, property + ":includes")) {
        if (!is_collection_path(target)) {
            out.paths[target] = rule;
            continue;
        }
        // A collection that includes itself, directly or not, adds nothing more.
        if (std::find(open.begin(), open.end(), target) != open.end()) continue;
        // merge adds only paths not yet listed, so earlier entries keep their rule; the nested
        // collection's excludes come along as entries too.
        if (auto nested = collection_at(stage, target, open)) out.paths.merge(nested->paths);
    }
    open.pop_back();
    // The root entry goes in only when expanding and only if "/" is not yet listed. It is the last
    // ancestor looked up, so any nearer entry outranks it.
    const auto include_root = stage.stage()->default_value(*p, property + ":includeRoot");
    if (include_root && include_root->kind == ValueKind::Bool && include_root->ints.at(0) != 0 &&
        rule == Collection::Rule::ExpandPrims)
        out.paths.try_emplace("/", rule);
    // Excludes are assigned last so that they replace an include of the same path; done earlier,
    // an include could bring the path back.
    for (const std::string& target : relationship_targets(stage, prim, property + ":excludes"))
        out.paths[target] = Collection::Rule::Exclude;
    return out;
}

std::optional<Collection> collection_at(const UsdStage& stage, const std::string& path) {
    std::vector<std::string> open;
    return collection_at(stage, path, open);
}

using MembershipCache = std::map<std::string, std::optional<Collection>>;

// With `applied_only`, as the stage reader's own computation: only prims with
// MaterialBindingAPI applied bind.
std::optional<std::string> bound_material_for_purpose(const UsdStage& stage, std::string_view prim,
                                                      const std::vector<std::string>& chain, std::string_view purpose,
                                                      MembershipCache& cache, bool applied_only = false) {
    std::optional<std::string> winner;
    for (const std::string& ancestor : chain) {
        const ComposedPrim* p = stage.stage()->prim(ancestor);
        if (!p || (applied_only && !has_api(stage, ancestor, "MaterialBindingAPI"))) continue;
        std::optional<std::pair<std::string, bool>> candidate;
        constexpr std::string_view kCollection = "material:binding:collection:";
        for (const std::string& name : stage.stage()->property_names(*p)) {
            if (candidate || !name.starts_with(kCollection)) continue;
            const std::string rest = name.substr(kCollection.size());
            // The purpose is the first of exactly two parts after the prefix: "physics:lit" has
            // one colon, so 2 parts and purpose "physics", while "lit" is 1 part and has the empty
            // purpose, which serves all uses.
            const std::size_t parts = std::size_t(std::count(rest.begin(), rest.end(), ':')) + 1;
            const std::string binding_purpose = parts == 2 ? rest.substr(0, rest.find(':')) : std::string();
            if (binding_purpose != purpose) continue;
            const std::vector<std::string> targets = stage.stage()->targets(*p, name);
            if (targets.size() != 2) continue;
            // A new key starts as an empty optional and is then filled. A collection that can't be
            // resolved stays cached as empty, so it isn't tried again for later ancestors or
            // purposes.
            auto [slot, inserted] = cache.try_emplace(targets[0]);
            if (inserted) slot->second = collection_at(stage, targets[0]);
            if (slot->second && slot->second->contains(prim))
                candidate = {targets[1], composed_binding_strength(stage, ancestor, name)};
        }
        // A direct binding counts only if no collection binding on the same ancestor claimed the
        // prim.
        if (!candidate) {
            const std::string direct =
                purpose.empty() ? std::string("material:binding") : fmt::format("material:binding:{}", purpose);
            const std::vector<std::string> targets = stage.stage()->targets(*p, direct);
            if (!targets.empty()) candidate = {targets[0], composed_binding_strength(stage, ancestor, direct)};
        }
        // The chain runs upwards, so the nearest binding wins first and a farther one replaces it
        // only when marked stronger. With "/A/B" bound to M2 and "/A" to M1 as stronger, M1 wins;
        // without the mark M2 stays.
        if (candidate && (!winner || candidate->second)) winner = candidate->first;
    }
    return winner;
}

}  // namespace

// A missing prim or an unauthored strength reads as false, which leaves the bindings of
// descendants in charge. Token and string values are both accepted.
bool composed_binding_strength(const UsdStage& stage, std::string_view prim, std::string_view relationship) {
    const ComposedPrim* p = stage.stage()->prim(prim);
    if (!p) return false;
    auto v = stage.stage()->property_metadata(*p, relationship, "bindMaterialAs");
    return v && (v->kind == ValueKind::Token || v->kind == ValueKind::String) && v->texts.at(0) == "strongerThanDescendants";
}

// Follows the first connection of the input, one step only. A source that is not a Shader prim
// with id "UsdUVTexture" yields an empty result rather than an error, so an input fed by another
// node has no texture here.
Result<std::optional<UsdAssetPath>> connected_uv_texture_file(const UsdStage& stage, std::string_view shader,
                                                              std::string_view input) {
    const std::vector<std::string> targets = connections(stage, shader, fmt::format("inputs:{}", input));
    if (targets.empty()) return std::optional<UsdAssetPath>();
    const std::string source = prim_part(targets[0]);
    if (!is_typed(stage, source, "Shader")) return std::optional<UsdAssetPath>();
    KORVANE_USD_TRY(id, read<std::string>(stage, source, "info:id"));
    if (id != "UsdUVTexture") return std::optional<UsdAssetPath>();
    return asset(stage, source, "inputs:file");
}

// Colour, roughness and metallic are looked up under one input name and, if absent, under the
// preview-surface name: "inputs:reflection_roughness_constant" before "inputs:roughness".
// Roughness and metallic textures fall back to a connected texture node instead.
Result<std::optional<UsdShader>> UsdShader::read(const UsdStage& stage, std::string_view prim) {
    if (!is_typed(stage, prim, "Shader")) return std::optional<UsdShader>();
    UsdShader out;
    KORVANE_USD_TRY(diffuse, schema::read<attribute::Vec3>(stage, prim, "inputs:diffuse_color_constant"));
    if (!diffuse) {
        KORVANE_USD_TRY(preview, schema::read<attribute::Vec3>(stage, prim, "inputs:diffuseColor"));
        diffuse = preview;
    }
    out.diffuse_color = diffuse;
    KORVANE_USD_TRY(roughness_texture, asset(stage, prim, "inputs:reflectionroughness_texture"));
    if (!roughness_texture) {
        KORVANE_USD_TRY(connected, connected_uv_texture_file(stage, prim, "roughness"));
        roughness_texture = connected;
    }
    out.roughness_texture = roughness_texture;
    KORVANE_USD_TRY(metallic_texture, asset(stage, prim, "inputs:metallic_texture"));
    if (!metallic_texture) {
        KORVANE_USD_TRY(connected, connected_uv_texture_file(stage, prim, "metallic"));
        metallic_texture = connected;
    }
    out.metallic_texture = metallic_texture;
    out.path = std::string(prim);
    KORVANE_USD_TRY(id, schema::read<std::string>(stage, prim, "info:id"));
    out.id = id;
    KORVANE_USD_TRY(diffuse_texture, asset(stage, prim, "inputs:diffuse_texture"));
    out.diffuse_texture = diffuse_texture;
    KORVANE_USD_TRY(roughness, schema::read<float>(stage, prim, "inputs:reflection_roughness_constant"));
    if (!roughness) {
        KORVANE_USD_TRY(preview, schema::read<float>(stage, prim, "inputs:roughness"));
        roughness = preview;
    }
    out.roughness = roughness;
    KORVANE_USD_TRY(metallic, schema::read<float>(stage, prim, "inputs:metallic_constant"));
    if (!metallic) {
        KORVANE_USD_TRY(preview, schema::read<float>(stage, prim, "inputs:metallic"));
        metallic = preview;
    }
    out.metallic = metallic;
    KORVANE_USD_TRY(mdl, asset(stage, prim, "info:mdl:sourceAsset"));
    KORVANE_USD_TRY(sub, schema::read<std::string>(stage, prim, "info:mdl:sourceAsset:subIdentifier"));
    out.mdl_source_asset = mdl;
    out.mdl_sub_identifier = sub;
    return std::optional<UsdShader>(std::move(out));
}

Result<std::optional<UsdMaterial>> UsdMaterial::read(const UsdStage& stage, std::string_view prim,
                                                     UsdSchemaReadContext& context) {
    if (!is_typed(stage, prim, "Material")) return std::optional<UsdMaterial>();
    UsdMaterial out;
    out.path = std::string(prim);
    for (const char* output : {"outputs:surface", "outputs:mdl:surface"}) {
        // The inner break leaves just the target loop, so this check keeps the second output from
        // replacing a shader already found.
        if (out.shader) break;
        for (const std::string& target : connections(stage, prim, output)) {
            KORVANE_USD_TRY(shader, UsdShader::read(stage, prim_part(target)));
            if (shader) {
                out.shader = std::move(shader);
                break;
            }
        }
    }
    // With no connected shader, the first direct child that is a Shader prim is used; deeper
    // descendants aren't searched. A material with no shader at all is still returned.
    if (!out.shader) {
        if (const ComposedPrim* p = stage.stage()->prim(prim)) {
            for (const std::string& child : p->children) {
                KORVANE_USD_TRY(shader, UsdShader::read(stage, std::string(prim) + "/" + child));
                if (shader) {
                    out.shader = std::move(shader);
                    break;
                }
            }
        }
    }
    KORVANE_USD_TRY(physics, physics::read_material(stage, prim, context));
    if (physics) out.physics = std::move(*physics);
    return std::optional<UsdMaterial>(std::move(out));
}

Result<UsdMaterialBinding> UsdMaterialBinding::read_local(const UsdStage& stage, std::string_view prim) {
    std::vector<std::string> chain;
    // For "/A/B/C" the chain is "/A/B/C", "/A/B", "/A"; "/" is left out, so a binding there has no
    // effect.
    for (std::string p(prim); p != "/"; p = parent_of(p)) chain.push_back(p);
    MembershipCache cache;
    UsdMaterialBinding out;
    out.material = bound_material_for_purpose(stage, prim, chain, "", cache);
    out.physics_material = bound_material_for_purpose(stage, prim, chain, "physics", cache);
    // Without a physics binding, the all-purpose material serves for physics as well.
    if (!out.physics_material) out.physics_material = out.material;
    return out;
}

// Picks between two resolutions. If the prim has MaterialBindingAPI, only ancestors with that API
// applied can bind; if it doesn't, or a string strength turns up on the chain, read_local
// considers ancestors without the API too.
Result<std::optional<UsdMaterialBinding>> UsdMaterialBinding::read(const UsdStage& stage, std::string_view prim) {
    std::vector<std::string> chain;
    for (std::string p(prim); p != "/"; p = parent_of(p)) chain.push_back(p);
    bool own_resolution = has_api(stage, prim, "MaterialBindingAPI");
    // A binding strength authored as a string anywhere up the chain asks for the local resolution.
    for (const std::string& ancestor : chain) {
        if (!own_resolution) break;
        const ComposedPrim* p = stage.stage()->prim(ancestor);
        if (!p) continue;
        for (const std::string& name : stage.stage()->property_names(*p)) {
            // The prefix covers direct, per-purpose and collection bindings, so a string strength
            // on one of them counts even if that binding doesn't apply to this prim.
            if (!name.starts_with("material:binding")) continue;
            auto strength = stage.stage()->property_metadata(*p, name, "bindMaterialAs");
            if (strength && strength->kind == ValueKind::String) own_resolution = false;
        }
    }
    UsdMaterialBinding binding;
    if (own_resolution) {
        MembershipCache cache;
        binding.material = bound_material_for_purpose(stage, prim, chain, "", cache, true);
        binding.physics_material = bound_material_for_purpose(stage, prim, chain, "physics", cache, true);
        if (!binding.physics_material) binding.physics_material = binding.material;
        return std::optional<UsdMaterialBinding>(std::move(binding));
    }
    KORVANE_USD_TRY(local, read_local(stage, prim));
    // Empty means no API and nothing bound. With the API applied, a binding without materials is
    // still returned, so a present result doesn't prove that a material was found.
    if (!has_api(stage, prim, "MaterialBindingAPI") && !local.material && !local.physics_material)
        return std::optional<UsdMaterialBinding>();
    return std::optional<UsdMaterialBinding>(std::move(local));
}

}  // namespace korvane_usd_scene::schema::shade
