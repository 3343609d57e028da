/*
 * Follows log records on their way to simulation.log: the format of a line, the leases that open
 * and share the file, and the writer that works behind a queue. Leases held at the same time share
 * a generation, and releasing the last one writes out the accepted records, after which the file
 * can be read. The lease tests use the process's log controller and a real file, while the
 * SimulationLogGeneration tests hand records to the sink themselves and control the writer through
 * a gate. The panel queues receive notices about the log file, not the logged lines.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "korvane_editor/log/simulation_log.hpp"
#include "temp_dir.hpp"
#include "velor_log/runtime.hpp"

namespace korvane_editor::log {
namespace {

using velor_log::Level;
using testing::TempDir;

// The result of initialize is dropped because several tests call this while the process has a
// single controller; what counts is that one is installed afterwards.
const velor_log::runtime::LogController& process_controller() {
    (void)velor_log::runtime::initialize(Level::Info);
    const velor_log::runtime::LogController* controller = velor_log::runtime::controller();
    if (controller == nullptr) ADD_FAILURE() << "no logging controller";
    return *controller;
}

// Empties the queue even though the reference is const, since pop is callable on a const queue. A
// second drain returns only what was pushed in between.
std::vector<LogRecord> drain(const PanelQueue& queue) {
    std::vector<LogRecord> out;
    while (std::optional<LogRecord> record = queue.pop()) out.push_back(std::move(*record));
    return out;
}

size_t count_of(const std::string& text, const std::string& needle) {
    size_t n = 0;
    // The search resumes one character after a match, so overlapping matches count separately:
    // "aa" is found twice in "aaa".
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// Waits (without a time limit of its own) until the file holds `needle`.
bool eventually_contains(const std::filesystem::path& file, const std::string& needle) {
    // Gives up after 2000 tries with a 5 ms sleep after each, so a missing line costs at least ten
    // seconds before the result is false.
    for (int i = 0; i < 2000; ++i) {
        if (testing::read_text(file).find(needle) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST(SimulationLogLine, FieldsOfALine) {
    struct Case {
        int64_t seconds;
        uint32_t nanoseconds;
        Level level;
        const char* fields;
        const char* expected;
    };
    // Nanoseconds are cut to milliseconds, not rounded: 999,999,999 gives .999 and leaves the
    // second at 12. The level is right-aligned to five columns, hence two spaces before INFO and
    // one before ERROR. Fields follow the message after a space, which is left out when there are
    // none. A negative time is written as 0.000, dropping its fraction too.
    const Case cases[] = {
        {1700000000, 5'000'000, Level::Info, "", "1700000000.005  INFO sim::step: stepped\n"},
        {12, 999'999'999, Level::Warn, "", "12.999  WARN sim::step: stepped\n"},
        {3, 0, Level::Error, "body = 2", "3.000 ERROR sim::step: stepped body = 2\n"},
        {-5, 400'000'000, Level::Debug, "", "0.000 DEBUG sim::step: stepped\n"},  // before the epoch
    };
    for (const Case& c : cases) {
        LogRecord record = LogRecord::synthetic(c.level, "sim::step", "stepped");
        record.timestamp = {c.seconds, c.nanoseconds};
        record.fields = c.fields;
        EXPECT_EQ(simulation_log_line(record), c.expected);
    }
}

TEST(SimulationLogLease, TwoGenerationsAppendInOrderAndAnIdleChannelFlushes) {
    // acquire is given no path, yet the file appears in this directory, so the TempDir has to
    // exist before the first lease is taken.
    TempDir dir(true);
    const auto& controller = process_controller();
    PanelQueue queue(16);
    std::optional<SimulationLogLease> first = SimulationLogLease::acquire(controller, queue);
    ASSERT_TRUE(first);
    velor_log::info("test::simlog", "first run");
    // Lines reach the file while the lease is still held: nothing else is queued.
    EXPECT_TRUE(eventually_contains(dir.path() / "simulation.log", "test::simlog: first run"));
    const uint64_t id = first->generation_id();
    first.reset();
    // With the first lease gone, this starts a new generation on the same file. It must append:
    // truncating on open would lose "first run", which is looked for below.
    std::optional<SimulationLogLease> second = SimulationLogLease::acquire(controller, queue);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->generation_id(), id + 1);
    velor_log::info("test::simlog", "second run");
    second.reset();
    const std::string text = testing::read_text(dir.path() / "simulation.log");
    const size_t a = text.find("  INFO test::simlog: first run\n"), b = text.find("  INFO test::simlog: second run\n");
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    EXPECT_LT(a, b);
    // Ordinary lines go to the file alone; a record in this queue would mean that something went
    // wrong with the file.
    EXPECT_TRUE(drain(queue).empty());
}

TEST(SimulationLogLease, TwoLeasesShareAGenerationUntilTheLastLeaves) {
    TempDir dir(true);
    const auto& controller = process_controller();
    PanelQueue a(4), b(4);
    std::optional<SimulationLogLease> one = SimulationLogLease::acquire(controller, a);
    std::optional<SimulationLogLease> two = SimulationLogLease::acquire(controller, b);
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one->generation_id(), two->generation_id());
    // Releasing one of two leases must not close the file: the record logged next is accepted only
    // because `two` keeps the generation open.
    one.reset();
    velor_log::info("test::simlog", "still open");
    two.reset();  // flushes all accepted records
    EXPECT_NE(testing::read_text(dir.path() / "simulation.log").find("still open"), std::string::npos);
}

TEST(SimulationLogLease, AnUnopenableFileTellsEveryPanelAndStandardErrorOnce) {
    TempDir dir(true);
    dir.mkdir("simulation.log");  // a folder in the file's place cannot be opened for writing
    const auto& controller = process_controller();
    PanelQueue a(4), b(4);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(SimulationLogLease::acquire(controller, a));
    EXPECT_FALSE(SimulationLogLease::acquire(controller, b));
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Both attempts fail, but standard error gets the message once, while each panel queue below
    // holds its own copy.
    EXPECT_EQ(count_of(err, "failed to open simulation.log: "), 1u) << err;
    for (const PanelQueue* queue : {&a, &b}) {
        const std::vector<LogRecord> records = drain(*queue);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].level, Level::Error);
        EXPECT_EQ(records[0].target, kLogTarget);
        EXPECT_TRUE(records[0].message.starts_with("failed to open simulation.log: Is a directory")) << records[0].message;
    }
}

// A writer whose first write waits until the test lets it go.
struct GatedWriter final : SimulationLogWriter {
    // The mutex guards the other fields while the writer runs. The gate is shared because the test
    // reads `written` after the generation, and the writer with it, has been destroyed.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false, open = false;
        std::string written;
        bool fail = false;
    };
    std::shared_ptr<Gate> gate;
    explicit GatedWriter(std::shared_ptr<Gate> g) : gate(std::move(g)) {}
    std::error_code write(std::string_view bytes) override {
        std::unique_lock lock(gate->mutex);
        // `entered` tells the test that a write has begun; the wait then releases the mutex so
        // that the test can set `open`. Neither flag is reset, so once the gate is open later
        // writes pass without waiting.
        gate->entered = true;
        gate->changed.notify_all();
        gate->changed.wait(lock, [&] { return gate->open; });
        if (gate->fail) return std::make_error_code(std::errc::no_space_on_device);
        gate->written.append(bytes);
        return {};
    }
    std::error_code flush() override { return {}; }
};

TEST(SimulationLogGeneration, AFloodDropsTheNewestAndWarnsOnce) {
    auto gate = std::make_shared<GatedWriter::Gate>();
    auto generation = SimulationLogGeneration::start(std::make_unique<GatedWriter>(gate));
    ASSERT_TRUE(generation);
    PanelQueue queue(8);
    (*generation)->sink()->add_panel(queue);
    SimulationFileSink& sink = *(*generation)->sink();
    sink.on_record(LogRecord::synthetic(Level::Info, "test::flood", "0"));
    {
        std::unique_lock lock(gate->mutex);
        // Record 0 has to leave the queue before the flood starts. Otherwise it could still fill a
        // slot, and the last record to fit would vary from run to run.
        gate->changed.wait(lock, [&] { return gate->entered; });  // the writer holds record 0
    }
    // With the writer held, the queue takes records 1 to 1024 and has no room for the remaining
    // 1976. The newest are dropped, so the file keeps an unbroken beginning.
    for (int i = 1; i <= 3000; ++i) sink.on_record(LogRecord::synthetic(Level::Info, "test::flood", std::to_string(i)));
    ::testing::internal::CaptureStderr();
    {
        std::lock_guard lock(gate->mutex);
        gate->open = true;
    }
    gate->changed.notify_all();
    // The gate must be open by now, since shutdown waits for the writer and one held in write()
    // would never finish. Afterwards no writer is left, so `written` is read without the lock.
    generation->reset();  // shuts down: every accepted record written
    const std::string err = ::testing::internal::GetCapturedStderr();
    // One line for the record the writer already held, plus a full queue: 1 + 1024 = 1025.
    EXPECT_EQ(count_of(gate->written, "\n"), 1u + kSimulationLogChannel);
    EXPECT_NE(gate->written.find("test::flood: 1024\n"), std::string::npos);
    EXPECT_EQ(gate->written.find("test::flood: 1025\n"), std::string::npos);
    const std::vector<LogRecord> notices = drain(queue);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].level, Level::Warn);
    EXPECT_EQ(notices[0].message, kQueueFull);
    // Capturing began after the flood, so the warning is printed once the gate has opened and not
    // by the on_record calls that dropped records.
    EXPECT_EQ(count_of(err, std::string(kQueueFull)), 1u);
}

TEST(SimulationLogGeneration, AWriteErrorIsReportedOnceAndStopsTheLines) {
    auto gate = std::make_shared<GatedWriter::Gate>();
    // Set without the lock because no writer has been started yet. An open gate lets the first
    // write fail at once.
    gate->open = true;
    gate->fail = true;
    auto generation = SimulationLogGeneration::start(std::make_unique<GatedWriter>(gate));
    ASSERT_TRUE(generation);
    PanelQueue queue(8);
    (*generation)->sink()->add_panel(queue);
    ::testing::internal::CaptureStderr();
    (*generation)->sink()->on_record(LogRecord::synthetic(Level::Info, "t", "x"));
    {
        std::unique_lock lock(gate->mutex);
        gate->changed.wait(lock, [&] { return gate->entered; });  // the idle writer tried its line
    }
    // `entered` is set before the write returns its error, so these records may arrive before or
    // after the failure is noticed. Either way there must be one report for all 51.
    for (int i = 0; i < 50; ++i) (*generation)->sink()->on_record(LogRecord::synthetic(Level::Info, "t", "x"));
    generation->reset();
    EXPECT_EQ(count_of(::testing::internal::GetCapturedStderr(), "failed to"), 1u);
    const std::vector<LogRecord> notices = drain(queue);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].level, Level::Error);
    EXPECT_TRUE(notices[0].message.starts_with("failed to write simulation.log: ")) << notices[0].message;
}

}  // namespace
}  // namespace korvane_editor::log
