/*
 * Mirrors the nesting of the plug-in section: an extension lists plug-ins, a plug-in lists named
 * instances, and an instance lists key and value pairs. Values stay text.
 */
#pragma once
// <extension>: plug-ins, their instances and configuration entries.

#include <string>
#include <tuple>
#include <vector>

#include "vazo_vivaru/de_wrap/schema.hpp"

namespace vazo_vivaru::model {

struct PluginConfig {
    std::string key;
    std::string value;
};

struct PluginInstance {
    std::string name;
    // A vector, not a map, so a repeated key is not merged and lookups must decide which entry
    // counts.
    std::vector<PluginConfig> config;
    SourceInfo info;
};

struct PluginDeclear {
    std::string plugin;
    std::vector<PluginInstance> instance;
};

struct Extension {
    std::vector<PluginDeclear> plugin;
};

}  // namespace vazo_vivaru::model

namespace vazo_vivaru::de_wrap {

VAZO_SCHEMA(PluginConfig, std::make_tuple(required("@key", &R::key), required("@value", &R::value)));

VAZO_SCHEMA(PluginInstance, std::make_tuple(required("@name", &R::name), field("config", &R::config), info(&R::info)));

VAZO_SCHEMA(PluginDeclear, std::make_tuple(required("@plugin", &R::plugin), field("instance", &R::instance)));

// Here "plugin" is a child element, while "@plugin" above is an attribute of that element. The
// list is required, unlike the instance and config lists.
VAZO_SCHEMA(Extension, std::make_tuple(required("plugin", &R::plugin)));

}  // namespace vazo_vivaru::de_wrap
