#include "velor_utils/mem/object.hpp"

#include <algorithm>
#include <atomic>

namespace velor_utils::mem {

namespace detail {
size_t next_pool_slot() {
    static std::atomic<size_t> next{0};
    return next.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace detail

ObjectPools::~ObjectPools() {
    for (TypedFreeList& list : lists_) {
        for (void* object : list.objects) list.destroy(object);
    }
}

// Doubles at least, so a thread meeting pooled types one by one grows its table a few times,
// not once per type.
void ObjectPools::grow(size_t slot) { lists_.resize(std::max(slot + 1, 2 * lists_.size())); }

namespace detail {
constinit thread_local ObjectPools* thread_pools = nullptr;

namespace {
struct ThreadPools {
    ObjectPools pools;
    bool alive = true;
    ThreadPools() { thread_pools = &pools; }
    ~ThreadPools() {
        alive = false;
        thread_pools = nullptr;
    }
};
}  // namespace

ObjectPools& first_mem_pool() {
    thread_local ThreadPools owner;
    if (!owner.alive) fatal("object pools accessed after the thread's storage was destroyed");
    return owner.pools;
}
}  // namespace detail

}  // namespace velor_utils::mem
