#pragma once
// Occlusion-roughness-metallic textures packed once their sources load: each
// pending entry names a white placeholder and the roughness and metallic
// images; when the sources are in, the packed image replaces the
// placeholder's contents in place, so every material using it picks it up.
// A failed source or packing keeps the placeholder, with a warning.

#include <optional>
#include <string_view>
#include <vector>

#include "velor_app/app.hpp"
#include "velor_app/render/components.hpp"

namespace velor_app::render {

struct PendingOrmEntry {
    ImageHandle target;
    std::optional<ImageHandle> roughness;
    std::optional<ImageHandle> metallic;
};

struct PendingOrmSyntheses {
    std::vector<PendingOrmEntry> entries;
    // Drops the waiting entries (their placeholders stay as they are).
    void replace(std::vector<PendingOrmEntry> list) { entries = std::move(list); }
};

inline constexpr std::string_view kOrmTarget = "velor_app::render::orm";

bool orm_syntheses_pending(const World& world);
void process_pending_orm_syntheses(SystemContext& context);

class OrmSynthesisPlugin final : public Plugin {
public:
    std::string_view name() const override { return "velor_app::render::OrmSynthesisPlugin"; }
    void build(App& app) override;
};

}  // namespace velor_app::render
