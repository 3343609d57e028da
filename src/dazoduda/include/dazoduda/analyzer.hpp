#pragma once
// After a panic of the simulation: the links of the first world whose
// degrees of freedom have absurd velocities, shown in the "Panic Analysis"
// window until the user closes it.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velor_app/app.hpp"
#include "velorin_hl/model/view/scene_tree.hpp"

namespace velorin::simulator {
class Velorin;
}

namespace dazoduda::analyzer {

inline constexpr uint64_t kLargeDofVelocity = 1;
inline constexpr float kVelocityLimit = 1'000'000.0f;

// Link index → issue code; absent: nothing to show. The failing world's
// velocities as the panic found them (the world may be reset meanwhile).
struct AnalysisReport {
    std::optional<std::map<uint64_t, uint64_t>> links;
    std::vector<float> velocities;
};

// NaN or beyond the limit in size (the limit itself is fine).
bool velocity_flagged(float v);

// Per velocity index, the link whose joints span it; none for the rest.
std::vector<std::optional<uint64_t>> velocity_links(const velorin_hl::model::view::SceneTreeViewer& viewer);

// The velocity indices a link's joints cover, a free body's root link first
// its base's six: [first, end).
std::pair<uint64_t, uint64_t> link_velocity_range(const velorin_hl::model::view::SceneTreeViewer& viewer,
                                                  uint64_t link);

// The report of world 0, or nothing without a model or an instance.
std::optional<std::map<uint64_t, uint64_t>> analyze(const velorin::simulator::Velorin& sim);

// The window's lines for one link: name, its geometries "[i]name", and its
// entries of `velocities` (the report's).
struct LinkLines {
    std::string header;        // "Link[3]"
    std::string name;          // or "<unnamed>"
    std::string geoms_header;  // "List[2]"
    std::vector<std::string> geoms;
    std::string velocities;  // "[1.0, 2e6]" when the issue is a large velocity
};
LinkLines link_lines(const velorin::simulator::Velorin& sim, uint64_t link, uint64_t issue,
                     std::span<const float> velocities);

// Draws the window inside the current ImGui frame; closing it clears the report.
void analyze_window(velor_app::World& world);

class PanicAnalyzerPlugin final : public velor_app::Plugin {
public:
    std::string_view name() const override { return "dazoduda::analyzer::PanicAnalyzerPlugin"; }
    void build(velor_app::App& app) override;
};

}  // namespace dazoduda::analyzer
