/*
 * Drives events through a filter and a SinkRouter into test sinks and checks who receives what.
 * emit hands an event to the pipeline, the Info filter stops finer levels, and the router calls
 * on_record on the sinks registered at that moment. A sink stays registered while its SinkGuard
 * does, so the tests steer delivery by holding, moving or releasing guards, also from inside a
 * callback. IN_SINK_CALLBACK and REPORTED_SINK_PANIC live outside the fixture and carry over from
 * one test to the next.
 */
#include "velor_log/sink/router.hpp"

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "velor_log/config.hpp"

namespace velor_log::sink {
namespace {

class RecordingSink : public LogSink {
public:
    void on_record(const LogRecord& record) override {
        std::lock_guard lock(mutex_);
        records_.push_back(record);
        if (then_) then_(record);
    }
    std::vector<std::string> messages() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> messages;
        for (const LogRecord& record : records_) messages.push_back(record.message);
        return messages;
    }
    // Runs inside on_record, after the record is kept.
    void then(std::function<void(const LogRecord&)> action) { then_ = std::move(action); }

private:
    // Recursive because then_ runs with the lock held: an action that leads back into this sink on
    // the same thread must not deadlock.
    mutable std::recursive_mutex mutex_;
    std::vector<LogRecord> records_;
    // Written without the mutex, so tests set it before they emit.
    std::function<void(const LogRecord&)> then_;
};

class FailingSink : public LogSink {
public:
    void on_record(const LogRecord&) override { throw std::runtime_error("sink failed"); }
};

// A pipeline of its own (info filter, router), so no process state is touched.
class RouterTest : public testing::Test {
protected:
    RouterTest() : pipeline_(make_pipeline()) {}

    Pipeline make_pipeline() {
        auto filter = filter::build_filter(config::FilterConfig{}, Level::Info);
        return Pipeline(filter::ReloadableFilter::create(std::move(*filter)).first).with(router_);
    }

    void emit(std::string_view message, Level level = Level::Info) {
        pipeline_.event(Event{level, "velorin", "velorin", message, {}, "velorin", {}, 0});
    }

