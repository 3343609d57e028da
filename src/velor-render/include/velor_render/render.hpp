#pragma once
// Which geometry display groups (the viewer core's group mask) and which
// scenes (each world's visuals) the service draws.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "velor_render/command.hpp"

namespace velor_render::render {

// Bit g set: display group g drawn. Groups 0, 1 and 2 at first.
struct DisplayGroupState {
    static constexpr std::string_view kTypePath = "velor_render::render::DisplayGroupState";
    uint32_t mask = 7;
};

class SetGeomGroupVis final : public command::SyncCommand, public command::ClientCommand {
public:
    explicit SetGeomGroupVis(uint32_t m) : mask(m) {}
    void apply(ServiceWorld& world) override;
    void apply_to_client(command::ClientStateRegistry& states) const override;
    uint32_t mask;
};

// Every scene, or those listed (indices beyond the scenes are skipped).
class ChangeSceneStateCmd final : public command::SyncCommand {
public:
    ChangeSceneStateCmd(std::optional<std::vector<uint64_t>> s, bool v) : scenes(std::move(s)), visible(v) {}
    void apply(ServiceWorld& world) override;
    std::optional<std::vector<uint64_t>> scenes;  // none: all
    bool visible;
};

// The new mask after setting or clearing one group (bit index modulo 32).
constexpr uint32_t with_group(uint32_t mask, uint32_t group, bool visible) {
    const uint32_t bit = 1u << (group % 32);
    return visible ? mask | bit : mask & ~bit;
}

}  // namespace velor_render::render
