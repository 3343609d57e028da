#pragma once
// Controls (buttons and toggles) that outside code places under a view, and
// what the user did with them: lasting toggle values and per-frame events.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "velor_app/ecs/world.hpp"

namespace korvane_editor::inspector {

struct UIType {
    struct Button {
        std::string label;
    };
    struct Toggle {
        std::string label;
        bool value = false;
    };
    std::variant<Button, Toggle> value;
};

struct UIControl {
    UIType ui_type;
    uint64_t id = 0;
};

// View identity -> the view's controls in insertion order (resource).
class InspectorControls {
public:
    // Adds or replaces a control, keeping the first insertion's place.
    void insert(const std::string& identity, UIControl control);
    void remove(const std::string& identity, uint64_t id);
    const std::vector<UIControl>* find(std::string_view identity) const;

private:
    std::map<std::string, std::vector<UIControl>, std::less<>> controls_;
};

struct InspectorEvents {
    std::set<uint64_t> pressed;
    std::map<uint64_t, bool> toggled;
    void clear() {
        pressed.clear();
        toggled.clear();
    }
};

struct InspectorState {
    std::map<uint64_t, bool> toggles;
    void apply_events(const InspectorEvents& events) {
        for (const auto& [id, value] : events.toggled) toggles[id] = value;
    }
};

struct Inspector {
    InspectorState state;
    InspectorEvents events;
};

// Draws the controls placed under `identity` in the current ImGui window and
// records what the user did in the Editor resource's inspector.
void draw_controls(std::string_view identity, velor_app::World& world);

}  // namespace korvane_editor::inspector
