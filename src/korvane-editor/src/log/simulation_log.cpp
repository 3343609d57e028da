/*
 * Writes log records to a file on a background thread and tells the panels and stderr when that
 * goes wrong. The first lease opens the file and starts a generation: a sink, a bounded channel
 * and the writer thread; later leases join it and add their panel. A record runs from on_record
 * through the channel to run_writer, which formats and buffers it. Releasing the last lease
 * unregisters and closes the sink, sends Shutdown behind the last record and joins the thread. The
 * coordinator's mutex and phase let one generation be active at a time.
 */
#include "korvane_editor/log/simulation_log.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <variant>
#include <vector>

#include <fmt/format.h>

namespace korvane_editor::log {

using velor_log::Level;
using velor_utils::sync::Receiver;
using velor_utils::sync::TrySendError;

// A time before the epoch is written as 0.000. Nanoseconds are cut to milliseconds, not rounded:
// 12 s and 5,999,999 ns give 12.005.
std::string simulation_log_line(const LogRecord& record) {
    const bool before_epoch = record.timestamp.seconds < 0;
    const int64_t seconds = before_epoch ? 0 : record.timestamp.seconds;
    const uint32_t millis = before_epoch ? 0 : record.timestamp.nanoseconds / 1'000'000;
    std::string line = fmt::format("{}.{:03} {:>5} {}: {}", seconds, millis, velor_log::level_text(record.level),
                                   record.target, record.message);
    if (!record.fields.empty()) {
        line += ' ';
        line += record.fields;
    }
    line += '\n';
    return line;
}

// Goes straight to stderr, not through the log system, so a notice about the log does not come
// back into its own sink.
void write_direct_stderr(std::string_view message) {
    std::string line(message);
    line += '\n';
    flockfile(stderr);
    (void)std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    funlockfile(stderr);
}

// --- reporter

uint64_t SimulationLogReporter::add_panel(PanelQueue queue) {
    const uint64_t id = next_panel_.fetch_add(1);
    std::unique_lock lock(mutex_);
    panels_.emplace(id, std::move(queue));
    return id;
}

void SimulationLogReporter::remove_panel(uint64_t id) {
    std::unique_lock lock(mutex_);
    panels_.erase(id);
}

// Copies the queue handles under the shared lock and pushes after letting it go, so the pushes do
// not hold up add_panel and remove_panel. A panel removed in between can still get this notice.
void SimulationLogReporter::report(Level level, std::string_view message) {
    const LogRecord record = LogRecord::synthetic(level, kLogTarget, message);
    std::vector<PanelQueue> queues;
    {
        std::shared_lock lock(mutex_);
        for (const auto& [id, queue] : panels_) queues.push_back(queue);
    }
    for (const PanelQueue& queue : queues) queue.push(record);
    write_direct_stderr(message);
}

void SimulationLogReporter::report_writer_error(std::string_view operation, const std::error_code& error) {
    if (!claim_failure()) return;
    report(Level::Error, fmt::format(fmt::runtime(kWriterFailed), operation, kSimulationLogName, error.message()));
}

// --- sink

void SimulationFileSink::on_record(const LogRecord& record) {
    // in_flight_ holds the closed flag and, below it, the number of calls inside. Testing the flag
    // and counting up happen in one exchange, so close_and_drain cannot slip between them; the
    // upper limit keeps the count from running into the flag.
    uint64_t current = in_flight_.load();
    do {
        if ((current & kClosed) != 0 || current >= kClosed - 1) return;
    } while (!in_flight_.compare_exchange_weak(current, current + 1));
    // Logging threads do not wait for room: with the channel full the record is dropped and a flag
    // is left for run_writer to pick up.
    if (auto sent = sender_.try_send({SimulationLogCommand::Kind::Record, record}); !sent) {
        switch (sent.error()) {
            case TrySendError::Full: overflow_->store(true); break;
            case TrySendError::Disconnected: disconnected_.store(true); break;
        }
    }
    leave();
}

void SimulationFileSink::leave() {
    // fetch_sub returns the value before it, so kClosed + 1 means the last call has left a closed
    // sink. Taking the mutex before notifying covers the moment in which the waiter has tested the
    // count but is not yet asleep.
    if (in_flight_.fetch_sub(1) == kClosed + 1) {
        std::lock_guard lock(mutex_);
        drained_.notify_all();
    }
}

// Once this returns, no on_record call is inside and none gets in, so no record can enter the
// channel behind a command sent next.
void SimulationFileSink::close_and_drain() {
    in_flight_.fetch_or(kClosed);
    std::unique_lock lock(mutex_);
    drained_.wait(lock, [&] { return (in_flight_.load() & ~kClosed) == 0; });
}

// --- the writer thread

namespace {

// Gathers lines so that a burst costs few writes. With a limit of 100, a buffer of 90 and a line
// of 20, the 90 go out first and the line starts the next buffer; a line over the limit is written
// directly, after the drain, which keeps the order.
class BufferedWriter {
public:
    explicit BufferedWriter(std::unique_ptr<SimulationLogWriter> out) : out_(std::move(out)) {
        buffer_.reserve(kSimulationLogBuffer);
    }
    std::error_code write(std::string_view line) {
        if (buffer_.size() + line.size() > kSimulationLogBuffer) {
            if (std::error_code error = drain()) return error;
            if (line.size() > kSimulationLogBuffer) return out_->write(line);
        }
        buffer_.append(line);
        return {};
    }
    std::error_code drain() {
        if (buffer_.empty()) return {};
        std::error_code error = out_->write(buffer_);
        // Cleared on failure too, so bytes that could not be written are not tried again.
        buffer_.clear();
        return error;
    }
    std::error_code flush() {
        if (std::error_code error = drain()) return error;
        return out_->flush();
    }

private:
    std::unique_ptr<SimulationLogWriter> out_;
    std::string buffer_;
};

// After a failure the loop keeps taking commands and discards the records, so the channel stays
// connected and shutdown still gets through.
void run_writer(Receiver<SimulationLogCommand> receiver, std::unique_ptr<SimulationLogWriter> file,
                std::shared_ptr<SimulationLogReporter> reporter, std::shared_ptr<std::atomic<bool>> overflow) {
    BufferedWriter out(std::move(file));
    bool failed = false;
    auto check_overflow = [&] {
        if (overflow->exchange(false) && reporter->claim_overflow()) reporter->report(Level::Warn, kQueueFull);
    };
    while (true) {
        auto command = receiver.try_recv();
        if (!command) {
            // Idle: what is buffered reaches the file before waiting, so a
            // crash loses no line that was already taken off the channel.
            if (!failed) {
                if (std::error_code error = out.flush()) {
                    failed = true;
                    reporter->report_writer_error("write", error);
                }
            }
            command = receiver.recv();
        }
        // Every sender gone without a shutdown ends the thread as one would.
        if (!command || command->kind == SimulationLogCommand::Kind::Shutdown) break;
        if (!failed) {
            if (std::error_code error = out.write(simulation_log_line(command->record))) {
                failed = true;
                reporter->report_writer_error("write", error);
            }
        }
        check_overflow();
    }
    check_overflow();
    if (std::error_code error = out.flush()) reporter->report_writer_error("flush", error);
}

}  // namespace

// --- generation

velor_utils::Result<std::unique_ptr<SimulationLogGeneration>, std::error_code> SimulationLogGeneration::start(
    std::unique_ptr<SimulationLogWriter> writer) {
    auto [sender, receiver] = velor_utils::sync::channel<SimulationLogCommand>(kSimulationLogChannel);
    auto reporter = std::make_shared<SimulationLogReporter>();
    auto overflow = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<SimulationLogGeneration> generation(new SimulationLogGeneration());
    generation->sink_ = std::make_shared<SimulationFileSink>(std::move(sender), reporter, overflow);
    generation->panicked_ = std::make_shared<std::atomic<bool>>(false);
    try {
        generation->thread_.emplace([receiver = std::move(receiver), writer = std::move(writer), reporter, overflow,
                                     panicked = generation->panicked_]() mutable {
            pthread_setname_np(pthread_self(), kSimulationLogThread);
            // An exception leaving a thread function would end the process; here it becomes a flag
            // that shutdown_inner reads after the join.
            try {
                run_writer(std::move(receiver), std::move(writer), reporter, overflow);
            } catch (...) {
                panicked->store(true);
            }
        });
    } catch (const std::system_error& error) {
        generation->sink_.reset();
        return velor_utils::error(error.code());
    }
    return generation;
}

void SimulationLogGeneration::register_with(const velor_log::runtime::LogController& controller) {
    registration_.reset();
    registration_.emplace(controller.register_sink(sink_));
}

// A second call finds no thread and does nothing. The order counts: unregister, let running
// on_record calls finish, then send Shutdown, so that it comes behind their records in the
// channel. panicked_ is read after the join, when the thread can no longer set it.
void SimulationLogGeneration::shutdown_inner() {
    if (!thread_) return;
    std::thread thread = std::move(*thread_);
    thread_.reset();
    registration_.reset();
    sink_->close_and_drain();
    const bool sent = sink_->sender().send({SimulationLogCommand::Kind::Shutdown, {}}).has_value();
    if ((!sent || sink_->take_disconnected()) && sink_->reporter().claim_failure()) {
        sink_->reporter().report(Level::Error, kWriterDisconnected);
    }
    thread.join();
    if (panicked_->load() && sink_->reporter().claim_failure()) {
        sink_->reporter().report(Level::Error, kWriterPanicked);
    }
}

// --- coordinator and leases

namespace {

class FileWriter final : public SimulationLogWriter {
public:
    explicit FileWriter(int fd) : fd_(fd) {}
    ~FileWriter() override { ::close(fd_); }
    std::error_code write(std::string_view bytes) override {
        // write(2) may take only part: if it takes 4 of 10 bytes, the next round offers the other
        // 6. A signal that arrives before any byte was written gives EINTR, and the same bytes are
        // offered again.
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                return {errno, std::generic_category()};
            }
            bytes.remove_prefix(static_cast<size_t>(n));
        }
        return {};
    }
    std::error_code flush() override { return {}; }  // write(2) hands the bytes to the kernel

private:
    int fd_;
};

