#include "korvane_scene_descriptor/multibody/site.hpp"

namespace korvane_scene_descriptor::multibody::site {

void modify_name_with_kind(Site& site, NameKind kind, std::string_view affix, bool skip_assets) {
    tools::name::affix_name(site.name, kind, affix);
    if (!skip_assets) tools::name::affix_name(site.material, kind, affix);
}

}  // namespace korvane_scene_descriptor::multibody::site
