#pragma once
// The batch rendering plug-in: records the per-world entities as they are
// marked, rebuilds the shared meshes and batched cameras in the same frame
// and keeps their per-world transforms in step (post-update). The render
// plug-in draws each active batched camera into RenderedViews, keyed by the
// batched camera's entity.

#include <string_view>

#include "velor_app/app.hpp"

namespace render_toolkit::batch_render {

inline constexpr std::string_view kLogTarget = "render_toolkit::batch_render";

void on_batch_entity_added(velor_app::World& world);
void build_batch_world(velor_app::World& world);
void sync_transforms(velor_app::World& world);

class BatchRenderPlugin final : public velor_app::Plugin {
public:
    std::string_view name() const override { return "render_toolkit::batch_render::BatchRenderPlugin"; }
    void build(velor_app::App& app) override;
};

}  // namespace render_toolkit::batch_render
