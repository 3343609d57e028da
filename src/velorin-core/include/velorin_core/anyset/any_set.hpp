#pragma once
// AnySet<V>: at most one value per concrete component type, addressed by type.
//
// The model, each world's data and each thread's step workspace are AnySets.
// Lookups run in every stage of every step, so the set is a small open-addressed
// table keyed by the type's identity (an address): one multiply to hash, a short
// linear probe and one pointer comparison. Nothing is
// allocated or locked on lookup. An empty set owns no storage.

#include <bit>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

#include "velorin_core/anyset/component.hpp"

namespace velorin_core::anyset {

inline constexpr std::string_view kDataNotFound = "Data not found: {}";
inline constexpr std::string_view kTypeNotFound = "Type not found: {}";
inline constexpr std::string_view kDowncastFailed = "downcast failed";
inline constexpr std::string_view kDataAlreadyExists = "data already exists {}";
inline constexpr std::string_view kNullComponent = "a null component cannot be stored";
inline constexpr std::string_view kStoredTypeMismatch =
    "assertion `left == right` failed: stored value reports another type";

namespace detail {
// Cold paths, kept out of line so that lookups inline small.
[[noreturn]] void data_not_found(std::string_view type_path);
[[noreturn]] void type_not_found(std::string_view type_path);
[[noreturn]] void downcast_failed();
[[noreturn]] void data_already_exists(std::string_view type_path);
[[noreturn]] void stored_type_mismatch();
[[noreturn]] void null_component();
}  // namespace detail

template <class V>
class AnySet {
public:
    // The owned object of one table entry; destroying the slot destroys it.
    struct Slot {
        TypeKey key = nullptr;  // nullptr marks a free entry
        std::unique_ptr<V> value;
    };

    AnySet() = default;
    AnySet(AnySet&&) noexcept = default;
    AnySet& operator=(AnySet&&) noexcept = default;
    // Deep copy: every value through its own clone(), under the same keys.
    AnySet(const AnySet& other) { copy_from(other); }
    AnySet& operator=(const AnySet& other) {
        if (this != &other) {
            AnySet copy(other);
            *this = std::move(copy);
        }
        return *this;
    }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    // ---- typed access ----------------------------------------------------

    template <Named T>
    bool contains() const {
        return find(type_key_of<T>()) != nullptr;
    }

    // Stores value under T; a present T is fatal "data already exists {}".
    template <Named T>
    T& insert(T value) {
        return insert(std::make_unique<T>(std::move(value)));
    }
    template <Named T>
    T& insert(std::unique_ptr<T> value) {
        constexpr TypeKey key = type_key_of<T>();
        if (value == nullptr) detail::null_component();
        if (find(key) != nullptr) detail::data_already_exists(T::kTypePath);
        if (static_cast<const V&>(*value).type_key() != key) detail::stored_type_mismatch();
        T& stored = *value;
        emplace_new(key, std::unique_ptr<V>(std::move(value)));
        return stored;
    }

    template <Named T>
    const T& get() const {
        const V* value = find(type_key_of<T>());
        if (value == nullptr) detail::data_not_found(T::kTypePath);
        return checked_cast<T>(*value);
    }
    template <Named T>
    T& get_mut() {
        V* value = find(type_key_of<T>());
        if (value == nullptr) detail::data_not_found(T::kTypePath);
        return checked_cast<T>(*value);
    }

    template <Named T>
    const T* try_get() const {
        const V* value = find(type_key_of<T>());
        return value == nullptr ? nullptr : &checked_cast<T>(*value);
    }
    template <Named T>
    T* try_get_mut() {
        V* value = find(type_key_of<T>());
        return value == nullptr ? nullptr : &checked_cast<T>(*value);
    }

    // The lookups of the query interface: as get, but "Type not found: {}".
    template <Named T>
    const T& query_ref() const {
        const V* value = find(type_key_of<T>());
        if (value == nullptr) detail::type_not_found(T::kTypePath);
        return checked_cast<T>(*value);
    }
    template <Named T>
    T& query_mut() {
        V* value = find(type_key_of<T>());
        if (value == nullptr) detail::type_not_found(T::kTypePath);
        return checked_cast<T>(*value);
    }

    // Takes the T out of the set; nullptr when absent.
    template <Named T>
    std::unique_ptr<T> remove() {
        std::unique_ptr<V> value = remove(type_key_of<T>());
        if (value == nullptr) return nullptr;
        checked_cast<T>(*value);
        return std::unique_ptr<T>(static_cast<T*>(value.release()));
    }

