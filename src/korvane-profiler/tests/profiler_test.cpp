/*
 * Checks the profiler switch, the metrics queue, timing scopes and the per-thread timer. Queue
 * tests build their own MetricsQueue, while the cache and scope tests share the process-wide one
 * and so depend on its capacity and on the switch read at first access. Tests of the switch call
 * initialize or from_environment directly, because the cached state cannot be changed once it has
 * been read.
 */
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "korvane_profiler/custom_metrics/enable.hpp"
#include "korvane_profiler/runtime_state.hpp"
#include "velor_utils/fatal.hpp"
#include "velor_utils/timer/threadlocal.hpp"

namespace {

using namespace korvane_profiler::custom_metrics::enable;
using korvane_profiler::runtime_state::initialize;

struct SwitchCase {
    // nullopt stands for a variable that is unset, which gives no warning, unlike text that is not
    // recognised.
    std::optional<std::string> value;
    bool enabled;
    std::string stderr_text;
};

TEST(ProfilerSwitch, ValuesAndStandardErrorLines) {
    const std::string warning_prefix = "Warning: Invalid KORVANE_PROFILER value '";
    const std::string warning_suffix = "'. Expected: true/false, 1/0, yes/no, on/off. Profiler disabled by default.\n";
    const std::string on = "Korvane profiler initialized: enabled\n";
    const std::string off = "Korvane profiler initialized: disabled\n";
    // The expected text also fixes the order of output: for an invalid value the warning comes
    // first, then the state line. Mixed-case entries cover the lowering, and " true" shows that
    // surrounding spaces are not stripped.
    const SwitchCase cases[] = {
        {std::nullopt, false, off},
        {"ON", true, on},
        {"Yes", true, on},
        {"1", true, on},
        {"true", true, on},
        {"Off", false, off},
        {"0", false, off},
        {" true", false, warning_prefix + " true" + warning_suffix + off},
        {"2", false, warning_prefix + "2" + warning_suffix + off},
    };
    for (const SwitchCase& c : cases) {
        testing::internal::CaptureStderr();
        const auto state = initialize(c.value);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.stderr_text) << c.value.value_or("<unset>");
        EXPECT_EQ(state.enabled, c.enabled) << c.value.value_or("<unset>");
    }
}

