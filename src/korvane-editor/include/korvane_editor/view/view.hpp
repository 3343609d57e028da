#pragma once
// The view model: view instances are named by a process-wide ViewId, view
// types by a registered ViewIdentity; a declaration (title, identity, id and
// initial components) becomes an entity when the workspace materialises it.
// A view type is stateless: one shared object draws every instance, and
// everything per instance lives as components on the instance's entity.

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "korvane_editor/rect.hpp"
#include "render_toolkit/driver/camera_input.hpp"
#include "velor_app/app.hpp"
#include "velor_utils/type_id.hpp"

namespace korvane_editor::view {

// A component type's full path, for error texts: T::kTypePath, or a
// specialisation for types declared below this library.
template <class T>
struct TypePath {
    static constexpr std::string_view value = T::kTypePath;
};

inline constexpr std::string_view kViewIdExhausted = "ViewId allocator exhausted";

class ViewId {
public:
    // 1, 2, 3, ... across the process; never 0, never reused. Any thread.
    static ViewId next();
    // Only for tests and look-ups of ids already allocated.
    static constexpr ViewId from_raw(uint64_t value) { return ViewId(value); }

    constexpr uint64_t value() const { return value_; }
    auto operator<=>(const ViewId&) const = default;
    std::string text() const { return std::to_string(value_); }
    std::string debug() const { return fmt::format("ViewId({})", value_); }

private:
    constexpr explicit ViewId(uint64_t value) : value_(value) {}
    uint64_t value_;
};

// A view type's registered name, "namespace::name": a static literal kept
// borrowed, or an owned copy where it must outlive its source.
class ViewIdentity {
public:
    ViewIdentity() = default;
    static ViewIdentity borrowed(std::string_view literal) { return ViewIdentity(literal); }
    static ViewIdentity owned(std::string_view text) {
        ViewIdentity out;
        out.owned_ = std::make_shared<const std::string>(text);
        out.text_ = *out.owned_;
        return out;
    }

    std::string_view text() const { return text_; }
    bool is_borrowed() const { return owned_ == nullptr; }
    std::string debug() const;
    bool operator==(const ViewIdentity& other) const { return text_ == other.text_; }

private:
    explicit ViewIdentity(std::string_view literal) : text_(literal) {}
    std::string_view text_;
    std::shared_ptr<const std::string> owned_;
};

// Initial component values of one instance, keyed by component type; each
// entry keeps the type's full path for error texts.
class ViewComponents {
public:
    struct Entry {
        std::string_view type_path;
        std::any value;
    };

    template <class C>
    void insert(C value) {
        entries_[velor_utils::type_id<C>()] = Entry{TypePath<C>::value, std::any(std::move(value))};
    }
    template <class C>
    const C* get() const {
        auto it = entries_.find(velor_utils::type_id<C>());
        return it == entries_.end() ? nullptr : std::any_cast<C>(&it->second.value);
    }
    const std::map<velor_utils::TypeId, Entry>& entries() const { return entries_; }
    size_t size() const { return entries_.size(); }

private:
    std::map<velor_utils::TypeId, Entry> entries_;
};

struct ViewDeclaration {
    std::string title;
    ViewIdentity identity;
    ViewId id = ViewId::from_raw(0);
    ViewComponents components;
};

// The host's layout flag: when true it arranges a viewport for its free camera.
struct ViewerLayoutOptions {
    bool arrange_free_camera_viewport = false;
    bool operator==(const ViewerLayoutOptions&) const = default;
};

struct ViewerLayoutKind;

// A cheap handle on one node of a layout declaration; nodes are shared.
struct ViewerLayout {
    std::shared_ptr<const ViewerLayoutKind> kind;
    ViewerLayoutOptions options;

    static ViewerLayout view(ViewDeclaration declaration);
    static ViewerLayout tabs(std::vector<ViewerLayout> children);
    static ViewerLayout horizontal(std::vector<ViewerLayout> children);
    static ViewerLayout vertical(std::vector<ViewerLayout> children);

    // The declaration of a View leaf, or null.
    const ViewDeclaration* declaration() const;
};

struct ViewerLayoutKind {
    enum class Tag : uint8_t { View, Tabs, Horizontal, Vertical };
    Tag tag = Tag::Tabs;
    ViewDeclaration view;                // for View
    std::vector<ViewerLayout> children;  // for the containers
};

template <class T>
struct ViewBuilder {
    std::string title;
    ViewIdentity identity;
    ViewId id;
    ViewComponents components;

    ViewDeclaration declaration() && { return {std::move(title), identity, id, std::move(components)}; }
    ViewerLayout layout() && { return ViewerLayout::view(std::move(*this).declaration()); }
};

// What a view gets when it draws. The ViewRegistry is out of the world meanwhile.
struct ViewDrawContext {
    ViewIdentity identity;
    ViewId id;
    velor_app::Entity entity;
    velor_app::Entity window;
    velor_app::World& world;
    bool dragging = false;
};

// The view interface. A view type also declares `kIdentity` and `kTitle`
// (static strings) and may replace the default `builder`.
class View {
public:
    virtual ~View() = default;
    virtual std::string tab_title(std::string_view base_title, velor_app::Entity entity, velor_app::World& world) const;
    virtual void on_register(velor_app::App& app) = 0;
    // The common panel frame: panel fill, the style's text colours, a vertical
    // scroll area and the margin, then draw and the view's inspector controls.
    virtual void draw_raw(const Rect& area, ViewDrawContext& context);
    virtual void draw(const Rect& area, ViewDrawContext& context) = 0;
};

template <class T>
ViewBuilder<T> default_builder() {
    return {std::string(T::kTitle), ViewIdentity::borrowed(T::kIdentity), ViewId::next(), {}};
}

template <class T>
ViewBuilder<T> builder_of() {
    if constexpr (requires { T::builder(); }) {
        return T::builder();
    } else {
        return default_builder<T>();
    }
}

// The type's new instance as a layout leaf (the add-panel constructor).
template <class T>
ViewerLayout new_view() {
    return builder_of<T>().layout();
}

// The panel margin as a frame margin: rounded half away from zero, within -128..127.
int8_t frame_margin(float panel_margin);

// Per-view components.
struct ViewVisibility {
    static constexpr std::string_view kTypePath = "korvane_editor::view::ViewVisibility";
    bool visible = true;
};
// The per-frame markers are the camera input gate's, so that it finds the
// view a camera serves.
using ViewActive = render_toolkit::driver::ViewActive;
using ViewHovered = render_toolkit::driver::ViewHovered;
using ViewInputOwner = render_toolkit::driver::ViewInputOwner;
template <>
struct TypePath<ViewActive> {
    static constexpr std::string_view value = "korvane_editor::view::ViewActive";
};
template <>
struct TypePath<ViewHovered> {
    static constexpr std::string_view value = "korvane_editor::view::ViewHovered";
};
template <>
struct TypePath<ViewInputOwner> {
    static constexpr std::string_view value = "korvane_editor::view::ViewInputOwner";
};

// The framework's text form of an entity: "{index}v{generation}".
std::string entity_text(velor_app::Entity entity);

}  // namespace korvane_editor::view

template <>
struct std::hash<korvane_editor::view::ViewId> {
    size_t operator()(const korvane_editor::view::ViewId& id) const noexcept {
        return std::hash<uint64_t>{}(id.value());
    }
};