std::string error_text(const std::error_code& error) {
    return fmt::format("{} (os error {})", error.message(), error.value());
}

}  // namespace

// Knows whether a generation exists: monostate means none, Active counts its leases, and
// ShuttingDown covers the time its thread is being joined outside the mutex. phase and
// next_generation are touched only under the mutex.
struct SimulationLogCoordinator {
    struct Active {
        std::unique_ptr<SimulationLogGeneration> generation;
        uint64_t generation_id = 0;
        size_t leases = 0;
    };
    struct ShuttingDown {
        uint64_t generation_id = 0;
    };
    std::mutex mutex;
    std::condition_variable idle;
    std::variant<std::monostate, Active, ShuttingDown> phase;
    uint64_t next_generation = 0;
    std::atomic<bool> open_failure_printed{false};
    std::atomic<bool> start_failure_printed{false};

    static SimulationLogCoordinator& instance() {
        static SimulationLogCoordinator* coordinator = new SimulationLogCoordinator();  // never freed
        return *coordinator;
    }
};

namespace {

// The caller's queue gets each failure, stderr only the first of its kind in the process.
void tell_caller(const PanelQueue& queue, std::atomic<bool>& printed, std::string message) {
    queue.push(LogRecord::synthetic(Level::Error, kLogTarget, message));
    if (!printed.exchange(true)) write_direct_stderr(message);
}

}  // namespace

