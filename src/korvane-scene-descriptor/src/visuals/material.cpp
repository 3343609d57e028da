/*
 * Reports doubtful layer combinations of a material, tells whether it needs normal mapping, and
 * renames it together with its textures. Validation only logs and changes no layer, so the
 * material keeps its conflicting layers afterwards.
 */
#include "korvane_scene_descriptor/visuals/material.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "velor_log/log.hpp"

namespace korvane_scene_descriptor::visuals {
namespace {

constexpr std::string_view kLogTarget = "korvane_scene_descriptor::visuals";
constexpr const char kSeveralRoughness[] = "material '{}' has {} Roughness layers [{}]; keeping the last one";
constexpr const char kSeveralMetallic[] = "material '{}' has {} Metallic layers [{}]; keeping the last one";
constexpr const char kOrmWithGrayscale[] =
    "material '{}' mixes a packed Orm layer [{}] with separate grayscale layers [{}]; the packed layer wins";
// Stands in for a layer without a texture name, so the listed textures still match the printed
// count.
constexpr std::string_view kUnnamed = "<unnamed>";

}  // namespace

// Returns success on every path; a conflict shows up only as a warning. Two Roughness layers "a"
// and "b", for example, log the count 2 and the list "a, b".
velor_utils::Result<void> Material::validate() const {
    std::vector<std::string> roughness;
    std::vector<std::string> metallic;
    std::vector<std::string> orm;
    for (const Layer& layer : layers) {
        const std::string texture = layer.texture_name.value_or(std::string(kUnnamed));
        if (layer.role == MaterialRole::Roughness) roughness.push_back(texture);
        if (layer.role == MaterialRole::Metallic) metallic.push_back(texture);
        if (layer.role == MaterialRole::Orm) orm.push_back(texture);
    }
    if (roughness.size() >= 2) {
        velor_log::warn(kLogTarget, kSeveralRoughness, name, roughness.size(), fmt::join(roughness, ", "));
    }
    if (metallic.size() >= 2) {
        velor_log::warn(kLogTarget, kSeveralMetallic, name, metallic.size(), fmt::join(metallic, ", "));
    }
    // One grayscale layer beside an Orm layer is enough to warn; Roughness textures are listed
    // before Metallic ones.
    if (!orm.empty() && (!roughness.empty() || !metallic.empty())) {
        std::vector<std::string> grayscale = roughness;
        grayscale.insert(grayscale.end(), metallic.begin(), metallic.end());
        velor_log::warn(kLogTarget, kOrmWithGrayscale, name, fmt::join(orm, ", "), fmt::join(grayscale, ", "));
    }
    return {};
}

// Either normal role suffices, and a material without layers yields false.
bool Material::use_normal_map() const {
    for (const Layer& layer : layers) {
        if (layer.role == MaterialRole::Normal || layer.role == MaterialRole::DetailNormal) return true;
    }
    return false;
}

// The flag is ignored, so texture names change even when it is set.
void modify_name_with_kind(Material& material, NameKind kind, std::string_view affix, bool /*skip_assets*/) {
    tools::name::affix_name(material.name, kind, affix);
    tools::name::affix_name(material.texture_name, kind, affix);
    for (Layer& layer : material.layers) tools::name::affix_name(layer.texture_name, kind, affix);
}

}  // namespace korvane_scene_descriptor::visuals
