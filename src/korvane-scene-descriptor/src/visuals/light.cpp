/*
 * Puts an affix on a light's name and, when its mode tracks a body, on that body's name as well.
 */
#include "korvane_scene_descriptor/visuals/light.hpp"

namespace korvane_scene_descriptor::visuals {

void modify_name_with_kind(Light& light, NameKind kind, std::string_view affix, bool /*skip_assets*/) {
    tools::name::affix_name(light.name, kind, affix);
    if (auto* target = std::get_if<track_mode::TargetBody>(&light.mode)) {
        tools::name::affix_name(target->value, kind, affix);
    }
}

}  // namespace korvane_scene_descriptor::visuals
