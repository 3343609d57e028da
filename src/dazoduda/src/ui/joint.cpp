// The Joint view: one draggable bar per hinge or slide joint of instance 0.

#include <imgui.h>

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "dazoduda/event.hpp"
#include "dazoduda/ui/model_data_views.hpp"
#include "korvane_editor/add_panel.hpp"
#include "korvane_editor/editor.hpp"
#include "render_toolkit/ui/draggable_progress_bar.hpp"
#include "velor_utils/fatal.hpp"
#include "velorin/simulator/velorin.hpp"
#include "velorin_core/data/kinematics.hpp"

namespace dazoduda::ui {

// Shared by the model data views: the title comes from the view's own kTitle.
template <class T>
void InspectorView<T>::on_register(velor_app::App& app) {
    korvane_editor::add_panel::register_add_panel<T>(app, T::kTitle, false);
}
// The member template is defined in a source file, so other files can link to it only through
// these explicit instantiations. A view added to DAZODUDA_MODEL_DATA_VIEWS gets one automatically;
// the identity and title arguments are not used here.
#define DAZODUDA_INSTANTIATE_MODEL_DATA_VIEW(space, Class, identity, title) template class InspectorView<space::Class>;
DAZODUDA_MODEL_DATA_VIEWS(DAZODUDA_INSTANTIATE_MODEL_DATA_VIEW)
#undef DAZODUDA_INSTANTIATE_MODEL_DATA_VIEW

}  // namespace dazoduda::ui

namespace dazoduda::ui::joint {

using JointType = korvane_scene_descriptor::multibody::joint::JointType;

// Joins two descriptions of a joint: the apparent one gives name, type and limits, and the
// low-level one gives the index into the position array. Joints of other types, or without a
// low-level counterpart, get no row.
std::vector<JointRow> joint_rows(const velorin_hl::model::view::SceneTreeViewer& viewer,
                                 const velorin_core::data::InstanceState& data) {
    const auto& pos = data.get<velorin_core::data::kinematics::DofKinematics>().pos;
    const auto& low = viewer.low_scene().joints;
    std::vector<JointRow> rows;
    for (const auto& joint : viewer.apparent().joints) {
        const auto type = joint.joint.type_;
        if (type != JointType::Revolute && type != JointType::Slide) continue;
        if (joint.low_joint >= low.size()) continue;
        JointRow row;
        // Unnamed joints are numbered by the rows kept so far, not by joint index: if a skipped
        // joint comes first, the next unnamed hinge is still "Joint 0".
        row.label = joint.joint.name ? *joint.joint.name : fmt::format("Joint {}", rows.size());
        row.address = low[joint.low_joint].dof_pos_index;
        // An address past the end of the positions shows as 0 instead of reading out of bounds.
        row.value = row.address < pos.size() ? pos[row.address] : 0.0f;
        row.lower = joint.joint.pos_limit.lower;
        row.upper = joint.joint.pos_limit.upper;
        rows.push_back(std::move(row));
    }
    return rows;
}

// A value of 0.5 with limits of -1.57 and 1.57 gives "0.500 [-1.57~1.57]".
std::string bar_text(const JointRow& row) {
    return fmt::format("{:.3f} [{:.2f}~{:.2f}]", row.value, row.lower, row.upper);
}

std::pair<float, float> clamp_range(const JointRow& row) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    // The NaN tests are needed because lower > upper is false when either is NaN. Unusable limits,
    // such as 1 to -1, leave the bar unbounded, while equal limits are kept and allow a single
    // value.
    if (std::isnan(row.lower) || std::isnan(row.upper) || row.lower > row.upper) return {-inf, inf};
    return {row.lower, row.upper};
}

// Joints may be dragged while the simulation is not advancing: in the editor state, or when play
// is paused.
bool editable(const korvane_editor::Editor& editor) {
    return editor.play_state == korvane_editor::PlayState::Editor || editor.paused;
}

void Joint::draw(const korvane_editor::Rect&, korvane_editor::view::ViewDrawContext& context) {
    velor_app::World& world = context.world;
    auto* sim = world.resource_mut<velorin::simulator::Velorin>();
    const auto* editor = world.resource<korvane_editor::Editor>();
    if (sim == nullptr || editor == nullptr) velor_utils::fatal("Velorin and Editor should be inserted at start-up");
    const bool interactive = editable(*editor);
    if (sim->model() == nullptr || sim->instances().empty()) return;
    auto viewer = velorin_hl::model::view::SceneTreeViewer::create(*sim->model());
    if (!viewer) velor_utils::fatal(viewer.error());
    auto& data = sim->instances_mut()[0].data;
    bool changed = false;
    // A snapshot taken before the bars are drawn; an edit below goes to the instance data and
    // reaches the rows on the next draw.
    const std::vector<JointRow> rows = joint_rows(*viewer, data);
    for (size_t r = 0; r < rows.size(); ++r) {
        const JointRow& row = rows[r];
        ImGui::TextUnformatted(row.label.c_str());
        // The bar edits this local copy, which is written to the instance only when the bar
        // reports a change.
        float value = row.value;
        const auto [lower, upper] = clamp_range(row);
        render_toolkit::ui::DraggableProgressBar bar{value, lower, upper};
        bar.text = bar_text(row);
        bar.desired_width = 150.0f;
        // Built from the row index because two joints may have the same label.
        bar.id = ImGui::GetID(fmt::format("joint_drag_{}", r).c_str());
        bar.speed = 1.0f;
        bar.interactive = interactive;
        if (bar.show().changed) {
            const float written[] = {value};
            data.get_mut<velorin_core::data::kinematics::DofKinematics>().set_pos(row.address, written);
            changed = true;
        }
    }
    // One message per draw, however many joints moved, and none if the message resource is absent.
    if (changed) {
        if (auto* messages = world.resource_mut<velor_app::Messages<event::JointValuesChanged>>()) {
            messages->write({});
        }
    }
}

}  // namespace dazoduda::ui::joint
