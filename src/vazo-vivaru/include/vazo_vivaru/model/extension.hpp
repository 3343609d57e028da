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

template <>
struct Schema<model::PluginConfig> {
    using R = model::PluginConfig;
    static constexpr std::string_view name = "PluginConfig";
    static constexpr auto fields = std::make_tuple(required("@key", &R::key), required("@value", &R::value));
};

template <>
struct Schema<model::PluginInstance> {
    using R = model::PluginInstance;
    static constexpr std::string_view name = "PluginInstance";
    static constexpr auto fields =
        std::make_tuple(required("@name", &R::name), field("config", &R::config), info(&R::info));
};

template <>
struct Schema<model::PluginDeclear> {
    using R = model::PluginDeclear;
    static constexpr std::string_view name = "PluginDeclear";
    static constexpr auto fields = std::make_tuple(required("@plugin", &R::plugin), field("instance", &R::instance));
};

template <>
struct Schema<model::Extension> {
    using R = model::Extension;
    static constexpr std::string_view name = "Extension";
    static constexpr auto fields = std::make_tuple(required("plugin", &R::plugin));
};

}  // namespace vazo_vivaru::de_wrap
