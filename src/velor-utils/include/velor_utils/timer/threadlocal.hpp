#pragma once
// The per-thread timer that marks the span of each world step on its thread.
// A step activates it (clearing its records) and the returned scope
// deactivates it. Per thread, so nothing is locked.

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velor_utils/fatal.hpp"

namespace velor_utils::timer::threadlocal {

struct TimingRecord {
    std::optional<std::string> name;
    std::chrono::steady_clock::duration elapsed{};
};

inline constexpr std::string_view kTimerTornDown = "TIMER accessed during or after its thread's teardown";
inline constexpr std::string_view kTimerInUse = "TIMER used re-entrantly";

namespace detail {
// Trivially destructible, so it stays readable after the timer itself is gone.
inline thread_local bool timer_torn_down = false;
}  // namespace detail

struct Timer {
    static constexpr uint64_t kNone = std::numeric_limits<uint64_t>::max();

    Timer() = default;
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    ~Timer() { detail::timer_torn_down = true; }

    std::vector<TimingRecord> records;
    uint64_t current = kNone;  // index of the open record
    bool active = false;       // true while a world step runs on this thread
    bool in_use = false;       // set while one operation changes the cells
};

// The calling thread's timer; fatal once the thread has begun tearing it down.
inline Timer& TIMER() {
    if (detail::timer_torn_down) [[unlikely]]
        velor_utils::fatal(kTimerTornDown);
    thread_local Timer timer;
    return timer;
}

// Holds the timer's cells for one change; a second hold on the thread is fatal.
class TimerUse {
public:
    TimerUse() : timer_(TIMER()) {
        if (timer_.in_use) velor_utils::fatal(kTimerInUse);
        timer_.in_use = true;
    }
    TimerUse(const TimerUse&) = delete;
    TimerUse& operator=(const TimerUse&) = delete;
    ~TimerUse() { timer_.in_use = false; }
    Timer* operator->() const { return &timer_; }

private:
    Timer& timer_;
};

// Keeps the thread's timer active for the duration of one world step.
class TimerActivationScope {
public:
    TimerActivationScope() {
        const TimerUse timer;
        timer->active = true;
        timer->records.clear();
        timer->current = Timer::kNone;
    }
    TimerActivationScope(const TimerActivationScope&) = delete;
    TimerActivationScope& operator=(const TimerActivationScope&) = delete;
    ~TimerActivationScope() { TimerUse()->active = false; }
};

// Activates the calling thread's timer until the returned scope ends.
[[nodiscard]] inline TimerActivationScope activate() { return TimerActivationScope(); }

}  // namespace velor_utils::timer::threadlocal
