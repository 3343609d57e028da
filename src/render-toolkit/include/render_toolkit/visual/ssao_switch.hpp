#pragma once
// The scene's occlusion switch (VisualConfig::ssao_enabled) as the cameras'
// own settings: while it is on, each 3-D camera that has none gets a
// ScreenSpaceAmbientOcclusion at the scene's quality and thickness, once (a
// camera whose component is taken away afterwards stays without); when it
// turns off, the components it gave are taken away again. A camera's own
// component is left as it is.

#include "velor_app/ecs/world.hpp"

namespace render_toolkit::visual {

// A main-world system (the render plug-in runs it in PostUpdate).
void follow_ssao_switch(velor_app::World& world);

}  // namespace render_toolkit::visual
