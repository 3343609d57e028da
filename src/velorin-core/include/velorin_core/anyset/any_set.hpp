#pragma once
// AnySet<V>: at most one value per concrete component type, addressed by type.
//
// The model, each world's data and each thread's step workspace are AnySets.
// Lookups run in every stage of every step, so the set is a small open-addressed
// table keyed by the type's identity (an address, its own hash), a short
// linear probe and one pointer comparison. Each entry holds its key and its value
// side by side, so a lookup reads one line of the table: a world stepped from memory
// brings in about half the table lines it would with keys and values apart. Nothing is
// allocated or locked on lookup. An empty set owns no storage: it probes one
// shared free entry, so a lookup needs no test for emptiness.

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
    AnySet() = default;
    AnySet(AnySet&& other) noexcept { take_from(other); }
    AnySet& operator=(AnySet&& other) noexcept {
        if (this != &other) {
            clear_storage();
            take_from(other);
        }
        return *this;
    }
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
    // Makes room for `count` values without growing the table, which is then
    // allocated by the calling thread (a copy keeps the room).
    void reserve(size_t count) {
        while (capacity() < count * 2) grow();
    }
    // Entries of the table; it grows when half of them are taken.
    size_t capacity() const { return owned_entries_ == nullptr ? 0 : mask_ + 1; }

    // ---- typed access ----------------------------------------------------

    template <Named T>
    bool contains() const {
        return find_value(type_key_of<T>()) != nullptr;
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
        if (find_index(key) != kAbsent) detail::data_already_exists(T::kTypePath);
        if (static_cast<const V&>(*value).type_key() != key) detail::stored_type_mismatch();
        T& stored = *value;
        emplace_new(key, std::unique_ptr<V>(std::move(value)));
        return stored;
    }

    template <Named T>
    const T& get() const {
        const V* value = find_value(type_key_of<T>());
        if (value == nullptr) detail::data_not_found(T::kTypePath);
        return checked_cast<T>(*value);
    }
    template <Named T>
    T& get_mut() {
        V* value = find_value(type_key_of<T>());
        if (value == nullptr) detail::data_not_found(T::kTypePath);
        return checked_cast<T>(*value);
    }

    template <Named T>
    const T* try_get() const {
        const V* value = find_value(type_key_of<T>());
        return value == nullptr ? nullptr : &checked_cast<T>(*value);
    }
    template <Named T>
    T* try_get_mut() {
        V* value = find_value(type_key_of<T>());
        return value == nullptr ? nullptr : &checked_cast<T>(*value);
    }

    // Asks the caches for the entry a later lookup of T reads first (its home entry), for a
    // stage that looks T up after other work: a world of a large batch comes from memory.
    template <Named T>
    void prefetch_lookup() const {
        __builtin_prefetch(&entries_[home(type_key_of<T>())]);
    }

    // The lookups of the query interface: as get, but "Type not found: {}".
    template <Named T>
    const T& query_ref() const {
        const V* value = find_value(type_key_of<T>());
        if (value == nullptr) detail::type_not_found(T::kTypePath);
        return checked_cast<T>(*value);
    }
    template <Named T>
    T& query_mut() {
        V* value = find_value(type_key_of<T>());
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

    V* find(TypeKey key) { return find_value(key); }
    const V* find(TypeKey key) const { return const_cast<AnySet*>(this)->find(key); }
    bool contains(TypeKey key) const { return find_value(key) != nullptr; }

    std::unique_ptr<V> remove(TypeKey key) {
        const size_t i = find_index(key);
        if (i == kAbsent) return nullptr;
        std::unique_ptr<V> value = std::move(entries_[i].value);
        entries_[i].key = nullptr;
        --size_;
        // Backward-shift the rest of the probe run so that no later entry is cut off.
        for (size_t hole = i, j = (i + 1) & mask_; entries_[j].key != nullptr; j = (j + 1) & mask_) {
            const size_t want = home(entries_[j].key);
            const bool stays = ((j - want) & mask_) < ((j - hole) & mask_);
            if (stays) continue;
            entries_[hole] = std::move(entries_[j]);
            entries_[j].key = nullptr;
            hole = j;
        }
        return value;
    }

    // Stores the value under its own type, destroying any value stored there.
    void replace(std::unique_ptr<V> value) {
        if (value == nullptr) detail::null_component();
        const TypeKey key = value->type_key();
        if (const size_t i = find_index(key); i != kAbsent) {
            entries_[i].value = std::move(value);
            return;
        }
        emplace_new(key, std::move(value));
    }

    // ---- iteration (table order, not defined) ------------------------------

    template <class F>
    void for_each(F&& visit) {
        for (size_t i = 0; i < capacity(); ++i)
            if (entries_[i].key != nullptr) visit(*entries_[i].value);
    }
    template <class F>
    void for_each(F&& visit) const {
        for (size_t i = 0; i < capacity(); ++i)
            if (entries_[i].key != nullptr) visit(static_cast<const V&>(*entries_[i].value));
    }

private:
    static constexpr size_t kAbsent = ~size_t{0};

    struct Entry {
        TypeKey key = nullptr;  // null: free
        std::unique_ptr<V> value;
    };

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

    // The entry of key, or kAbsent. At most half of the table is used, so probe
    // runs are short (most lookups of a step hit at once) and every one ends at a free
    // entry; an empty set probes one shared free entry, so no
    // test for emptiness is needed. Keys are never null.
    size_t find_index(TypeKey key) const {
        size_t i = home(key);
        while (entries_[i].key != key) {
            if (entries_[i].key == nullptr) return kAbsent;
            i = (i + 1) & mask_;
        }
        return i;
    }
    // The value of key, or nullptr (the same probe as find_index). Stored values are
    // never null, which lets the callers' own null test fold into the probe.
    V* find_value(TypeKey key) const {
        size_t i = home(key);
        // Most lookups hit at their home entry: that path is kept straight.
        if (entries_[i].key != key) [[unlikely]] {
            do {
                if (entries_[i].key == nullptr) return nullptr;
                i = (i + 1) & mask_;
            } while (entries_[i].key != key);
        }
        V* value = entries_[i].value.get();
        if (value == nullptr) __builtin_unreachable();
        return value;
    }

    // The identity address itself: every type's tag is one byte of its own, so the tags of
    // a library's types lie byte after byte and their low bits spread them over the table.
    size_t home(TypeKey key) const {
        return static_cast<size_t>(reinterpret_cast<uintptr_t>(key)) & mask_;
    }

    void emplace_new(TypeKey key, std::unique_ptr<V> value) {
        if ((size_ + 1) * 2 > capacity()) grow();
        size_t i = home(key);
        while (entries_[i].key != nullptr) i = (i + 1) & mask_;
        entries_[i].key = key;
        entries_[i].value = std::move(value);
        ++size_;
    }

    void allocate(size_t capacity) {
        owned_entries_ = std::make_unique<Entry[]>(capacity);  // all null: free
        entries_ = owned_entries_.get();
        mask_ = capacity - 1;
    }

    void grow() {
        const size_t old_capacity = capacity();
        std::unique_ptr<Entry[]> old_entries = std::move(owned_entries_);
        allocate(old_capacity == 0 ? 8 : old_capacity * 2);
        size_ = 0;
        for (size_t i = 0; i < old_capacity; ++i)
            if (old_entries[i].key != nullptr) emplace_new(old_entries[i].key, std::move(old_entries[i].value));
    }

    void copy_from(const AnySet& other) {
        if (other.size_ == 0) return;
        allocate(other.capacity());
        for (size_t i = 0; i < other.capacity(); ++i) {
            if (other.entries_[i].key == nullptr) continue;
            entries_[i].key = other.entries_[i].key;
            entries_[i].value = other.entries_[i].value->clone();
        }
        size_ = other.size_;
    }

    void clear_storage() {
        owned_entries_.reset();
        entries_ = &free_entry_;
        mask_ = 0;
        size_ = 0;
    }

    void take_from(AnySet& other) {
        owned_entries_ = std::move(other.owned_entries_);
        entries_ = owned_entries_ == nullptr ? &free_entry_ : owned_entries_.get();
        mask_ = other.mask_;
        size_ = other.size_;
        other.clear_storage();
    }

    // The one free entry an empty set probes; it is never written.
    static inline Entry free_entry_{};

    std::unique_ptr<Entry[]> owned_entries_;  // null while the set has never held a value
    Entry* entries_ = &free_entry_;           // owned_entries_, or free_entry_ while there is none
    size_t mask_ = 0;
    size_t size_ = 0;
};

}  // namespace velorin_core::anyset
