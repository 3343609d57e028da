#include "velor_utils/mem/object.hpp"

namespace velor_utils::mem {

ObjectPools::~ObjectPools() {
    for (auto& [type, list] : lists_) {
        for (void* object : list.objects) list.destroy(object);
    }
}

namespace {
struct ThreadPools {
    ObjectPools pools;
    bool alive = true;
    ~ThreadPools() { alive = false; }
};
}  // namespace

ObjectPools& mem_pool() {
    thread_local ThreadPools thread_pools;
    if (!thread_pools.alive) fatal("object pools accessed after the thread's storage was destroyed");
    return thread_pools.pools;
}

}  // namespace velor_utils::mem