    // ---- raw map operations ----------------------------------------------

    V* find(TypeKey key) {
        Slot* slot = find_slot(key);
        return slot == nullptr ? nullptr : slot->value.get();
    }
    const V* find(TypeKey key) const { return const_cast<AnySet*>(this)->find(key); }
    bool contains(TypeKey key) const { return find(key) != nullptr; }

    std::unique_ptr<V> remove(TypeKey key) {
        if (size_ == 0) return nullptr;
        size_t i = home(key);
        while (slots_[i].key != key) {
            if (slots_[i].key == nullptr) return nullptr;
            i = (i + 1) & mask_;
        }
        std::unique_ptr<V> value = std::move(slots_[i].value);
        slots_[i].key = nullptr;
        --size_;
        // Backward-shift the rest of the probe run so that no later entry is cut off.
        for (size_t hole = i, j = (i + 1) & mask_; slots_[j].key != nullptr; j = (j + 1) & mask_) {
            const size_t want = home(slots_[j].key);
            const bool stays = ((j - want) & mask_) < ((j - hole) & mask_);
            if (stays) continue;
            slots_[hole] = std::move(slots_[j]);
            slots_[j].key = nullptr;
            hole = j;
        }
        return value;
    }

    // Stores the value under its own type, destroying any value stored there.
    void replace(std::unique_ptr<V> value) {
        if (value == nullptr) detail::null_component();
        const TypeKey key = value->type_key();
        if (Slot* slot = find_slot(key)) {
            slot->value = std::move(value);
            return;
        }
        emplace_new(key, std::move(value));
    }

    // ---- iteration (table order, not defined) ------------------------------

    template <class F>
    void for_each(F&& visit) {
        for (size_t i = 0; i < capacity(); ++i)
            if (slots_[i].key != nullptr) visit(*slots_[i].value);
    }
    template <class F>
    void for_each(F&& visit) const {
        for (size_t i = 0; i < capacity(); ++i)
            if (slots_[i].key != nullptr) visit(static_cast<const V&>(*slots_[i].value));
    }

private:
    // A value is always stored under its own type_key() (insert asserts it,
    // replace takes the key from the value), so a found value is a T.
    template <class T, class Value>
    static auto& checked_cast(Value& value) {
        if constexpr (std::is_const_v<Value>) {
            return static_cast<const T&>(value);
        } else {
            return static_cast<T&>(value);
        }
    }

    size_t capacity() const { return slots_ == nullptr ? 0 : mask_ + 1; }

    Slot* find_slot(TypeKey key) {
        if (size_ == 0) return nullptr;
        for (size_t i = home(key);; i = (i + 1) & mask_) {
            Slot& slot = slots_[i];
            if (slot.key == key) return &slot;
            if (slot.key == nullptr) return nullptr;
        }
    }

    // Fibonacci hashing of the identity address: the high bits of one multiply.
    size_t home(TypeKey key) const {
        const uint64_t x = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key)) * 0x9E3779B97F4A7C15ull;
        return static_cast<size_t>(std::rotl(x, 32)) & mask_;
    }

    void emplace_new(TypeKey key, std::unique_ptr<V> value) {
        if ((size_ + 1) * 2 > capacity()) grow();
        size_t i = home(key);
        while (slots_[i].key != nullptr) i = (i + 1) & mask_;
        slots_[i].key = key;
        slots_[i].value = std::move(value);
        ++size_;
    }

    void grow() {
        const size_t old_capacity = capacity();
        const size_t new_capacity = old_capacity == 0 ? 8 : old_capacity * 2;
        std::unique_ptr<Slot[]> old = std::exchange(slots_, std::make_unique<Slot[]>(new_capacity));
        mask_ = new_capacity - 1;
        size_ = 0;
        for (size_t i = 0; i < old_capacity; ++i)
            if (old[i].key != nullptr) emplace_new(old[i].key, std::move(old[i].value));
    }

    void copy_from(const AnySet& other) {
        if (other.size_ == 0) return;
        slots_ = std::make_unique<Slot[]>(other.capacity());
        mask_ = other.mask_;
        for (size_t i = 0; i < other.capacity(); ++i) {
            if (other.slots_[i].key == nullptr) continue;
            slots_[i].key = other.slots_[i].key;
            slots_[i].value = other.slots_[i].value->clone();
        }
        size_ = other.size_;
    }

    std::unique_ptr<Slot[]> slots_;
    size_t mask_ = 0;
    size_t size_ = 0;
};

}  // namespace velorin_core::anyset
