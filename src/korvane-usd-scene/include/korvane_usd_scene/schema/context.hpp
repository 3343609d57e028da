#pragma once
// The schema readers' shared pieces: the read context that collects authored
// attributes the importer does not support, and the lookups every reader
// makes (typed schema by type name, API schema by applied-API entry,
// multiple-apply instances, attribute and relationship handles).

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korvane_usd_scene/error.hpp"
#include "korvane_usd_scene/schema/attribute.hpp"
#include "korvane_usd_scene/stage.hpp"

namespace korvane_usd_scene::schema {

struct UsdUnsupportedAuthoredAttr {
    std::string prim_path;
    std::string schema;
    std::string property;
    bool operator==(const UsdUnsupportedAuthoredAttr&) const = default;
};

struct UsdSchemaReadContext {
    std::vector<UsdUnsupportedAuthoredAttr> unsupported_authored_attrs;

    void record_unsupported_authored_attr(std::string prim_path, std::string schema, std::string property) {
        unsupported_authored_attrs.push_back({std::move(prim_path), std::move(schema), std::move(property)});
    }
};

using stage::UsdStage;

// A typed schema holds exactly when the prim's type name is the schema's.
bool is_typed(const UsdStage& stage, std::string_view prim, std::string_view type_name);
// A single-apply API schema holds when the applied-API list names it.
bool has_api(const UsdStage& stage, std::string_view prim, std::string_view api);
// Instance names of a multiple-apply API ("PhysicsDriveAPI:angular" -> "angular"), in list order.
std::vector<std::string> api_instances(const UsdStage& stage, std::string_view prim, std::string_view api);

prim::Property attr(const UsdStage& stage, std::string_view prim, std::string_view name);
bool has_default(const UsdStage& stage, std::string_view prim, std::string_view name);
std::vector<std::string> relationship_targets(const UsdStage& stage, std::string_view prim, std::string_view name);

template <class T>
Result<std::optional<T>> read(const UsdStage& stage, std::string_view prim, std::string_view name) {
    return attribute::try_parse<T>(attr(stage, prim, name));
}

// Records each of `names` authored on the prim (a default value of any kind) under `schema`.
void record_authored(const UsdStage& stage, std::string_view prim, std::string_view schema,
                     std::span<const std::string_view> names, UsdSchemaReadContext& context);
inline void record_authored(const UsdStage& stage, std::string_view prim, std::string_view schema,
                            std::initializer_list<std::string_view> names, UsdSchemaReadContext& context) {
    record_authored(stage, prim, schema, std::span<const std::string_view>(names.begin(), names.size()), context);
}

}  // namespace korvane_usd_scene::schema
