#pragma once
// Per-thread pools of reusable scratch objects.
//
// Every thread that runs simulation code keeps its own ObjectPools: a table of
// LIFO free lists, one per pooled type, indexed by the type's slot (a small
// number the process hands each pooled type once, on first use), so finding a
// type's list is one bounds check and one array index. take<T>()
// lends an object out in a Guard; when the guard goes out of scope the object
// returns to the list it came from, allocations intact, so a steady-state step
// allocates nothing. Nothing is shared between threads and nothing is locked.

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "velor_utils/fatal.hpp"

namespace velor_utils::mem {

namespace detail {
// The next unused slot; thread-safe, each call returns a new one.
size_t next_pool_slot();

// The slot of T's free list in every thread's pools, the same for the whole process.
template <class T>
size_t pool_slot() {
    static const size_t slot = next_pool_slot();
    return slot;
}
}  // namespace detail

// Brings a reused object back to its freshly constructed state while keeping
// its allocations. Types define a member reset(); containers are cleared.
template <class T>
void reset(T& object) {
    if constexpr (requires { object.reset(); }) {
        object.reset();
    } else if constexpr (requires { object.clear(); }) {
        object.clear();
    } else {
        static_assert(sizeof(T) == 0, "pooled type needs reset() or clear()");
    }
}

inline constexpr const char* kObjIsNone = "obj is None";

// Makes room for n elements with half as many again to spare when v cannot hold n: counts
// that wander just above the largest seen so far (rows of a settling stack) then find the
// room already there instead of growing the storage a little at a time.
template <class V>
void reserve_with_headroom(V& v, size_t n) {
    if (v.capacity() < n) v.reserve(n + n / 2);
}

// std::allocator whose elements are default-initialised: the plain values a vector grows by are
// left unset instead of zeroed (a resize of scratch written before it is read writes nothing).
template <class E>
struct DefaultInitAllocator : std::allocator<E> {
    template <class U>
    struct rebind {
        using other = DefaultInitAllocator<U>;
    };
    DefaultInitAllocator() = default;
    template <class U>
    DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// Scratch storage that is written before it is read: see ObjectPools::take_scratch.
template <class E>
using ScratchVector = std::vector<E, DefaultInitAllocator<E>>;

class ObjectPools;

template <class T>
class Guard {
public:
    Guard(T* object, ObjectPools* pools) : object_(object), pools_(pools) {}
    Guard(Guard&& other) noexcept : object_(std::exchange(other.object_, nullptr)), pools_(other.pools_) {}
    Guard& operator=(Guard&& other) noexcept {
        if (this != &other) {
            if (object_ != nullptr) release();  // an empty guard (moved from, released) holds nothing to give back
            object_ = std::exchange(other.object_, nullptr);
            pools_ = other.pools_;
        }
        return *this;
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() {
        if (object_ != nullptr) release();
    }

    T& operator*() const { return get(); }
    T* operator->() const { return &get(); }
    T& get() const {
        if (object_ == nullptr) fatal(kObjIsNone);
        return *object_;
    }

    // Returns the object to its pool now; the guard is empty afterwards.
    void release();

private:
    T* object_;
    ObjectPools* pools_;
};

class ObjectPools {
public:
    ObjectPools() = default;
    ObjectPools(const ObjectPools&) = delete;
    ObjectPools& operator=(const ObjectPools&) = delete;
    ~ObjectPools();

    template <class T>
    Guard<T> take() {
        T* object = pop<T>();
        if (object == nullptr) {
            object = new T();
        } else {
            mem::reset(*object);
        }
        return Guard<T>(object, this);
    }

    // A vector of exactly n all-zero elements, reusing a pooled vector's capacity.
    template <class E>
    Guard<std::vector<E>> take_sized(size_t n) {
        static_assert(std::is_trivially_copyable_v<E>, "take_sized needs plain value elements");
        std::vector<E>* vector = pop<std::vector<E>>();
        if (vector == nullptr) vector = new std::vector<E>();
        vector->clear();
        reserve_with_headroom(*vector, n);
        vector->resize(n);  // every element is new after clear(), so value-initialised: zero
        return Guard<std::vector<E>>(vector, this);
    }

