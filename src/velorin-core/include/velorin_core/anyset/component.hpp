#pragma once
// The identity every stored component carries.
//
// A component family (model modules, per-world data, workspace scratch,
// plug-ins) is an abstract base deriving from Dynamic<Family>: it reports its
// concrete type's identity (one address per type), its full path text (used
// only in messages) and makes deep copies. A concrete component derives from
// Component<Self, Family>, which implements all three, and names itself:
//
//     class ModelUid final : public plugin::ModuleImpl<ModelUid> {
//     public:
//         static constexpr std::string_view kTypePath = "velorin_core::model::ModelUid";
//     };

#include <concepts>
#include <memory>
#include <string_view>

#include "velor_utils/any.hpp"
#include "velor_utils/type_id.hpp"

namespace velorin_core::anyset {

using TypeKey = velor_utils::TypeId;

// A concrete component type: it carries its full path text as a constant.
template <class T>
concept Named = requires {
    { T::kTypePath } -> std::convertible_to<std::string_view>;
};

template <class T>
constexpr TypeKey type_key_of() {
    return velor_utils::type_id<T>();
}

template <class Family>
class Dynamic : public velor_utils::any::AsAny {
public:
    // The concrete type's full path, e.g. "velorin_core::model::ModelUid".
    virtual std::string_view type_path() const = 0;
    virtual std::unique_ptr<Family> clone() const = 0;
};

template <class T, class Family>
class Component : public Family {
public:
    using Family::Family;

    velor_utils::TypeId type_key() const override { return velor_utils::type_id<T>(); }
    std::string_view type_path() const override { return T::kTypePath; }
    std::unique_ptr<Family> clone() const override { return std::make_unique<T>(static_cast<const T&>(*this)); }
};

// The part of a type path after its last "::" ("UnionStage").
constexpr std::string_view short_name(std::string_view path) {
    const size_t colon = path.rfind("::");
    return colon == std::string_view::npos ? path : path.substr(colon + 2);
}

}  // namespace velorin_core::anyset
