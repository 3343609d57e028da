#pragma once
// Change ticks: the world's counter advances once per system run; every
// insertion and every mutable access stamps the value with the running
// system's tick, and a system sees a change when the stamp is newer than its
// own previous run.

#include <cstdint>

namespace velor_app {

using Tick = uint64_t;

struct ChangeTicks {
    Tick added = 0;
    Tick changed = 0;
};

}  // namespace velor_app
