/*
 * Turns a ViewDeclaration into a live entity in the world and words the errors that can come out
 * of that. materialize_view checks the declaration against three stores in turn: the ViewRegistry
 * for its identity, the caller's ViewEntities map for an entity that is still alive, and the
 * TypeRegistry for its components. Only when these checks pass does it spawn the entity, insert
 * the components and record the entity under the declaration's id. text() builds its messages from
 * shared templates, debug() as a struct-like dump.
 */
#include "korvane_editor/view/registry.hpp"

#include <vector>

#include "velor_utils/format.hpp"

namespace korvane_editor::view {

// std::visit needs an overload for each alternative of error, so a new kind of error has to be
// handled both here and in debug().
std::string MaterializeViewError::text() const {
    struct Visitor {
        std::string operator()(const UnknownIdentity& e) const {
            return fmt::format(fmt::runtime(kIdentityNotRegistered), e.identity.text());
        }
        std::string operator()(const AlreadyMaterialized& e) const {
            return fmt::format(fmt::runtime(kAlreadyMaterialized), e.id.text(), entity_text(e.entity));
        }
        std::string operator()(const MissingTypeRegistration& e) const {
            return fmt::format(fmt::runtime(kComponentNotRegistered), e.component);
        }
        std::string operator()(const MissingComponentReflection& e) const {
            return fmt::format(fmt::runtime(kComponentWithoutReflection), e.component);
        }
    };
    return std::visit(Visitor{}, error);
}

std::string MaterializeViewError::debug() const {
    struct Visitor {
        std::string operator()(const UnknownIdentity& e) const {
            return fmt::format("UnknownIdentity({})", e.identity.debug());
        }
        std::string operator()(const AlreadyMaterialized& e) const {
            return fmt::format("AlreadyMaterialized {{ id: {}, entity: {} }}", e.id.debug(), entity_text(e.entity));
        }
        std::string operator()(const MissingTypeRegistration& e) const {
            return fmt::format("MissingTypeRegistration {{ component: {} }}", velor_utils::format::quoted(e.component));
        }
        std::string operator()(const MissingComponentReflection& e) const {
            return fmt::format("MissingComponentReflection {{ component: {} }}",
                               velor_utils::format::quoted(e.component));
        }
    };
    return std::visit(Visitor{}, error);
}

velor_utils::Result<velor_app::Entity, MaterializeViewError> materialize_view(const ViewDeclaration& declaration,
                                                                              velor_app::World& world,
                                                                              ViewEntities& entities) {
    const ViewRegistry* registry = world.resource<ViewRegistry>();
    if (registry == nullptr || !registry->contains(declaration.identity.text())) {
        const ViewIdentity identity = declaration.identity.is_borrowed()
                                          ? declaration.identity
                                          : ViewIdentity::owned(declaration.identity.text());
        return velor_utils::error(MaterializeViewError{MaterializeViewError::UnknownIdentity{identity}});
    }
    // An entry blocks only while it holds an entity that is alive. An empty entry or one with a
    // dead entity is passed over and overwritten at the end, so a view can be built again under
    // the same id.
    if (auto it = entities.find(declaration.id); it != entities.end() && it->second && world.alive(*it->second)) {
        return velor_utils::error(
            MaterializeViewError{MaterializeViewError::AlreadyMaterialized{declaration.id, *it->second}});
    }
    // A missing TypeRegistry acts like an empty one: the first component then fails with
    // MissingTypeRegistration, while a declaration without components still succeeds.
    static const TypeRegistry kEmpty;
    const TypeRegistry* types = world.resource<TypeRegistry>();
    if (types == nullptr) types = &kEmpty;
    // Holds pointers into the type registry and the declaration, so both must stay unchanged until
    // the insert loop has run.
    std::vector<std::pair<const TypeRegistration*, const std::any*>> kept;
    for (const auto& [type, entry] : declaration.components.entries()) {
        const TypeRegistration* registration = types->find(type);
        if (registration == nullptr) {
            return velor_utils::error(
                MaterializeViewError{MaterializeViewError::MissingTypeRegistration{std::string(entry.type_path)}});
        }
        if (!registration->insert_component) {
            return velor_utils::error(
                MaterializeViewError{MaterializeViewError::MissingComponentReflection{std::string(entry.type_path)}});
        }
        kept.emplace_back(registration, &entry.value);
    }
    // Nothing is spawned before the last component has been checked, so an error leaves no
    // half-built entity behind.
    const velor_app::Entity entity = world.spawn();
    for (const auto& [registration, value] : kept) registration->insert_component(world, entity, *value);
    // Visible is only the default: a ViewVisibility brought in by the declared components is kept.
    if (!world.has<ViewVisibility>(entity)) world.insert(entity, ViewVisibility{true});
    entities[declaration.id] = entity;
    return entity;
}

}  // namespace korvane_editor::view
