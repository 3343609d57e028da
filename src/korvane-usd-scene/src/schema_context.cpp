/*
 * Answers the questions the schema readers share about a composed prim: its type, applied API
 * schemas, default values and relationship targets. Lookups go by path through the composed stage,
 * and a path without a prim gives false or an empty list, not an error.
 */
#include "korvane_usd_scene/schema/context.hpp"

#include <algorithm>

namespace korvane_usd_scene::schema {

namespace {

const ComposedPrim* find(const UsdStage& stage, std::string_view prim) { return stage.stage()->prim(prim); }

}  // namespace

// Compares the exact type name, so a derived type does not match its base.
bool is_typed(const UsdStage& stage, std::string_view prim, std::string_view type_name) {
    const ComposedPrim* p = find(stage, prim);
    return p && p->type_name == type_name;
}

bool has_api(const UsdStage& stage, std::string_view prim, std::string_view api) {
    const ComposedPrim* p = find(stage, prim);
    return p && std::find(p->api_schemas.begin(), p->api_schemas.end(), api) != p->api_schemas.end();
}

std::vector<std::string> api_instances(const UsdStage& stage, std::string_view prim, std::string_view api) {
    std::vector<std::string> out;
    const ComposedPrim* p = find(stage, prim);
    if (!p) return out;
    for (const std::string& entry : p->api_schemas) {
        // The colon test keeps out longer schema names that merely start with api.
        // "PhysicsDriveAPI:linear" gives "linear", and "PhysicsDriveAPI:" gives an empty name that
        // callers must handle.
        if (entry.size() > api.size() && entry.compare(0, api.size(), api) == 0 && entry[api.size()] == ':')
            out.push_back(entry.substr(api.size() + 1));
    }
    return out;
}

prim::Property attr(const UsdStage& stage, std::string_view prim, std::string_view name) {
    // Only builds the path; neither the prim nor the attribute has to exist.
    return prim::property(stage.stage(), prim, name);
}

bool has_default(const UsdStage& stage, std::string_view prim, std::string_view name) {
    const ComposedPrim* p = find(stage, prim);
    return p && stage.stage()->default_value(*p, name).has_value();
}

std::vector<std::string> relationship_targets(const UsdStage& stage, std::string_view prim, std::string_view name) {
    const ComposedPrim* p = find(stage, prim);
    return p ? stage.stage()->targets(*p, name) : std::vector<std::string>();
}

void record_authored(const UsdStage& stage, std::string_view prim, std::string_view schema,
                     std::span<const std::string_view> names, UsdSchemaReadContext& context) {
    for (const std::string_view name : names) {
        // Attributes without a default are passed over silently.
        if (has_default(stage, prim, name))
            context.record_unsupported_authored_attr(std::string(prim), std::string(schema), std::string(name));
    }
}

}  // namespace korvane_usd_scene::schema
