#pragma once
// The dynamically typed view of an owned polymorphic object.
//
// Model components, data components and plug-ins are held as owners of an
// AsAny base. A reference to that base is the dynamically typed reference:
// it reports the concrete type's identity through type_key(), and downcast
// turns it back into the concrete type when the identities match. The check
// is one virtual call and one pointer comparison; no RTTI is involved.

#include <type_traits>

#include "velor_utils/type_id.hpp"

namespace velor_utils::any {

struct AsAny {
    AsAny() = default;
    AsAny(const AsAny&) = default;
    AsAny(AsAny&&) = default;
    AsAny& operator=(const AsAny&) = default;
    AsAny& operator=(AsAny&&) = default;
    virtual ~AsAny() = default;

    // type_id<Concrete>() of the most derived type.
    virtual TypeId type_key() const = 0;

    // The object as another type it also is (a base it is known by, such as
    // the asset set behind a model component), or nullptr.
    virtual const void* as_identity(TypeId identity) const {
        (void)identity;
        return nullptr;
    }
};

// The object as T when T is exactly its concrete type, otherwise nullptr.
template <class T>
const T* downcast(const AsAny& object) {
    static_assert(std::is_base_of_v<AsAny, T>, "downcast target must derive from AsAny");
    if (object.type_key() == type_id<T>()) return static_cast<const T*>(&object);
    return static_cast<const T*>(object.as_identity(type_id<T>()));
}

template <class T>
T* downcast(AsAny& object) {
    return const_cast<T*>(downcast<T>(static_cast<const AsAny&>(object)));
}

}  // namespace velor_utils::any
