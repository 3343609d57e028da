#pragma once
// Plug-in declarations carried from imported scenes: kept with the World,
// checked for unique instance names, never renamed or merged.

#include <map>
#include <string>
#include <vector>

#include "korvane_scene_descriptor/schema/schema.hpp"

namespace korvane_scene_descriptor::extension {

struct PluginInstance {
    std::string name;
    std::map<std::string, std::string> config;  // configuration attributes as text
    bool operator==(const PluginInstance&) const = default;
};

struct Plugin {
    std::string name;
    std::vector<PluginInstance> instances;
    bool operator==(const Plugin&) const = default;
};

struct Extension {
    std::map<std::string, Plugin> plugins;
    bool operator==(const Extension&) const = default;
};

constexpr auto describe(std::type_identity<PluginInstance>) {
    using namespace schema;
    return record("PluginInstance", required("name", &PluginInstance::name),
                  required("config", &PluginInstance::config));
}
constexpr auto describe(std::type_identity<Plugin>) {
    using namespace schema;
    return record("Plugin", required("name", &Plugin::name), required("instances", &Plugin::instances));
}
constexpr auto describe(std::type_identity<Extension>) {
    using namespace schema;
    return record("Extension", required("plugins", &Extension::plugins));
}

}  // namespace korvane_scene_descriptor::extension
