#pragma once
// Collects the messages logged under one target while a test runs (shared by
// the tests of several libraries), with the process logging at `level` or
// finer. Inactive when the host owns logging or its set-up failed.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "velor_log/runtime.hpp"
#include "velor_log/sink/registry.hpp"

namespace velor_log_test {

class LogCapture {
public:
    explicit LogCapture(std::string target, velor_log::Level level = velor_log::Level::Info)
        : sink_(std::make_shared<Sink>(std::move(target))),
          initialized_(velor_log::runtime::initialize(level).has_value()) {
        if (velor_log::runtime::LogController* process = velor_log::runtime::controller()) {
            guard_ = process->register_sink(sink_);
        }
    }
    // Whether the process logging was set up (or found set up) without error.
    bool initialized() const { return initialized_; }
    bool active() const { return guard_.is_registered(); }
    std::vector<std::string> messages() const {
        std::lock_guard lock(sink_->mutex);
        return sink_->messages;
    }
    void clear() {
        std::lock_guard lock(sink_->mutex);
        sink_->messages.clear();
    }

private:
    struct Sink : velor_log::sink::LogSink {
        explicit Sink(std::string t) : target(std::move(t)) {}
        void on_record(const velor_log::sink::LogRecord& record) override {
            std::lock_guard lock(mutex);
            if (record.target == target) messages.push_back(record.message);
        }
        std::string target;
        mutable std::mutex mutex;
        std::vector<std::string> messages;
    };
    std::shared_ptr<Sink> sink_;
    bool initialized_;
    velor_log::sink::SinkGuard guard_;
};

}  // namespace velor_log_test
