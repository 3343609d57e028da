#pragma once
// An ordered list of plug-ins of one interface P, held by the model.
//
// A plug-in's position in the list is its plug-in index; the stages visit the
// plug-ins in this order. Compile plug-ins of other subsystems append theirs.

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "velorin_core/anyset/component.hpp"
#include "velorin_core/plugin/module.hpp"

namespace velorin_core::model {
class Model;
}  // namespace velorin_core::model

namespace velorin_core::pipeline::plugin_set {

// Base of a plug-in interface P: what every interface asks of its plug-ins,
// a name (the key of its report entries) and whether it takes part in a step
// of a given model.
template <class P>
class Plugin : public anyset::Dynamic<P> {
public:
    virtual std::string_view name() const { return "unnamed"; }
    virtual bool is_active(const model::Model& model) const = 0;
};

template <class P>
class PluginList {
public:
    PluginList() = default;
    PluginList(PluginList&&) noexcept = default;
    PluginList& operator=(PluginList&&) noexcept = default;
    PluginList(const PluginList& other) : index_(other.index_) {
        plugins_.reserve(other.plugins_.size());
        for (const auto& plugin : other.plugins_) plugins_.push_back(plugin->clone());
    }
    PluginList& operator=(const PluginList& other) {
        if (this != &other) {
            PluginList copy(other);
            *this = std::move(copy);
        }
        return *this;
    }

    template <class T>
    void add(T plugin) {
        add_boxed(std::make_unique<T>(std::move(plugin)));
    }
    // Records the plug-in's type at the current length, then appends it.
    void add_boxed(std::unique_ptr<P> plugin) {
        const anyset::TypeKey key = plugin->type_key();
        bool recorded = false;
        for (auto& [type, position] : index_) {
            if (type == key) {
                position = plugins_.size();
                recorded = true;
            }
        }
        if (!recorded) index_.emplace_back(key, plugins_.size());
        plugins_.push_back(std::move(plugin));
    }

    size_t size() const { return plugins_.size(); }
    bool empty() const { return plugins_.empty(); }
    const P& operator[](size_t index) const { return *plugins_[index]; }
    P& operator[](size_t index) { return *plugins_[index]; }

    // Position of the plug-in of type T, if one was added.
    template <class T>
    std::optional<size_t> index_of() const {
        for (const auto& [type, position] : index_)
            if (type == anyset::type_key_of<T>()) return position;
        return std::nullopt;
    }

    auto begin() const { return plugins_.begin(); }
    auto end() const { return plugins_.end(); }

private:
    std::vector<std::unique_ptr<P>> plugins_;
    std::vector<std::pair<anyset::TypeKey, size_t>> index_;
};

// The model component holding the plug-ins of interface P. P names the set's
// path as P::kPluginSetTypePath.
template <class P>
class GenericPluginSet final : public velorin_core::plugin::ModuleImpl<GenericPluginSet<P>>, public PluginList<P> {
public:
    static constexpr std::string_view kTypePath = P::kPluginSetTypePath;
};

}  // namespace velorin_core::pipeline::plugin_set