std::optional<SimulationLogLease> SimulationLogLease::acquire(const velor_log::runtime::LogController& controller,
                                                               const PanelQueue& queue) {
    SimulationLogCoordinator& coordinator = SimulationLogCoordinator::instance();
    // Held through opening and starting, so two callers cannot both start a generation; waiting
    // out ShuttingDown keeps a new writer from overlapping the old one.
    std::unique_lock lock(coordinator.mutex);
    coordinator.idle.wait(lock, [&] { return !std::holds_alternative<SimulationLogCoordinator::ShuttingDown>(coordinator.phase); });
    if (auto* active = std::get_if<SimulationLogCoordinator::Active>(&coordinator.phase)) {
        ++active->leases;
        const uint64_t panel = active->generation->sink()->add_panel(queue);
        return SimulationLogLease(active->generation->sink(), active->generation_id, panel);
    }
    const std::string name(kSimulationLogName);
    const int fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        const std::error_code error(errno, std::generic_category());
        tell_caller(queue, coordinator.open_failure_printed,
                    fmt::format(fmt::runtime(kOpenFailed), kSimulationLogName, error_text(error)));
        return std::nullopt;
    }
    auto started = SimulationLogGeneration::start(std::make_unique<FileWriter>(fd));
    if (!started) {
        tell_caller(queue, coordinator.start_failure_printed,
                    fmt::format(fmt::runtime(kStartFailed), kSimulationLogName, error_text(started.error())));
        return std::nullopt;
    }
    const uint64_t id = coordinator.next_generation++;
    // Comes before the sink is registered, so a notice caused by the very first record already has
    // a panel to go to.
    const uint64_t panel = (*started)->sink()->add_panel(queue);
    (*started)->register_with(controller);
    std::shared_ptr<SimulationFileSink> sink = (*started)->sink();
    coordinator.phase = SimulationLogCoordinator::Active{std::move(*started), id, 1};
    return SimulationLogLease(std::move(sink), id, panel);
}