    // Must stay declared above pipeline_: members are initialised in declaration order, and
    // make_pipeline copies this pointer.
    std::shared_ptr<SinkRouter> router_ = std::make_shared<SinkRouter>();
    Pipeline pipeline_;
};

TEST_F(RouterTest, EveryRegisteredSinkGetsEachAcceptedEvent) {
    auto first = std::make_shared<RecordingSink>();
    auto second = std::make_shared<RecordingSink>();
    SinkGuard first_guard = router_->register_sink(first);
    SinkGuard second_guard = router_->register_sink(second);
    emit("one");
    emit("rejected", Level::Debug);
    EXPECT_EQ(first->messages(), std::vector<std::string>{"one"});
    EXPECT_EQ(second->messages(), std::vector<std::string>{"one"});

    first_guard.release();
    emit("two");
    EXPECT_EQ(first->messages(), std::vector<std::string>{"one"});
    EXPECT_EQ(second->messages(), (std::vector<std::string>{"one", "two"}));
    EXPECT_FALSE(IN_SINK_CALLBACK);
}

TEST_F(RouterTest, SinkEventsAreNotRoutedBackToSinks) {
    auto logging = std::make_shared<RecordingSink>();
    auto watcher = std::make_shared<RecordingSink>();
    // Without the router's check, each inner event would run this action again and recurse without
    // end.
    logging->then([&](const LogRecord&) { emit("from inside a sink"); });
    SinkGuard logging_guard = router_->register_sink(logging);
    SinkGuard watcher_guard = router_->register_sink(watcher);
    emit("outer");
    EXPECT_EQ(logging->messages(), std::vector<std::string>{"outer"});
    EXPECT_EQ(watcher->messages(), std::vector<std::string>{"outer"});
}

TEST_F(RouterTest, SinkMayReleaseItsOwnGuardInsideTheCallback) {
    auto sink = std::make_shared<RecordingSink>();
    SinkGuard guard = router_->register_sink(sink);
    // The registry changes while the router is still delivering "one", so delivery must not depend
    // on it staying the same.
    sink->then([&](const LogRecord&) { guard.release(); });
    emit("one");
    emit("two");
    EXPECT_EQ(sink->messages(), std::vector<std::string>{"one"});
    EXPECT_TRUE(router_->registry()->snapshot().empty());
}

TEST_F(RouterTest, SinkRegisteredInsideTheCallbackGetsTheFollowingEvents) {
    auto registering = std::make_shared<RecordingSink>();
    auto late = std::make_shared<RecordingSink>();
    SinkGuard late_guard;
    registering->then([&](const LogRecord&) {
        // The action runs again for "two"; the check keeps the first registration instead of
        // replacing it.
        if (!late_guard.is_registered()) late_guard = router_->register_sink(late);
    });
    SinkGuard guard = router_->register_sink(registering);
    emit("one");
    emit("two");
    // "one" was already being delivered when late joined, so it starts with "two".
    EXPECT_EQ(late->messages(), std::vector<std::string>{"two"});
}

TEST_F(RouterTest, FailingSinkIsReportedOnceAndOthersKeepReceiving) {
    // The flag outlasts a test, and one left set would suppress the message expected below.
    REPORTED_SINK_PANIC.store(false);
    auto recording = std::make_shared<RecordingSink>();
    // Registered ahead of the recording sink, so that delivery has to go on past the exception.
    SinkGuard failing_guard = router_->register_sink(std::make_shared<FailingSink>());
    SinkGuard recording_guard = router_->register_sink(recording);
    testing::internal::CaptureStderr();
    emit("one");
    emit("two");
    // Two events throw twice, yet one line is written.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "velor-log suppressed a panic from a LogSink callback\n");
    EXPECT_EQ(recording->messages(), (std::vector<std::string>{"one", "two"}));
    EXPECT_TRUE(REPORTED_SINK_PANIC.load());
    // The callback flag has to be lowered on the exception path too, or later events on this
    // thread would be dropped.
    EXPECT_FALSE(IN_SINK_CALLBACK);
}

TEST(SinkGuard, ReleasesOnceAndOutlivesItsRegistry) {
    auto registry = std::make_shared<SinkRegistry>();
    auto sink = std::make_shared<RecordingSink>();
    SinkGuard guard = SinkRegistry::register_sink(registry, sink);
    SinkGuard moved = std::move(guard);
    EXPECT_FALSE(guard.is_registered());
    // A moved-from guard releases nothing: the registration now belongs to moved, so the count
    // stays 1.
    guard.release();
    EXPECT_EQ(registry->snapshot().size(), 1u);
    moved.release();
    EXPECT_TRUE(registry->snapshot().empty());
    EXPECT_EQ(sink.use_count(), 1);  // the registry let go of it

    SinkGuard orphan = SinkRegistry::register_sink(registry, sink);
    registry.reset();
    orphan.release();  // nothing to do
    EXPECT_FALSE(orphan.is_registered());
}

TEST(SinkRegistry, ConcurrentRegistrationsGetDistinctIds) {
    auto registry = std::make_shared<SinkRegistry>();
    auto sink = std::make_shared<RecordingSink>();
    constexpr int kThreads = 8;
    constexpr int kEach = 200;
    std::vector<std::vector<SinkGuard>> guards(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is copied because the loop goes on changing it. Each thread appends to its own
        // guards[t], so the vectors need no lock.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) guards[t].push_back(SinkRegistry::register_sink(registry, sink));
        });
    }
    for (auto& thread : threads) thread.join();
    // 8 threads x 200 registrations give 1600 entries, although all name the same sink.
    EXPECT_EQ(registry->snapshot().size(), static_cast<size_t>(kThreads * kEach));
    // Destroying a guard releases its registration, so clearing the lists must empty the registry.
    guards.clear();
    EXPECT_TRUE(registry->snapshot().empty());
}

}  // namespace
}  // namespace velor_log::sink
