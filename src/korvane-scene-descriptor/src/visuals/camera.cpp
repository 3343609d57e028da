/*
 * Puts the same affix on a camera's own name and on the target it tracks, ignoring the asset flag.
 */
#include "korvane_scene_descriptor/visuals/camera.hpp"

namespace korvane_scene_descriptor::visuals {

void modify_name_with_kind(Camera& camera, NameKind kind, std::string_view affix, bool /*skip_assets*/) {
    tools::name::affix_name(camera.name, kind, affix);
    tools::name::affix_name(camera.track_target, kind, affix);
}

}  // namespace korvane_scene_descriptor::visuals
