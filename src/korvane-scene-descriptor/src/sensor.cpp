#include "korvane_scene_descriptor/sensor.hpp"

namespace korvane_scene_descriptor::sensor {

using tools::name::affix_name;

std::string& object_name(ObjectType& object) {
    return std::visit([](auto& alternative) -> std::string& { return alternative.value; },
                      static_cast<schema::variant_base_t<ObjectType>&>(object));
}
const std::string& object_name(const ObjectType& object) { return object_name(const_cast<ObjectType&>(object)); }

std::array<std::string, 2>& match_names(ContactMatch& match) {
    return std::visit([](auto& alternative) -> std::array<std::string, 2>& { return alternative.value; },
                      static_cast<schema::variant_base_t<ContactMatch>&>(match));
}
const std::array<std::string, 2>& match_names(const ContactMatch& match) {
    return match_names(const_cast<ContactMatch&>(match));
}

velor_utils::merge::MergeResult SensorSet::merge(SensorSet&& other, velor_utils::merge::MergeStrategy strategy) {
    return velor_utils::merge::merge_record(*this, std::move(other), strategy, schema::schema_of<SensorSet>.fields);
}

void modify_name_with_kind(SubtreeSensor& sensor, NameKind kind, std::string_view affix, bool /*skip_assets*/) {
    affix_name(sensor.name, kind, affix);
    affix_name(sensor.link, kind, affix);
}

void modify_name_with_kind(FrameSensor& sensor, NameKind kind, std::string_view affix, bool /*skip_assets*/) {
    affix_name(sensor.name, kind, affix);
    affix_name(object_name(sensor.object_type), kind, affix);
    if (auto* object = std::get_if<frame_sensor_ref::Object>(&sensor.ref_frame)) {
        affix_name(object_name(object->value), kind, affix);
    }
}

void modify_name_with_kind(JointSensor& sensor, NameKind kind, std::string_view affix, bool /*skip_assets*/) {
    affix_name(sensor.name, kind, affix);
    affix_name(sensor.joint, kind, affix);
}

void modify_name_with_kind(TouchSensor& sensor, NameKind kind, std::string_view affix, bool /*skip_assets*/) {
    affix_name(sensor.name, kind, affix);
    affix_name(sensor.site, kind, affix);
}

void modify_name_with_kind(ContactSensor& sensor, NameKind kind, std::string_view affix, bool /*skip_assets*/) {
    affix_name(sensor.name, kind, affix);
    for (std::string& name : match_names(sensor.match_)) affix_name(name, kind, affix);
}

void modify_name_with_kind(LidarSensor& sensor, NameKind kind, std::string_view affix, bool /*skip_assets*/) {
    affix_name(sensor.name, kind, affix);
    affix_name(sensor.site, kind, affix);
}

void modify_name_with_kind(SensorSet& set, NameKind kind, std::string_view affix, bool skip_assets) {
    schema::for_each_field<SensorSet>([&](const auto& field) {
        for (auto& sensor : set.*(field.member)) modify_name_with_kind(sensor, kind, affix, skip_assets);
    });
}

}  // namespace korvane_scene_descriptor::sensor
