#pragma once
// simulation.log: every log record of the process appended to a text file in
// the working directory by one writer thread, fed through a bounded channel so
// logging threads never wait for the disk. The file and its thread form a
// generation, started by the first lease and shut down by the last; each
// lease's panel queue also receives the file's problems.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "korvane_editor/log/panel_queue.hpp"
#include "velor_log/runtime.hpp"
#include "velor_utils/result.hpp"
#include "velor_utils/sync/channel.hpp"

namespace korvane_editor::log {

inline constexpr std::string_view kSimulationLogName = "simulation.log";
inline constexpr std::string_view kLogTarget = "korvane_editor::log";
inline constexpr size_t kSimulationLogChannel = 1024;
inline constexpr size_t kSimulationLogBuffer = 65'536;
// Linux keeps thread names to 15 characters.
inline constexpr const char* kSimulationLogThread = "velor-simlog";
inline constexpr std::string_view kOpenFailed = "failed to open {}: {}";
inline constexpr std::string_view kStartFailed = "failed to start {} writer thread: {}";
inline constexpr std::string_view kWriterFailed = "failed to {} {}: {}";
inline constexpr std::string_view kQueueFull = "simulation.log writer queue is full; dropped newest log records";
inline constexpr std::string_view kWriterDisconnected =
    "simulation.log writer thread is unavailable: channel disconnected";
inline constexpr std::string_view kWriterPanicked = "simulation.log writer thread panicked";

// One line of the file, with its line feed.
std::string simulation_log_line(const LogRecord& record);

// The message and a line feed to standard error in one write; errors ignored.
void write_direct_stderr(std::string_view message);

// The byte sink the writer thread owns (the opened file in practice).
class SimulationLogWriter {
public:
    virtual ~SimulationLogWriter() = default;
    virtual std::error_code write(std::string_view bytes) = 0;
    virtual std::error_code flush() = 0;
};

struct SimulationLogCommand {
    enum class Kind : uint8_t { Record, Shutdown };
    Kind kind = Kind::Shutdown;
    LogRecord record;
};

class SimulationLogReporter {
public:
    uint64_t add_panel(PanelQueue queue);
    void remove_panel(uint64_t id);
    // A synthetic record onto every panel, and the message to standard error.
    void report(velor_log::Level level, std::string_view message);
    void report_writer_error(std::string_view operation, const std::error_code& error);
    // True for the first caller only.
    bool claim_failure() { return !failure_reported_.exchange(true); }
    bool claim_overflow() { return !overflow_reported_.exchange(true); }

private:
    std::shared_mutex mutex_;
    std::map<uint64_t, PanelQueue> panels_;
    std::atomic<uint64_t> next_panel_{0};
    std::atomic<bool> failure_reported_{false};
    std::atomic<bool> overflow_reported_{false};
};

class SimulationFileSink final : public velor_log::sink::LogSink {
public:
    static constexpr uint64_t kClosed = uint64_t{1} << 63;

    SimulationFileSink(velor_utils::sync::Sender<SimulationLogCommand> sender, std::shared_ptr<SimulationLogReporter> reporter,
                       std::shared_ptr<std::atomic<bool>> overflow)
        : sender_(std::move(sender)), reporter_(std::move(reporter)), overflow_(std::move(overflow)) {}

    void on_record(const LogRecord& record) override;
    uint64_t add_panel(PanelQueue queue) { return reporter_->add_panel(std::move(queue)); }
    void remove_panel(uint64_t id) { reporter_->remove_panel(id); }

    // Refuses further calls and waits for the running ones.
    void close_and_drain();
    velor_utils::sync::Sender<SimulationLogCommand>& sender() { return sender_; }
    SimulationLogReporter& reporter() { return *reporter_; }
    bool take_disconnected() { return disconnected_.exchange(false); }

private:
    void leave();

    velor_utils::sync::Sender<SimulationLogCommand> sender_;
    std::shared_ptr<SimulationLogReporter> reporter_;
    std::shared_ptr<std::atomic<bool>> overflow_;
    std::atomic<uint64_t> in_flight_{0};
    std::mutex mutex_;
    std::condition_variable drained_;
    std::atomic<bool> disconnected_{false};
};

// One opened file with its writer thread; destroying it shuts it down.
class SimulationLogGeneration {
public:
    static velor_utils::Result<std::unique_ptr<SimulationLogGeneration>, std::error_code> start(
        std::unique_ptr<SimulationLogWriter> writer);
    ~SimulationLogGeneration() { shutdown_inner(); }
    SimulationLogGeneration(const SimulationLogGeneration&) = delete;
    SimulationLogGeneration& operator=(const SimulationLogGeneration&) = delete;

    void register_with(const velor_log::runtime::LogController& controller);
    void shutdown_inner();
    const std::shared_ptr<SimulationFileSink>& sink() const { return sink_; }

private:
    SimulationLogGeneration() = default;
    std::shared_ptr<SimulationFileSink> sink_;
    std::optional<std::thread> thread_;
    std::shared_ptr<std::atomic<bool>> panicked_;
    std::optional<velor_log::sink::SinkGuard> registration_;
};

struct SimulationLogCoordinator;

class SimulationLogLease {
public:
    // Joins the running generation or starts one; none when the file cannot
    // be opened or the thread cannot start (the caller's panel is told).
    static std::optional<SimulationLogLease> acquire(const velor_log::runtime::LogController& controller,
                                                     const PanelQueue& queue);
    SimulationLogLease(SimulationLogLease&& other) noexcept;
    SimulationLogLease& operator=(SimulationLogLease&& other) noexcept;
    SimulationLogLease(const SimulationLogLease&) = delete;
    SimulationLogLease& operator=(const SimulationLogLease&) = delete;
    ~SimulationLogLease() { release(); }

    uint64_t generation_id() const { return generation_id_; }

private:
    SimulationLogLease(std::shared_ptr<SimulationFileSink> sink, uint64_t generation_id, uint64_t panel_id)
        : sink_(std::move(sink)), generation_id_(generation_id), panel_id_(panel_id) {}
    void release();

    std::shared_ptr<SimulationFileSink> sink_;
    uint64_t generation_id_ = 0;
    uint64_t panel_id_ = 0;
};

}  // namespace korvane_editor::log
