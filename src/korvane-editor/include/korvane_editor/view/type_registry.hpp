#pragma once
// The application's type registry: for each component type a view
// declaration may carry, its full type path and the function that inserts a
// type-erased value of it onto an entity. Plug-ins register their types
// explicitly, so a type is unknown until its owner registers it.

#include <any>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "korvane_editor/view/view.hpp"
#include "velor_app/ecs/world.hpp"
#include "velor_utils/type_id.hpp"

namespace korvane_editor::view {

struct TypeRegistration {
    std::string_view type_path;
    // Inserts a copy of the value (which holds the registered type) as a
    // component; absent for a type registered without component reflection.
    std::function<void(velor_app::World&, velor_app::Entity, const std::any&)> insert_component;
};

class TypeRegistry {
public:
    // The type's path comes from TypePath<T>.
    template <class T>
    void register_component() {
        entries_[velor_utils::type_id<T>()] = {
            TypePath<T>::value, [](velor_app::World& world, velor_app::Entity entity, const std::any& value) {
                world.insert(entity, std::any_cast<const T&>(value));
            }};
    }
    // A type known by path only (no component insertion).
    template <class T>
    void register_plain() {
        entries_[velor_utils::type_id<T>()] = {TypePath<T>::value, nullptr};
    }
    const TypeRegistration* find(velor_utils::TypeId type) const {
        auto it = entries_.find(type);
        return it == entries_.end() ? nullptr : &it->second;
    }
    size_t size() const { return entries_.size(); }

private:
    std::unordered_map<velor_utils::TypeId, TypeRegistration> entries_;
};

}  // namespace korvane_editor::view
