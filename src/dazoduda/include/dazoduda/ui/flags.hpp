#pragma once
// The Simulation Flags view: switches, gravity, solver and broad phase of
// the loaded model, edited in place so that they act from the next step.

#include <array>
#include <cstdint>
#include <string_view>

#include "korvane_editor/view/view.hpp"
#include "velor_app/app.hpp"
#include "velorin_broadphase/impls/model.hpp"
#include "velorin_core/model/options.hpp"

namespace dazoduda::ui::flags {

enum class BroadPhaseChoice : uint8_t { Bvh = 0, Grid = 1, BruteForce = 2 };

inline constexpr std::array<std::string_view, 3> kBroadPhaseNames = {"Bvh", "Grid", "BruteForce"};
inline constexpr std::array<std::string_view, 4> kSolverNames = {"PGS", "PVSOR", "PSOR", "Newton"};
inline constexpr float kRelaxationMax = 2.0f;

std::string_view choice_name(BroadPhaseChoice choice);
// The link tree shows as Bvh.
BroadPhaseChoice choice_of(velorin_broadphase::impls::model::BroadPhaseAlgorithm algorithm);
// Writes the algorithm when the choice differs from the current one; true when it wrote.
bool apply_broad_phase_choice(velorin_broadphase::impls::model::BroadPhaseModel& model, BroadPhaseChoice choice);
// Stores the vector unless a component is not finite; true when stored.
bool apply_gravity(velorin_core::model::options::Options& options, const std::array<float, 3>& gravity);

class FlagsInspector final : public korvane_editor::view::View {
public:
    static constexpr std::string_view kIdentity = "velor::simulation_flags";
    static constexpr std::string_view kTitle = "Simulation Flags";
    void on_register(velor_app::App& app) override;
    void draw(const korvane_editor::Rect& area, korvane_editor::view::ViewDrawContext& context) override;
};

}  // namespace dazoduda::ui::flags
