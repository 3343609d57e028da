// The logging set-up is process-wide and happens once per process, so every
// test here runs its body in a child process of its own.
#include "velor_log/runtime.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include "velor_log/dispatcher.hpp"
#include "velor_log/log.hpp"

namespace velor_log::runtime {
namespace {

// The child reports its failures on its own output and through its exit code.
void in_fresh_process(const std::function<void()>& body) {
    // The child inherits unwritten buffers, so without this flush the same text could be printed
    // twice.
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A failed ASSERT in the body returns only from the body, so the child still reaches the
        // exit below.
        body();
        // _Exit does not promise to write out open streams, so the failure messages must be
        // flushed first.
        std::fflush(nullptr);
        // Leaves without exit handlers or static destructors, and keeps the child from going on
        // with the remaining tests of the parent.
        std::_Exit(testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // False when a signal ended the child, for example after a crash; the exit code has a meaning
    // only if this holds.
    ASSERT_TRUE(WIFEXITED(status)) << "the child did not exit";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child failed";
}

LogController* initialized(Level level) {
    const auto outcome = initialize(level);
    // An ASSERT cannot be used in a function that returns a value, so failures are recorded here
    // and the caller gets null.
    EXPECT_TRUE(outcome) << (outcome ? "" : outcome.error().message());
    if (!outcome) return nullptr;
    const auto* installed = std::get_if<Initialized>(&*outcome);
    EXPECT_NE(installed, nullptr);
    return installed ? installed->controller : nullptr;
}

// Empty both for a failed set-up and for one with a controller, so a comparison with an owner
// fails in either case.
std::optional<ExternalLogOwner> owner_of(const tl::expected<LogInit, InitError>& outcome) {
    if (!outcome) return std::nullopt;
    const auto* external = std::get_if<ExternallyOwned>(&*outcome);
    if (external == nullptr) return std::nullopt;
    return external->owner;
}

// Keeps each record and then runs an optional callback with the lock still held. The mutex is
// recursive so that a callback whose event came back to this sink on the same thread would add a
// second record, which a test can count, instead of blocking.
class RecordingSink : public sink::LogSink {
public:
    void on_record(const sink::LogRecord& record) override {
        std::lock_guard lock(mutex);
        records.push_back(record);
        if (then) then();
    }
    std::recursive_mutex mutex;
    std::vector<sink::LogRecord> records;
    std::function<void()> then;
};

// The threshold starts above Error, so even the highest level is refused. The call at the end has
// no dispatcher to go to and must simply return.
TEST(Initialize, NothingIsEnabledBefore) {
    in_fresh_process([] {
        EXPECT_FALSE(enabled(Level::Error, "velorin"));
        EXPECT_FALSE(has_global_dispatcher());
        const std::string text = "known at run time: {}";
        // The text is not a compile-time constant, so fmt::runtime is needed to hand the format
        // check over to run time.
        error("velorin", fmt::runtime(text), 1);
    });
}

TEST(Initialize, LaterCallsRebuildTheFilterWithTheirLevel) {
    in_fresh_process([] {
        // Directives from the surrounding environment would change the answers below.
        unsetenv("VELORIN_LOG");
        EXPECT_EQ(controller(), nullptr);
        LogController* first = initialized(Level::Info);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(controller(), first);
        EXPECT_TRUE(enabled(Level::Info, "velorin"));
        EXPECT_FALSE(enabled(Level::Debug, "velorin"));

        // The same pointer must come back, since the second call changes the level of the existing
        // controller and builds no new one.
        EXPECT_EQ(initialized(Level::Warn), first);
        EXPECT_EQ(first->base_level(), Level::Warn);
        EXPECT_FALSE(enabled(Level::Info, "velorin"));
        EXPECT_TRUE(enabled(Level::Warn, "velorin"));

        ASSERT_TRUE(first->set_base_level(Level::Trace));
        // Base Warn left a threshold of 3, so Trace, with value 0, passes only if the reload also
        // refreshes the cached threshold.
        EXPECT_TRUE(enabled(Level::Trace, "velorin"));
        // The built-in limits hold even with base Trace: Warn for glslang and Error for vulkan.
        EXPECT_FALSE(enabled(Level::Info, "glslang"));
        EXPECT_FALSE(enabled(Level::Warn, "vulkan"));
    });
}

TEST(Initialize, KeepsTheEnvironmentDirectivesOfTheFirstCall) {
    in_fresh_process([] {
        setenv("VELORIN_LOG", "velorin::graph=trace,vulkan=info", 1);
        ASSERT_NE(initialized(Level::Info), nullptr);
        // With the variable gone, the second call can get the directives only from the stored
        // configuration.
        unsetenv("VELORIN_LOG");
        ASSERT_NE(initialized(Level::Error), nullptr);
        EXPECT_TRUE(enabled(Level::Trace, "velorin::graph::stage"));
        // The directive vulkan=info has replaced the built-in limit of Error.
        EXPECT_TRUE(enabled(Level::Info, "vulkan"));
        // No directive matches this target, so base Error from the second call decides and Warn
        // fails.
        EXPECT_FALSE(enabled(Level::Warn, "velorin::other"));
        // The stored configuration holds just the two environment directives; the built-in ones
        // are not part of it.
        EXPECT_EQ(controller()->filter_config.directives.size(), 2u);
    });
}

TEST(Initialize, ConcurrentFirstCallersShareOneController) {
    in_fresh_process([] {
        // Sized before the threads start, so each thread writes to its own element and the vector
        // never moves.
        std::vector<LogController*> seen(8, nullptr);
        std::vector<std::thread> threads;
        for (size_t i = 0; i < seen.size(); ++i) {
            // The index is captured by value because the loop changes it while the threads run.
            threads.emplace_back([&, i] { seen[i] = initialized(Level::Info); });
        }
        // All writes to seen must be finished before it is read.
        for (auto& thread : threads) thread.join();
        for (LogController* each : seen) EXPECT_EQ(each, controller());
        // Without this check the loop above would also pass if every pointer were null.
        EXPECT_NE(controller(), nullptr);
    });
}

// Stands for a host program that has set its own dispatcher. Both methods are const, so the mutex
// and the list they change are mutable.
class HostDispatcher : public Dispatcher {
public:
    bool enabled(Level, std::string_view) const override { return true; }
    void event(const Event& event) const override {
        std::lock_guard lock(mutex);
        targets.push_back(std::string(event.normalized_target()));
    }
    mutable std::mutex mutex;
    mutable std::vector<std::string> targets;
};

TEST(Initialize, HostDispatcherOwnsLogging) {
    in_fresh_process([] {
        auto host = std::make_shared<HostDispatcher>();
        ASSERT_TRUE(set_global_dispatcher(host));
        // The second round checks that the stored outcome is returned again, whatever level is
        // asked for.
        for (Level level : {Level::Info, Level::Warn}) {
            EXPECT_EQ(owner_of(initialize(level)), ExternalLogOwner::GlobalSubscriber);
        }
        // The set-up did not fail, but there is no controller to hand out.
        EXPECT_EQ(controller(), nullptr);
        // The bridge stays and feeds the host.
        spdlog::default_logger()->clone("coacd")->info("decomposed");
        // The name of the spdlog logger becomes the target. The list must hold this one entry, so
        // the set-up itself may send no event to the host.
        EXPECT_EQ(host->targets, std::vector<std::string>{"coacd"});
    });
}

TEST(Initialize, HostSpdlogLoggerOwnsLogging) {
    in_fresh_process([] {
        // Must happen before initialize, so that the bridge finds a default logger of the host in
        // its place.
        spdlog::set_default_logger(
            std::make_shared<spdlog::logger>("host", std::make_shared<spdlog::sinks::null_sink_mt>()));
        for (Level level : {Level::Info, Level::Warn}) {
            EXPECT_EQ(owner_of(initialize(level)), ExternalLogOwner::ProcessLogger);
        }
        EXPECT_EQ(controller(), nullptr);
        // initialize_once returns as soon as the bridge is refused, before it sets a dispatcher.
        EXPECT_FALSE(has_global_dispatcher());
        EXPECT_FALSE(enabled(Level::Error, "velorin"));
        // The refused set-up must leave the host's logger where it was.
        EXPECT_EQ(spdlog::default_logger()->name(), "host");
    });
}

TEST(Initialize, FacadeEventsReachSinksAndStandardError) {
    in_fresh_process([] {
        unsetenv("VELORIN_LOG");
        // Must come before the first initialize, which builds the output layer and reads the
        // variable then.
        setenv("NO_COLOR", "1", 1);
        LogController* process = initialized(Level::Info);
        ASSERT_NE(process, nullptr);
        auto recording = std::make_shared<RecordingSink>();
        // The sink stays registered only while this guard lives.
        sink::SinkGuard guard = process->register_sink(recording);

        testing::internal::CaptureStderr();
        // The info call must stay on the very next line, because its line number is compared with
        // this value.
        const uint32_t line = __LINE__ + 1;
        info("velorin::graph", {field("count", 3), field("label", "x")}, "loaded {}", "model");
        debug("velorin::graph", "rejected by the filter");
        const std::string text = "known at run time: {}";
        // A format text known only at run time must pass through the filter in the same way.
        debug("velorin::graph", fmt::runtime(text), 2);
        const std::string printed = testing::internal::GetCapturedStderr();

        // Both debug calls fail against base Info, so only the info call may have reached the
        // sink.
        ASSERT_EQ(recording->records.size(), 1u);
        const sink::LogRecord& record = recording->records.front();
        EXPECT_EQ(record.target, "velorin::graph");
        EXPECT_EQ(record.message, "loaded model");
        // Text values are shown with quotes and numbers without.
        EXPECT_EQ(record.fields, "count = 3 label = \"x\"");
        EXPECT_EQ(record.line, line);
        ASSERT_TRUE(record.file.has_value());
        // Only the end is compared, because the directory part depends on how the file was given
        // to the compiler.
        EXPECT_TRUE(record.file->ends_with("runtime_test.cpp")) << *record.file;
        EXPECT_EQ(record.name, "event " + *record.file + ":" + std::to_string(line));
        // The search starts at the level, since the time stamp before it changes from run to run.
        EXPECT_NE(printed.find(" INFO velorin::graph: loaded model count = 3 label = \"x\"\n"), std::string::npos)
            << printed;
        EXPECT_EQ(printed.find("rejected"), std::string::npos) << printed;
    });
}

TEST(Initialize, SinkThatLogsSeesOnlyTheOuterEvent) {
    in_fresh_process([] {
        LogController* process = initialized(Level::Info);
        ASSERT_NE(process, nullptr);
        auto recording = std::make_shared<RecordingSink>();
        // Runs inside on_record on the logging thread, where IN_SINK_CALLBACK is set, so the
        // router ignores this event.
        recording->then = [] { warn("velorin::sink", "from inside the sink"); };
        sink::SinkGuard guard = process->register_sink(recording);
        testing::internal::CaptureStderr();
        info("velorin", "outer");
        const std::string printed = testing::internal::GetCapturedStderr();
        // A second record would mean that the inner event had been routed again, which could go on
        // without end.
        ASSERT_EQ(recording->records.size(), 1u);
        EXPECT_EQ(recording->records.front().message, "outer");
        // The flag concerns the router alone; the output layer still writes the inner event.
        EXPECT_NE(printed.find("from inside the sink"), std::string::npos) << printed;
    });
}

TEST(Initialize, SpdlogRecordsAreForwarded) {
    in_fresh_process([] {
        // The directive names the target that the cloned logger below gets from its name.
        setenv("VELORIN_LOG", "coacd=error", 1);
        LogController* process = initialized(Level::Info);
        ASSERT_NE(process, nullptr);
        auto recording = std::make_shared<RecordingSink>();
        sink::SinkGuard guard = process->register_sink(recording);
        testing::internal::CaptureStderr();
        // The source location is given explicitly, so that file and line can be compared below.
        spdlog::default_logger_raw()->log(spdlog::source_loc{"host.cpp", 42, "run"}, spdlog::level::warn, "from {}",
                                          "spdlog");
        // Debug lies below base Info, so the record must stop at the filter.
        spdlog::debug("rejected by the filter");
        // Warn would pass the base level, but the directive for coacd lets only Error through.
        spdlog::default_logger()->clone("coacd")->warn("rejected by its directive");
        (void)testing::internal::GetCapturedStderr();

        ASSERT_EQ(recording->records.size(), 1u);
        const sink::LogRecord& record = recording->records.front();
        EXPECT_EQ(record.level, Level::Warn);
        EXPECT_EQ(record.target, "spdlog");
        EXPECT_EQ(record.message, "from spdlog");
        // File and line must be those of the spdlog call, not of the code that forwards it.
        EXPECT_EQ(record.file, "host.cpp");
        EXPECT_EQ(record.line, 42u);
        // from_event turns an empty module path into no value.
        EXPECT_EQ(record.module_path, std::nullopt);
        EXPECT_EQ(record.fields, "");
    });
}

}  // namespace
}  // namespace velor_log::runtime
