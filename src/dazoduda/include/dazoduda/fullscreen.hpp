#pragma once
// F11 switches the primary window between windowed and borderless full
// screen (any full-screen mode goes back to windowed); a held key toggles
// once. The window layer carries the change out.

#include "velor_app/app.hpp"

namespace dazoduda::fullscreen {

void toggle_fullscreen(velor_app::SystemContext& context);

class FullscreenPlugin final : public velor_app::Plugin {
public:
    std::string_view name() const override { return "dazoduda::fullscreen::FullscreenPlugin"; }
    void build(velor_app::App& app) override;
};

}  // namespace dazoduda::fullscreen
