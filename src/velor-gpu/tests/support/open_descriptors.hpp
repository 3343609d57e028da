#pragma once
// The process's open file descriptors, counted through /proc: exported
// memory handles are descriptors, so a test sees one closed or kept.

#include <dirent.h>

#include <cstddef>

namespace velor_gpu::test {

inline size_t open_descriptors() {
    size_t count = 0;
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return 0;
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
    return count;
}

}  // namespace velor_gpu::test