// Leaves other without a sink, which makes a later release on it do nothing.
SimulationLogLease::SimulationLogLease(SimulationLogLease&& other) noexcept
    : sink_(std::move(other.sink_)), generation_id_(other.generation_id_), panel_id_(other.panel_id_) {}

SimulationLogLease& SimulationLogLease::operator=(SimulationLogLease&& other) noexcept {
    if (this != &other) {
        release();
        sink_ = std::move(other.sink_);
        generation_id_ = other.generation_id_;
        panel_id_ = other.panel_id_;
    }
    return *this;
}

// With two leases the first release takes the count from 2 to 1 and removes its panel; the second
// finds 1 and shuts the generation down. That runs outside the mutex because it joins a thread,
// with ShuttingDown holding back acquire until the phase is idle again.
void SimulationLogLease::release() {
    if (!sink_) return;
    std::shared_ptr<SimulationFileSink> sink = std::move(sink_);
    SimulationLogCoordinator& coordinator = SimulationLogCoordinator::instance();
    std::unique_lock lock(coordinator.mutex);
    auto* active = std::get_if<SimulationLogCoordinator::Active>(&coordinator.phase);
    if (active == nullptr || active->generation_id != generation_id_) {
        sink->remove_panel(panel_id_);
        return;
    }
    if (active->leases > 1) {
        --active->leases;
        lock.unlock();
        sink->remove_panel(panel_id_);
        return;
    }
    std::unique_ptr<SimulationLogGeneration> generation = std::move(active->generation);
    coordinator.phase = SimulationLogCoordinator::ShuttingDown{generation_id_};
    lock.unlock();
    generation->shutdown_inner();
    generation.reset();
    // Only now, so the shutdown's notices still reach this panel.
    sink->remove_panel(panel_id_);
    lock.lock();
    if (auto* down = std::get_if<SimulationLogCoordinator::ShuttingDown>(&coordinator.phase);
        down != nullptr && down->generation_id == generation_id_) {
        coordinator.phase = std::monostate{};
    }
    lock.unlock();
    coordinator.idle.notify_all();
}

}  // namespace korvane_editor::log
