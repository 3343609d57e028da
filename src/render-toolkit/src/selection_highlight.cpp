/*
 * Sets up green highlights for selected meshes in two material types, StandardMaterial and
 * TexturedMaterial. The plugin puts the settings and mesh picking in place, then adds one
 * highlight plugin per material type, each given a function that makes its green material in the
 * asset store.
 */
#include "render_toolkit/selection_highlight.hpp"

#include "render_toolkit/app/render_components.hpp"

namespace render_toolkit {

GlobalSelectionHighlight<StandardMaterial> default_global_highlight(velor_app::asset::Assets<StandardMaterial>& assets) {
    StandardMaterial green;
    green.base_color = {0.2f, 0.9f, 0.3f, 1.0f};
    GlobalSelectionHighlight<StandardMaterial> highlight;
    highlight.selected = assets.add(green);
    return highlight;
}

void DefaultSelectionHighlightPlugin::build(velor_app::App& app) {
    app.world().init_resource<SelectionHighlightPluginSettings>();
    if (!app.has_plugin("MeshPickingPlugin")) app.add_plugin(std::make_unique<picking::MeshPickingPlugin>());
    app.add_plugin(std::make_unique<SelectionHighlightPlugin<StandardMaterial>>(default_global_highlight));
    // Both highlight plugins come from the same template, so this one is given a name of its own.
    app.add_plugin(std::make_unique<SelectionHighlightPlugin<app::TexturedMaterial>>(
        [](velor_app::asset::Assets<app::TexturedMaterial>& assets) {
            app::TexturedMaterial green;
            green.material.base_color = {0.2f, 0.9f, 0.3f, 1.0f};
            GlobalSelectionHighlight<app::TexturedMaterial> highlight;
            highlight.selected = assets.add(green);
            return highlight;
        },
        "TexturedSelectionHighlightPlugin"));
}

}  // namespace render_toolkit
