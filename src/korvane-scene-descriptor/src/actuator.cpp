/*
 * Finds the name inside an actuator's target, whichever alternative it holds, and affixes it
 * together with the actuator's own name, so the reference still matches a target renamed the same
 * way.
 */
#include "korvane_scene_descriptor/actuator.hpp"

namespace korvane_scene_descriptor::actuator {

std::string& target_name(ActuatorTarget& target) {
    return std::visit([](auto& alternative) -> std::string& { return alternative.value; },
                      static_cast<schema::variant_base_t<ActuatorTarget>&>(target));
}
const std::string& target_name(const ActuatorTarget& target) {
    // The cast merely reuses the overload above, which writes nothing.
    return target_name(const_cast<ActuatorTarget&>(target));
}

void modify_name_with_kind(Actuator& actuator, NameKind kind, std::string_view affix, bool /*skip_assets*/) {
    tools::name::affix_name(actuator.name, kind, affix);
    tools::name::affix_name(target_name(actuator.target), kind, affix);
}

}  // namespace korvane_scene_descriptor::actuator
