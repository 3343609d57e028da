#include "korvane_scene_descriptor/sensor.hpp"

namespace korvane_scene_descriptor::sensor {

using tools::name::affix_name;

namespace {

// A link reference takes the affix unless it names the kept link.
void affix_link(std::string& name, NameKind kind, std::string_view affix, std::string_view kept_link) {
    if (kept_link.empty() || name != kept_link) affix_name(name, kind, affix);
}

}  // namespace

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

void modify_name_with_kind(SubtreeSensor& sensor, NameKind kind, std::string_view affix, bool /*skip_assets*/,
                           std::string_view kept_link) {
    affix_name(sensor.name, kind, affix);
    affix_link(sensor.link, kind, affix, kept_link);
}

void modify_name_with_kind(FrameSensor& sensor, NameKind kind, std::string_view affix, bool /*skip_assets*/,
                           std::string_view kept_link) {
    // Only a link (at its frame or its inertia) may be the kept one; a geom or site of that name is renamed.
    const auto rename = [&](ObjectType& object) {
        const bool link = std::holds_alternative<object_type::Link>(object) ||
                          std::holds_alternative<object_type::LinkInertia>(object);
        affix_link(object_name(object), kind, affix, link ? kept_link : std::string_view{});
    };
    affix_name(sensor.name, kind, affix);
    rename(sensor.object_type);
    if (auto* object = std::get_if<frame_sensor_ref::Object>(&sensor.ref_frame)) rename(object->value);
}

void modify_name_with_kind(JointSensor& sensor, NameKind kind, std::string_view affix, bool /*skip_assets*/,
                           std::string_view /*kept_link*/) {
    affix_name(sensor.name, kind, affix);
    affix_name(sensor.joint, kind, affix);
}

void modify_name_with_kind(TouchSensor& sensor, NameKind kind, std::string_view affix, bool /*skip_assets*/,
                           std::string_view /*kept_link*/) {
    affix_name(sensor.name, kind, affix);
    affix_name(sensor.site, kind, affix);
}

void modify_name_with_kind(ContactSensor& sensor, NameKind kind, std::string_view affix, bool /*skip_assets*/,
                           std::string_view kept_link) {
    affix_name(sensor.name, kind, affix);
    // A geom pair names geoms, which are renamed whatever their name.
    const bool links = !std::holds_alternative<contact_match::GeomPair>(sensor.match_);
    for (std::string& name : match_names(sensor.match_))
        affix_link(name, kind, affix, links ? kept_link : std::string_view{});
}

void modify_name_with_kind(LidarSensor& sensor, NameKind kind, std::string_view affix, bool /*skip_assets*/,
                           std::string_view /*kept_link*/) {
    affix_name(sensor.name, kind, affix);
    affix_name(sensor.site, kind, affix);
}

void modify_name_with_kind(SensorSet& set, NameKind kind, std::string_view affix, bool skip_assets,
                           std::string_view kept_link) {
    schema::for_each_field<SensorSet>([&](const auto& field) {
        for (auto& sensor : set.*(field.member)) modify_name_with_kind(sensor, kind, affix, skip_assets, kept_link);
    });
}

}  // namespace korvane_scene_descriptor::sensor
