#pragma once
// One control row per actuator of a world: its label and a slider over the
// control range (or a free number field without one), filled from the
// world's current controls each frame. The list only reports which values
// changed; its owner writes them back.

#include <array>
#include <cmath>
#include <vector>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <imgui.h>

#include "velorin_actuator/low/data.hpp"
#include "velorin_actuator/low/model.hpp"
#include "velor_utils/fatal.hpp"

namespace render_toolkit::ui {

inline constexpr std::string_view kActuatorDataNotFound = "ActuatorData not found";
inline constexpr size_t kInlineActuatorSlots = 20;

struct ActuatorSlot {
    float value = 0.0f;
    bool changed = false;
};

// Slots kept in place for the common case; more go to the heap.
class ActuatorSlots {
public:
    void resize(size_t n) {
        size_ = n;
        if (n > kInlineActuatorSlots) heap_.resize(n - kInlineActuatorSlots);
    }
    size_t size() const { return size_; }
    ActuatorSlot& operator[](size_t i) { return i < kInlineActuatorSlots ? inline_[i] : heap_[i - kInlineActuatorSlots]; }
    const ActuatorSlot& operator[](size_t i) const {
        return i < kInlineActuatorSlots ? inline_[i] : heap_[i - kInlineActuatorSlots];
    }

private:
    std::array<ActuatorSlot, kInlineActuatorSlots> inline_{};
    std::vector<ActuatorSlot> heap_;
    size_t size_ = 0;
};

// "Control {i}" for an unnamed actuator.
inline std::string actuator_label(const korvane_scene_descriptor::actuator::Actuator& actuator, size_t index) {
    return actuator.name ? *actuator.name : fmt::format("Control {}", index);
}
// A slider needs both bounds; otherwise the row gets a free number field.
inline bool actuator_has_slider(const korvane_scene_descriptor::actuator::Actuator& actuator) {
    const auto& range = actuator.ctrlrange;
    return range && std::isfinite(range->lower) && std::isfinite(range->upper);
}

// A provider gives `actuators()` (the model's ApparentActuatorSet),
// `actuator_data()` (the world's ActuatorData, null when the world has none)
// and `slots()`.
template <class Provider>
class ActuatorList {
public:
    explicit ActuatorList(Provider& provider) : provider_(provider) {}

    void show() {
        const velorin_actuator::low::model::ApparentActuatorSet& set = provider_.actuators();
        ActuatorSlots& slots = provider_.slots();
        slots.resize(set.actuators.size());
        for (size_t i = 0; i < std::min(set.actuators.size(), slots.size()); ++i) {
            const velorin_actuator::low::data::ActuatorData* data = provider_.actuator_data();
            if (data == nullptr) velor_utils::fatal(kActuatorDataNotFound);
            ActuatorSlot& slot = slots[i];
            slot.value = i < data->ctrls.size() ? data->ctrls[i] : 0.0f;
            const auto& actuator = set.actuators[i].actuator;
            const std::string label = actuator_label(actuator, i);
            ImGui::PushID(static_cast<int>(i));
            ImGui::TextUnformatted(fmt::format("{}:", label).c_str());
            ImGui::SameLine();
            ImGui::SetNextItemWidth(-FLT_MIN);
            if (actuator_has_slider(actuator)) {
                slot.changed =
                    ImGui::SliderFloat("##control", &slot.value, actuator.ctrlrange->lower, actuator.ctrlrange->upper);
            } else {
                slot.changed = ImGui::DragFloat("##control", &slot.value);
            }
            ImGui::PopID();
        }
    }

private:
    Provider& provider_;
};

}  // namespace render_toolkit::ui
