/*
 * Maps identity text to shared view objects and guards resources that are temporarily moved out of
 * the world. register_view fills the map at build time, stopping the program on a duplicate,
 * whereas materialize_view hands its failures back to the caller as a MaterializeViewError.
 * LentResource and resource_checked cooperate through a Lent<T> marker kept in the world, which
 * tells a resource that is out for drawing from one that was never installed. That distinction
 * holds only for look-ups made through resource_checked.
 */
#pragma once
// The catalogue of view types: one shared object per registered identity,
// filled while the application is built, and materialize_view, which turns a
// declaration into the instance's entity by reflection.

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>

#include "korvane_editor/view/type_registry.hpp"
#include "korvane_editor/view/view.hpp"
#include "velor_utils/fatal.hpp"
#include "velor_utils/result.hpp"

namespace korvane_editor::view {

// These texts reach the formatter through fmt::runtime where used below, so a placeholder that
// doesn't match its arguments shows up as an exception at run time, not as a compile error.
inline constexpr std::string_view kViewRegistrationFailed = "failed to register View: {}";
inline constexpr std::string_view kIdentityAlreadyRegistered = "View identity `{}` is already registered";
inline constexpr std::string_view kIdentityNotRegistered = "View identity `{}` is not registered";
inline constexpr std::string_view kAlreadyMaterialized = "ViewId `{}` is already bound to {}";
inline constexpr std::string_view kComponentNotRegistered = "View Component `{}` is not registered";
inline constexpr std::string_view kComponentWithoutReflection = "View Component `{}` does not provide ReflectComponent";

struct ViewRegistrationError {
    ViewIdentity identity;
    // Only the inner half of the message: for an identity `log`, register_view ends up printing
    // "failed to register View: View identity `log` is already registered".
    std::string text() const { return fmt::format(fmt::runtime(kIdentityAlreadyRegistered), identity.text()); }
};

struct MaterializeViewError {
    struct UnknownIdentity {
        ViewIdentity identity;
    };
    struct AlreadyMaterialized {
        ViewId id;
        velor_app::Entity entity;
    };
    struct MissingTypeRegistration {
        std::string component;
    };
    struct MissingComponentReflection {
        std::string component;
    };
    std::variant<UnknownIdentity, AlreadyMaterialized, MissingTypeRegistration, MissingComponentReflection> error;

    std::string text() const;
    std::string debug() const;
};

class ViewRegistry {
public:
    struct Hash {
        size_t operator()(const ViewIdentity& identity) const noexcept {
            // Hashes the text alone, so the borrowed key built in find hashes like a stored key
            // with the same text.
            return std::hash<std::string_view>{}(identity.text());
        }
    };
    // Replaces an existing entry silently; register_view does the duplicate check beforehand.
    void insert(ViewIdentity identity, std::shared_ptr<View> view) { views_[identity] = std::move(view); }
    // Returns a shared owner, so the view stays alive for the caller even if the registry is moved
    // or changed meanwhile; null when the identity is unknown.
    std::shared_ptr<View> find(std::string_view identity) const {
        auto it = views_.find(ViewIdentity::borrowed(identity));
        return it == views_.end() ? nullptr : it->second;
    }
    bool contains(std::string_view identity) const { return find(identity) != nullptr; }
    size_t size() const { return views_.size(); }

private:
    std::unordered_map<ViewIdentity, std::shared_ptr<View>, Hash> views_;
};

// The editor's resources that must leave the world while they draw: a
// look-up from inside the drawing is a broken invariant.
template <class T>
struct Lent {
    bool out = false;
};
inline constexpr std::string_view kLookupWhileLent = "{} was looked up while it is out of the world for drawing";

template <class T>
T* resource_checked(velor_app::World& world, std::string_view name) {
    // A missing marker means T was never lent, so the look-up proceeds normally.
    if (const Lent<T>* lent = world.resource<Lent<T>>(); lent != nullptr && lent->out) {
        velor_utils::fatal(fmt::format(fmt::runtime(kLookupWhileLent), name));
    }
    return world.resource_mut<T>();
}

// Takes T out of the world for the scope and puts it back, also on unwinding.
template <class T>
class LentResource {
public:
    explicit LentResource(velor_app::World& world) : world_(world), value_(world.take_resource<T>()) {
        // Marked only if there was a T to take. A nested guard for the same T therefore gets null
        // and leaves the outer guard's marker alone.
        if (value_) world_.insert_resource(Lent<T>{true});
    }
    ~LentResource() {
        if (value_) {
            // The value goes back before the marker is cleared, so a cleared marker never precedes
            // the resource's return.
            world_.insert_resource(std::move(*value_));
            world_.insert_resource(Lent<T>{false});
        }
    }
    LentResource(const LentResource&) = delete;
    LentResource& operator=(const LentResource&) = delete;
    // Null when the world had no T; otherwise valid only while this guard lives.
    T* get() { return value_ ? &*value_ : nullptr; }

private:
    velor_app::World& world_;
    std::optional<T> value_;
};

using ViewEntities = std::unordered_map<ViewId, std::optional<velor_app::Entity>>;

velor_utils::Result<velor_app::Entity, MaterializeViewError> materialize_view(const ViewDeclaration& declaration,
                                                                              velor_app::World& world,
                                                                              ViewEntities& entities);

// Registers view type T under T::kIdentity; a second registration stops the
// program before T's on_register runs.
template <class T>
velor_app::App& register_view(velor_app::App& app) {
    app.world().init_resource<ViewRegistry>();
    const ViewIdentity identity = ViewIdentity::borrowed(T::kIdentity);
    if (app.world().resource<ViewRegistry>()->contains(identity.text())) {
        velor_utils::fatal(fmt::format(fmt::runtime(kViewRegistrationFailed), ViewRegistrationError{identity}.text()));
    }
    auto object = std::make_shared<T>();
    object->on_register(app);
    // Looked up afresh because on_register had the whole app to modify, so no registry pointer is
    // held across that call. The view becomes findable only from here on, not during its own
    // on_register.
    resource_checked<ViewRegistry>(app.world(), "korvane_editor::view::ViewRegistry")->insert(identity, object);
    return app;
}

}  // namespace korvane_editor::view
