#pragma once
// Views of the loaded model's data: what the simulator holds for it,
// read afresh each frame, scene instance 0 only except the actuator lists.
// Joint values are dragged while the editor is stopped or paused (one
// JointValuesChanged per frame of edits); actuator edits are written back
// for the edited controls only; the contacts view turns contact forces on.
// Every row text comes from a plain function; draw only lays them out.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "korvane_editor/view/view.hpp"
#include "render_toolkit/ui/actuator.hpp"
#include "velor_app/app.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_hl/model/view/scene_tree.hpp"

namespace korvane_editor {
struct Editor;
}

namespace dazoduda::ui {

// What the seven views share: the add-panel entry under the title.
template <class T>
class InspectorView : public korvane_editor::view::View {
public:
    void on_register(velor_app::App& app) override;
};

namespace joint {

struct JointRow {
    std::string label;     // the joint's name, or "Joint {r}"
    uint64_t address = 0;  // its position coordinate in DofKinematics
    float value = 0.0f;
    float lower = 0.0f, upper = 0.0f;  // ±infinity when unlimited
};

// One row per hinge or slide joint, in model order; other kinds have none.
std::vector<JointRow> joint_rows(const velorin_hl::model::view::SceneTreeViewer& viewer,
                                 const velorin_core::data::InstanceState& data);
// "0.500 [-1.57~1.57]".
std::string bar_text(const JointRow& row);
// The bar's clamp range: the limits, or none (±infinity) when they are inverted or not numbers.
std::pair<float, float> clamp_range(const JointRow& row);
// Stopped or paused.
bool editable(const korvane_editor::Editor& editor);

}  // namespace joint

namespace dof {

// "pos:", the positions, "vel:", the velocities ("{:.2f}" joined by ", ").
std::vector<std::string> dof_lines(const velorin_core::data::InstanceState& data);

}  // namespace dof

namespace actuator {

// The list's provider over one instance; its end writes the edited controls back.
class ActuatorUiProvider {
public:
    ActuatorUiProvider(const velorin_core::model::Model& model, velorin_core::data::InstanceState& data)
        : model_(model), data_(data) {}
    ~ActuatorUiProvider();
    ActuatorUiProvider(const ActuatorUiProvider&) = delete;
    ActuatorUiProvider& operator=(const ActuatorUiProvider&) = delete;

    const velorin_actuator::low::model::ApparentActuatorSet& actuators() const;
    const velorin_actuator::low::data::ActuatorData* actuator_data() const;
    render_toolkit::ui::ActuatorSlots& slots() { return slots_; }

private:
    const velorin_core::model::Model& model_;
    velorin_core::data::InstanceState& data_;
    render_toolkit::ui::ActuatorSlots slots_;
};

}  // namespace actuator

namespace contacts {

inline constexpr std::string_view kForcesDisabled = "Contact force computation is disabled";

// "force:(x,y,z)" per contact of the last step (also after the forward
// kinematics that follows a single step), or the disabled line; empty
// without contact data.
std::vector<std::string> contact_lines(const velorin_core::data::InstanceState& data);

}  // namespace contacts

namespace statistics {

// "num dof vel = {}", "num dof pos = {}", "num joints = {}", "num links = {}",
// "num actuator = {}", "num sensors = {}".
std::vector<std::string> statistics_lines(const velorin_core::model::Model& model);

}  // namespace statistics

namespace sensors {

struct SensorRow {
    std::string label;                // the sensor's name, or "Unnamed"
    std::vector<std::string> values;  // six decimals each
};

std::vector<SensorRow> sensor_rows(const velorin_core::model::Model& model,
                                   const velorin_core::data::InstanceState& data);

}  // namespace sensors

namespace metrics {

// "{} = {}" per entry, in the report's order.
std::vector<std::string> row_count_lines(const std::vector<std::pair<std::string, uint64_t>>& counts);

}  // namespace metrics

// The seven views, once each: namespace, class, identity in the workspace
// layout and title of its add-panel entry.
#define DAZODUDA_MODEL_DATA_VIEWS(X)                                      \
    X(joint, Joint, "velor::joint", "Joint")                              \
    X(dof, DofInspector, "velor::dof", "Dof")                             \
    X(actuator, Actuator, "velor::actuator", "Actuator")                  \
    X(contacts, ContactsInspector, "velor::contacts", "Contacts")         \
    X(statistics, StatisticsInspector, "velor::statistics", "Statistics") \
    X(sensors, Sensors, "velor::sensors", "Sensors")                      \
    X(metrics, MetricsInspector, "velor::metrics", "Metrics")

#define DAZODUDA_DECLARE_MODEL_DATA_VIEW(space, Class, identity, title)                                       \
    namespace space {                                                                                         \
    class Class final : public InspectorView<Class> {                                                         \
    public:                                                                                                   \
        static constexpr std::string_view kIdentity = identity;                                               \
        static constexpr std::string_view kTitle = title;                                                     \
        void draw(const korvane_editor::Rect& area, korvane_editor::view::ViewDrawContext& context) override; \
    };                                                                                                        \
    }
DAZODUDA_MODEL_DATA_VIEWS(DAZODUDA_DECLARE_MODEL_DATA_VIEW)
#undef DAZODUDA_DECLARE_MODEL_DATA_VIEW

}  // namespace dazoduda::ui
