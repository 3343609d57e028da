#pragma once
// The per-thread timer that marks the span of each world step on its thread.
// A step activates it (clearing its records) and the returned scope
// deactivates it. Per thread, so nothing is locked.

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace velor_utils::timer::threadlocal {

struct TimingRecord {
    std::optional<std::string> name;
    std::chrono::steady_clock::duration elapsed{};
};

struct Timer {
    static constexpr uint64_t kNone = std::numeric_limits<uint64_t>::max();

    std::vector<TimingRecord> records;
    uint64_t current = kNone;  // index of the open record
    bool active = false;       // true while a world step runs on this thread
};

inline Timer& TIMER() {
    thread_local Timer timer;
    return timer;
}

// Keeps the thread's timer active for the duration of one world step.
class TimerActivationScope {
public:
    TimerActivationScope() {
        Timer& timer = TIMER();
        timer.active = true;
        timer.records.clear();
        timer.current = Timer::kNone;
    }
    TimerActivationScope(const TimerActivationScope&) = delete;
    TimerActivationScope& operator=(const TimerActivationScope&) = delete;
    ~TimerActivationScope() { TIMER().active = false; }
};

// Activates the calling thread's timer until the returned scope ends.
[[nodiscard]] inline TimerActivationScope activate() { return TimerActivationScope(); }

}  // namespace velor_utils::timer::threadlocal
