/*
 * Panel that edits the options of the loaded simulation model in place. Each draw reads the
 * current values from the model, shows them as switches, sliders and combos, and writes edits
 * straight back, so no panel copy has to be kept in step. The choice_of and
 * apply_broad_phase_choice pair translates between the menu's order and the solver's own broad
 * phase enum. Without a loaded model the panel stays empty, while a missing simulator is fatal.
 */
#include "dazoduda/ui/flags.hpp"

#include <imgui.h>

#include <cmath>

#include "korvane_editor/add_panel.hpp"
#include "korvane_editor/toggle_switch.hpp"
#include "korvane_editor/widgets/float_array_slider.hpp"
#include "velor_utils/fatal.hpp"
#include "velorin/simulator/velorin.hpp"
#include "velorin_actuator/low/model.hpp"
#include "velorin_core/algorithm/impulse_method/solver/common.hpp"
#include "velorin_equality/model.hpp"

namespace dazoduda::ui::flags {

using velorin_broadphase::impls::model::BroadPhaseAlgorithm;
using velorin_broadphase::impls::model::BroadPhaseModel;
using velorin_core::model::options::Options;

// The enum value is the index, so kBroadPhaseNames must keep the order of BroadPhaseChoice.
std::string_view choice_name(BroadPhaseChoice choice) { return kBroadPhaseNames[static_cast<size_t>(choice)]; }

BroadPhaseChoice choice_of(BroadPhaseAlgorithm algorithm) {
    switch (algorithm) {
        case BroadPhaseAlgorithm::Grid:
            return BroadPhaseChoice::Grid;
        case BroadPhaseAlgorithm::BruteForce:
            return BroadPhaseChoice::BruteForce;
        case BroadPhaseAlgorithm::LinkTree:
            break;
    }
    // LinkTree arrives here through its break, and so would an algorithm value that has no case
    // above.
    return BroadPhaseChoice::Bvh;
}

bool apply_broad_phase_choice(BroadPhaseModel& model, BroadPhaseChoice choice) {
    if (choice_of(model.algorithm) == choice) return false;
    // Indexed by the choice, so the order must follow BroadPhaseChoice. With LinkTree active and
    // Grid chosen, choice_of gives Bvh, which differs, and the Grid slot is stored.
    constexpr BroadPhaseAlgorithm algorithms[] = {BroadPhaseAlgorithm::LinkTree, BroadPhaseAlgorithm::Grid,
                                                  BroadPhaseAlgorithm::BruteForce};
    model.algorithm = algorithms[static_cast<size_t>(choice)];
    return true;
}

// All or nothing: one NaN or infinite component rejects the whole vector and leaves the options
// untouched. True means the vector was stored, even if it equals the old one.
bool apply_gravity(Options& options, const std::array<float, 3>& gravity) {
    for (const float g : gravity) {
        if (!std::isfinite(g)) return false;
    }
    options.gravity = korvane_math::Vec3{{gravity[0], gravity[1], gravity[2]}};
    return true;
}

namespace {

// A label, then the switch after it.
void toggle_row(const char* label, bool* on) {
    ImGui::TextUnformatted(label);
    ImGui::SameLine();
    // The switches share the id "##toggle"; pushing the label keeps them apart, so labels must
    // differ within one ID scope.
    ImGui::PushID(label);
    korvane_editor::toggle_ui("##toggle", on);
    ImGui::PopID();
}

// A switch shown as "on" over a disable flag.
void inverted_toggle_row(const char* label, bool& disabled) {
    // The switch works on a negated copy: disable_gravity == true shows as off, and turning it on
    // stores false.
    bool on = !disabled;
    toggle_row(label, &on);
    disabled = !on;
}

// A combo over names; the chosen index, or -1 when nothing new was picked.
int combo(const char* id, size_t current, const std::string_view* names, size_t count) {
    int picked = -1;
    if (ImGui::BeginCombo(id, names[current].data())) {
        for (size_t i = 0; i < count; ++i) {
            // Clicking the current entry closes the list but leaves picked at -1, so callers write
            // nothing. The names are passed as C strings and must be null-terminated.
            if (ImGui::Selectable(names[i].data(), i == current) && i != current) picked = static_cast<int>(i);
        }
        ImGui::EndCombo();
    }
    return picked;
}

}  // namespace

void FlagsInspector::on_register(velor_app::App& app) {
    korvane_editor::add_panel::register_add_panel<FlagsInspector>(app, "Simulation Flags", false);
}

void FlagsInspector::draw(const korvane_editor::Rect&, korvane_editor::view::ViewDrawContext& context) {
    auto* sim = context.world.resource_mut<velorin::simulator::Velorin>();
    if (sim == nullptr) velor_utils::fatal("Velorin should be inserted at start-up");
    velorin_core::model::Model* model = sim->model_mut();
    if (model == nullptr) return;
    Options& options = model->get_mut<Options>();

    inverted_toggle_row("Gravity", options.disable_gravity);
    if (ImGui::CollapsingHeader("Gravity")) {
        // The slider edits a copy. If apply_gravity refuses it, the next draw reads the old value
        // from the options again.
        std::array<float, 3> gravity{options.gravity[0], options.gravity[1], options.gravity[2]};
        korvane_editor::widgets::FloatArraySlider<3> editor{
            "Gravity", korvane_editor::widgets::FloatArraySlider<3>::default_name(), &gravity, std::nullopt};
        if (editor.show()) apply_gravity(options, gravity);
    }
    inverted_toggle_row("Constraints", options.disable_constraints);
    inverted_toggle_row("Contacts", options.disable_contacts);
    inverted_toggle_row("FrictionLoss", options.disable_frictionloss);
    inverted_toggle_row("Limit", options.disable_limit);
    // Equality and actuator parts are optional in a model; their rows appear only when the part is
    // present.
    if (auto* equality = model->try_get_mut<velorin_equality::EqualityModel>()) {
        toggle_row("Equality", &equality->enabled);
    }
    if (auto* actuators = model->try_get_mut<velorin_actuator::low::model::LowActuatorModel>()) {
        toggle_row("Actuators", &actuators->enabled);
    }

    ImGui::TextUnformatted("Solver Type");
    ImGui::SameLine();
    // Keeps a stored type beyond the table from indexing past the names: it shows the last name,
    // and the stored value stays as it is until the user picks another. The names must be in the
    // order of the solver type values, as the picked index is stored directly.
    const size_t solver = std::min<size_t>(options.solver_type, kSolverNames.size() - 1);
    if (const int picked = combo("##solver_type", solver, kSolverNames.data(), kSolverNames.size()); picked >= 0) {
        options.solver_type = static_cast<uint8_t>(picked);
    }
    using velorin_core::algorithm::impulse_method::solver::common::SolverType;
    // Tested after the combo, so picking PSOR brings up the slider in the same frame.
    if (options.solver_type == static_cast<uint8_t>(SolverType::PSOR)) {
        ImGui::SliderFloat("Relaxation", &options.relaxation, 0.0f, kRelaxationMax, "%.3f",
                           ImGuiSliderFlags_AlwaysClamp);
    }

    auto& broad_phase = model->get_mut<velorin_broadphase::impls::model::BroadPhaseModel>();
    const BroadPhaseChoice current = choice_of(broad_phase.algorithm);
    ImGui::TextUnformatted("Broad Phase Type");
    ImGui::SameLine();
    if (const int picked =
            combo("##broad_phase", static_cast<size_t>(current), kBroadPhaseNames.data(), kBroadPhaseNames.size());
        picked >= 0) {
        apply_broad_phase_choice(broad_phase, static_cast<BroadPhaseChoice>(picked));
    }
}

}  // namespace dazoduda::ui::flags