    // A vector of at least n elements left as its last user wrote them, for scratch that is
    // written before it is read: only elements the vector never had are zeroed.
    template <class E>
    Guard<std::vector<E>> take_unzeroed(size_t n) {
        static_assert(std::is_trivially_copyable_v<E>, "take_unzeroed needs plain value elements");
        std::vector<E>* vector = pop<std::vector<E>>();
        if (vector == nullptr) vector = new std::vector<E>();
        if (vector->size() < n) {
            reserve_with_headroom(*vector, n);
            vector->resize(n);
        }
        return Guard<std::vector<E>>(vector, this);
    }

    // A vector of at least n elements for scratch that is written before it is read: elements are
    // left as its last user wrote them and those it grows by are not initialised. These vectors
    // have a free list of their own and never shrink, so a steady state grows none of them.
    template <class E>
    Guard<ScratchVector<E>> take_scratch(size_t n) {
        static_assert(std::is_trivially_copyable_v<E>, "take_scratch needs plain value elements");
        ScratchVector<E>* vector = pop<ScratchVector<E>>();
        if (vector == nullptr) vector = new ScratchVector<E>();
        if (vector->size() < n) {
            reserve_with_headroom(*vector, n);
            vector->resize(n);
        }
        return Guard<ScratchVector<E>>(vector, this);
    }

    template <class T>
    void give_back(T* object) {
        HoldMap hold(*this);
        TypedFreeList& list = list_for(detail::pool_slot<T>());
        if (list.destroy == nullptr) list.destroy = [](void* p) { delete static_cast<T*>(p); };
        list.objects.push_back(object);
    }

    // Number of free objects of T on this pool (for tests and diagnostics).
    template <class T>
    size_t free_count() const {
        const TypedFreeList* list = find_list(detail::pool_slot<T>());
        return list == nullptr ? 0 : list->objects.size();
    }
    template <class T>
    bool has_list() const {
        return find_list(detail::pool_slot<T>()) != nullptr;
    }

private:
    struct TypedFreeList {
        std::vector<void*> objects;  // used as a stack: last released is first taken
        void (*destroy)(void*) = nullptr;
    };

    // Marks the map exclusively held for one take or release.
    struct HoldMap {
        explicit HoldMap(ObjectPools& pools) : pools(pools) {
            if (pools.held_) fatal("object pool used re-entrantly");
            pools.held_ = true;
        }
        ~HoldMap() { pools.held_ = false; }
        ObjectPools& pools;
    };

    // The list in a slot, or null while no object of the slot's type has come back here.
    const TypedFreeList* find_list(size_t slot) const {
        if (slot >= lists_.size() || lists_[slot].destroy == nullptr) return nullptr;
        return &lists_[slot];
    }
    TypedFreeList& list_for(size_t slot) {
        if (slot >= lists_.size()) grow(slot);
        return lists_[slot];
    }
    void grow(size_t slot);

    template <class T>
    T* pop() {
        HoldMap hold(*this);
        const size_t slot = detail::pool_slot<T>();
        if (slot >= lists_.size()) return nullptr;
        std::vector<void*>& objects = lists_[slot].objects;
        if (objects.empty()) return nullptr;
        void* object = objects.back();
        objects.pop_back();
        return static_cast<T*>(object);
    }

    std::vector<TypedFreeList> lists_;  // indexed by slot; an entry without destroy is unused
    bool held_ = false;
};

template <class T>
void Guard<T>::release() {
    if (object_ == nullptr) fatal(kObjIsNone);
    pools_->give_back(std::exchange(object_, nullptr));
}

namespace detail {
// The calling thread's pools while they live; null before the first access and after
// the thread's storage is destroyed. Plain data, so reading it needs no guard.
extern constinit thread_local ObjectPools* thread_pools;
ObjectPools& first_mem_pool();
}  // namespace detail

// The calling thread's pools, created on first access and destroyed with the thread.
inline ObjectPools& mem_pool() {
    if (ObjectPools* pools = detail::thread_pools) [[likely]]
        return *pools;
    return detail::first_mem_pool();
}

}  // namespace velor_utils::mem