TEST(MetricsQueue, FullQueueDropsTheOldest) {
    MetricsQueue queue(kDefaultCapacity);
    // The bound is inclusive, so 10,001 metrics go into 10,000 slots and exactly one, metric 0, is
    // pushed out.
    for (int i = 0; i <= 10'000; ++i) queue.force_push(CustomMetric::create("m", i));
    EXPECT_EQ(queue.len(), 10'000u);
    std::optional<CustomMetric> first = queue.pop();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->value, 1.0);  // metric 0 was lost
    double last = 0;
    while (auto metric = queue.pop()) last = metric->value;
    // The values 1 to 10,000 remain, so the last one popped is the newest pushed.
    EXPECT_EQ(last, 10'000.0);
    EXPECT_EQ(queue.len(), 0u);
}

TEST(MetricsQueue, PopsOldestFirstAcrossWrapAround) {
    MetricsQueue queue(3);
    // Five pushes into three slots drop 0 and 1 and leave 2, 3, 4. Popping 2 then frees a slot, so
    // pushing 5 drops nothing and the rest come out as 3, 4, 5.
    for (int i = 0; i < 5; ++i) queue.force_push(CustomMetric::create("m", i));
    EXPECT_EQ(queue.pop()->value, 2.0);
    queue.force_push(CustomMetric::create("m", 5));
    EXPECT_EQ(queue.pop()->value, 3.0);
    EXPECT_EQ(queue.pop()->value, 4.0);
    EXPECT_EQ(queue.pop()->value, 5.0);
    EXPECT_FALSE(queue.pop());
    EXPECT_THROW(MetricsQueue(0), velor_utils::FatalError);
}

TEST(MetricsCache, FirstFillFixesTheCapacity) {
    // This call creates the queue with the default capacity if no earlier test did. It has to come
    // before the request for 1,000,000, which would otherwise set the capacity itself.
    EXPECT_EQ(get_metrics_cache().capacity(), kDefaultCapacity);
    EXPECT_EQ(get_or_init_metrics_cache(1'000'000).capacity(), kDefaultCapacity);
    EXPECT_EQ(&drain_metrics_cache(), &get_metrics_cache());
    try {
        get_or_init_metrics_cache(0);
        FAIL() << "a zero capacity was accepted";
    } catch (const velor_utils::FatalError& e) {
        EXPECT_STREQ(e.what(), "capacity must be non-zero");
    }
}

TEST(ScopeCost, ElapsedIsMillisecondsOrWholeMicroseconds) {
    using namespace std::chrono;
    EXPECT_EQ(ScopeCost::elapsed_ms(microseconds(1500)), 1.5);
    EXPECT_EQ(ScopeCost::elapsed_ms(microseconds(1500) + nanoseconds(999)), 1.5);
    // 2 s is 2,000,000 us; adding 1500 us gives 2,001,500, and the 999 ns are cut off.
    EXPECT_EQ(ScopeCost::elapsed_us(seconds(2) + microseconds(1500) + nanoseconds(999)), 2'001'500.0);
}

TEST(ScopeCost, DisabledProfilerRecordsNothing) {
    // The switch is read once per process, so the test cannot turn it off for itself and skips
    // instead.
    if (korvane_profiler::runtime_state::PROFILER().enabled) GTEST_SKIP() << "KORVANE_PROFILER is on";
    // The queue is shared with other tests, so the check compares its length before and after
    // rather than expecting it to be empty.
    const size_t before = get_metrics_cache().len();
    { ScopeCost scope("sim_step"); }
    { ScopeCost scope("collision_detector", ScopeUnit::Microseconds); }
    record_value("broad_phase_pairs", 3.0);
    EXPECT_EQ(get_metrics_cache().len(), before);
}

}  // namespace

#include "velor_utils/timer/threadlocal.hpp"

namespace {

TEST(ThreadTimer, ActivationClearsRecordsAndScopeEndDeactivates) {
    using namespace velor_utils::timer::threadlocal;
    // Leaves a stale record and a current index of 0 behind, so the checks inside the scope can
    // tell a reset from a timer that was merely untouched.
    TIMER().records.push_back(TimingRecord{"old", {}});
    TIMER().current = 0;
    {
        auto scope = activate();
        EXPECT_TRUE(TIMER().active);
        EXPECT_TRUE(TIMER().records.empty());
        EXPECT_EQ(TIMER().current, Timer::kNone);
    }
    EXPECT_FALSE(TIMER().active);
}

}  // namespace

namespace {

// A value that is not UTF-8 text counts as unset: disabled, no warning.
TEST(ProfilerSwitch, NonUtf8ValueDisablesWithoutWarning) {
    const char* saved = std::getenv("KORVANE_PROFILER");
    // Copied before setenv, which may invalidate the pointer getenv returned. From here on, saved
    // is only compared with null, to choose between restoring the value and unsetting the
    // variable.
    const std::string kept = saved == nullptr ? "" : saved;
    ::setenv("KORVANE_PROFILER", "on\xff", 1);
    testing::internal::CaptureStderr();
    const auto state = korvane_profiler::runtime_state::from_environment();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Korvane profiler initialized: disabled\n");
    EXPECT_FALSE(state.enabled);
    if (saved == nullptr) {
        ::unsetenv("KORVANE_PROFILER");
    } else {
        ::setenv("KORVANE_PROFILER", kept.c_str(), 1);
    }
}

// The thread timer stops with its fatal error when used during the thread's
// teardown (here by a thread-local made before it, so destroyed after it).
TEST(ThreadTimer, UseAfterTeardownIsFatal) {
    using namespace velor_utils::timer::threadlocal;
    // Static because a local class cannot use its enclosing function's automatic variables.
    static std::string seen;
    struct LateUser {
        ~LateUser() {
            // The error has to be caught inside the destructor; an exception leaving it would
            // terminate the process.
            try {
                (void)TIMER();
            } catch (const velor_utils::FatalError& e) {
                seen = e.what();
            }
        }
    };
    std::thread([] {
        thread_local LateUser late_user;
        (void)&late_user;
        const TimerActivationScope step;
        EXPECT_TRUE(TIMER().active);
    }).join();
    // A thread's thread-local destructors finish before join() returns, so the message is already
    // stored and can be read without a lock.
    EXPECT_EQ(seen, "TIMER accessed during or after its thread's teardown");

    // A second hold of the cells while one is held is re-entrant use.
    const TimerUse held;
    try {
        const TimerActivationScope nested;
        FAIL() << "expected the re-entrant use to stop";
    } catch (const velor_utils::FatalError& e) {
        EXPECT_STREQ(e.what(), "TIMER used re-entrantly");
    }
}

}  // namespace
