// The DoF, Actuator, Contacts and Statistics views.

#include <imgui.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "dazoduda/ui/model_data_views.hpp"
#include "velor_utils/fatal.hpp"
#include "velorin/simulator/velorin.hpp"
#include "velorin_collision/contact.hpp"
#include "velorin_collision/low/model.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_sensors/model/apparent.hpp"

namespace dazoduda::ui {
namespace {

// Returns a reference, so callers need no null check; a missing simulator ends in fatal. A
// simulator without a model is normal and is left to the callers to test.
velorin::simulator::Velorin& simulator(velor_app::World& world) {
    auto* sim = world.resource_mut<velorin::simulator::Velorin>();
    if (sim == nullptr) velor_utils::fatal("Velorin should be inserted at start-up");
    return *sim;
}

// Instance 0's data, or null without a model or an instance.
velorin_core::data::InstanceState* instance0(velorin::simulator::Velorin& sim) {
    if (sim.model() == nullptr || sim.instances().empty()) return nullptr;
    // Points into the instance list, so it is good only until that list changes; the views fetch
    // it again on each draw.
    return &sim.instances_mut()[0].data;
}

void lines(const std::vector<std::string>& texts) {
    // Unformatted output, so a percent sign in a text is printed as it is.
    for (const std::string& text : texts) ImGui::TextUnformatted(text.c_str());
}

}  // namespace

namespace dof {

std::vector<std::string> dof_lines(const velorin_core::data::InstanceState& data) {
    const auto& kinematics = data.get<velorin_core::data::kinematics::DofKinematics>();
    // The precision applies to each joined element: positions 0.5 and 1 give "0.50, 1.00", and an
    // empty array gives an empty line.
    return {"pos:", fmt::format("{:.2f}", fmt::join(kinematics.pos, ", ")),
            "vel:", fmt::format("{:.2f}", fmt::join(kinematics.vel, ", "))};
}

void DofInspector::draw(const korvane_editor::Rect&, korvane_editor::view::ViewDrawContext& context) {
    if (const auto* data = instance0(simulator(context.world))) lines(dof_lines(*data));
}

}  // namespace dof

namespace actuator {

const velorin_actuator::low::model::ApparentActuatorSet& ActuatorUiProvider::actuators() const {
    return model_.get<velorin_actuator::low::model::ApparentActuatorSet>();
}

// Null when the instance has no actuator data, unlike the actuator set of the model, which is
// fetched as a required part.
const velorin_actuator::low::data::ActuatorData* ActuatorUiProvider::actuator_data() const {
    return data_.try_get<velorin_actuator::low::data::ActuatorData>();
}

// Edits are written back here, when the provider goes out of scope, and not while the list is
// drawn. Unchanged slots are skipped so that they do not overwrite controls set elsewhere.
ActuatorUiProvider::~ActuatorUiProvider() {
    auto* data = data_.try_get_mut<velorin_actuator::low::data::ActuatorData>();
    if (data == nullptr) return;
    const size_t n = std::min(slots_.size(), actuators().actuators.size());
    // Bounded by the shortest of slots, actuators and controls: with 3 slots, 3 actuators and 2
    // controls, the third slot is dropped.
    for (size_t i = 0; i < n && i < data->ctrls.size(); ++i) {
        if (slots_[i].changed) data->ctrls[i] = slots_[i].value;
    }
}

void Actuator::draw(const korvane_editor::Rect&, korvane_editor::view::ViewDrawContext& context) {
    velorin::simulator::Velorin& sim = simulator(context.world);
    if (sim.model() == nullptr) return;
    auto& instances = sim.instances_mut();
    for (size_t i = 0; i < instances.size(); ++i) {
        // The instances show the same widgets, so the index keeps their ids apart.
        ImGui::PushID(static_cast<int>(i));
        ImGui::TextUnformatted("Actuators");
        // Declared inside the loop body on purpose: its destructor stores this instance's edits
        // before the next instance is drawn.
        ActuatorUiProvider provider(*sim.model(), instances[i].data);
        render_toolkit::ui::ActuatorList<ActuatorUiProvider>(provider).show();
        ImGui::PopID();
    }
}

}  // namespace actuator

namespace contacts {

// Three outcomes: nothing without a contact set, the single kForcesDisabled line when no forces
// were reported, and otherwise one line per force. A force of (0, 0, 9.81) reads
// "force:(0.000,0.000,9.810)".
std::vector<std::string> contact_lines(const velorin_core::data::InstanceState& data) {
    const auto* set = data.try_get<velorin_collision::ContactSet>();
    if (set == nullptr) return {};
    const auto* report = data.try_get<velorin_collision::ContactReport>();
    if (report == nullptr || !report->forces) return {std::string(kForcesDisabled)};
    std::vector<std::string> out;
    const auto line = [&](const velorin_collision::Vec3& f) {
        out.push_back(fmt::format("force:({:.3f},{:.3f},{:.3f})", f[0], f[1], f[2]));
    };
    // A single step ends in forward kinematics, whose contacts carry no forces:
    // the step's own are kept beside them.
    if (!report->stepped_forces.empty()) {
        for (const auto& stepped : report->stepped_forces) line(stepped.force);
        return out;
    }
    const auto& forces = report->forces->force;
    // The two arrays may differ in length, so the shorter one sets the count.
    for (size_t i = 0; i < std::min(set->contacts.size(), forces.size()); ++i) line(forces[i]);
    return out;
}

void ContactsInspector::draw(const korvane_editor::Rect&, korvane_editor::view::ViewDrawContext& context) {
    velorin::simulator::Velorin& sim = simulator(context.world);
    if (auto* model = sim.model_mut()) {
        // Forces are reported from the next step on while the view is open.
        if (auto* contact_model = model->try_get_mut<velorin_collision::low::model::ContactModel>()) {
            contact_model->contact_forces = true;
        }
    }
    const auto* data = instance0(sim);
    if (data == nullptr || data->try_get<velorin_collision::ContactSet>() == nullptr) return;
    const std::vector<std::string> texts = contact_lines(*data);
    // The notice is recognised by its text, so contact_lines must return exactly this constant.
    // Force lines start with "force:" and go to the scrolling area instead.
    if (texts.size() == 1 && texts[0] == kForcesDisabled) {
        ImGui::TextUnformatted(kForcesDisabled.data());
    } else {
        // Zero width takes the space available, and the fixed height makes a long list scroll.
        // EndChild is required whatever BeginChild returns.
        ImGui::BeginChild("contact_forces", ImVec2(0.0f, 200.0f));
        lines(texts);
        ImGui::EndChild();
    }
    ImGui::Separator();
}

}  // namespace contacts

namespace statistics {

// Counts come from three places: degrees of freedom from the low-level scene, joints and links
// from the apparent one, actuators and sensors from the model. All apparent joints are counted,
// including types the Joint view leaves out. The sensor part is optional and counts as 0 when
// absent.
std::vector<std::string> statistics_lines(const velorin_core::model::Model& model) {
    auto viewer = velorin_hl::model::view::SceneTreeViewer::create(model);
    if (!viewer) velor_utils::fatal(viewer.error());
    const auto& low = viewer->low_scene();
    const auto* sensors = model.try_get<velorin_sensors::model::ApparentSensorModel>();
    return {fmt::format("num dof vel = {}", low.num_dof_vel),
            fmt::format("num dof pos = {}", low.num_dof_pos),
            fmt::format("num joints = {}", viewer->apparent().joints.size()),
            fmt::format("num links = {}", viewer->apparent().links.size()),
            fmt::format("num actuator = {}",
                        model.get<velorin_actuator::low::model::ApparentActuatorSet>().actuators.size()),
            fmt::format("num sensors = {}", sensors ? sensors->sensors.size() : 0)};
}

void StatisticsInspector::draw(const korvane_editor::Rect&, korvane_editor::view::ViewDrawContext& context) {
    if (const auto* model = simulator(context.world).model()) lines(statistics_lines(*model));
}

}  // namespace statistics

}  // namespace dazoduda::ui
