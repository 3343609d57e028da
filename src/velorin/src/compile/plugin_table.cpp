#include "velorin/compile/compile_kvr.hpp"

namespace velorin::compile {

velorin_hl::compile::PluginRegistry creation_plugins(korvane_scene_descriptor::World&) {
    velorin_hl::compile::PluginRegistry plugins;
    return plugins;
}

}  // namespace velorin::compile
