/*
 * Accepts a scene without keeping any of it, answers a render with a zero-filled image of the size
 * the draw state asks for, and refuses a UI pass with an error.
 */
#pragma once
// A renderer that draws nothing: the host's behaviour without a GPU.

#include <memory>
#include <string>
#include <vector>

#include "velor_render/backend.hpp"

namespace velor_render::test_support {

class BlankRenderer final : public backend::SceneRenderer {
public:
    velor_utils::Result<void> spawn(const velorin_core::model::Model&, const scene::RenderSettings&) override {
        return {};
    }
    velor_utils::Result<velor_pbr::RenderedImage> render(const backend::DrawState& state,
                                                         const capture::CaptureTarget&) override {
        // Widening the width first makes the whole product size_t; four bytes a pixel, each
        // starting at zero.
        return velor_pbr::RenderedImage{state.width, state.height, std::vector<uint8_t>(size_t{state.width} * state.height * 4)};
    }
    velor_utils::Result<std::unique_ptr<render_toolkit::ui::ImGuiPass>> create_ui_pass() override {
        return velor_utils::error(std::string("no device"));
    }
};

}  // namespace velor_render::test_support
