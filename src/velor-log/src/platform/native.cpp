/*
 * Builds the output on standard error. with_output appends a layer that renders an event as a
 * target, message and fields, and writes it as one line through a private spdlog logger. The layer
 * does no filtering of its own, since Pipeline decides before it calls a layer. The environment is
 * read once, when the layer is made.
 */
#include "velor_log/platform/native.hpp"

#include <memory>
#include <string>

#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/ansicolor_sink.h>

#include "../spdlog_levels.hpp"
#include "velor_log/environment.hpp"
#include "velor_log/sink/record.hpp"

namespace velor_log::platform::native {
namespace {

// Time stamp, coloured level (flag '*'), then target, message and fields.
constexpr char kLevelFlag = '*';
// "%^" and "%$" enclose the coloured part, so only the level is coloured. The literal Z holds
// because the formatter is created with UTC time.
constexpr std::string_view kLinePattern = "%Y-%m-%dT%H:%M:%S.%fZ %^%*%$ %v";

// Writes our level texts, right-aligned to five characters.
class LevelFlag final : public spdlog::custom_flag_formatter {
public:
    // The level arrives as spdlog's and is mapped back, so WARN is written as " WARN".
    void format(const spdlog::details::log_msg& message, const std::tm&, spdlog::memory_buf_t& out) override {
        fmt::format_to(std::back_inserter(out), "{:>5}", level_text(detail::facade_level(message.level)));
    }
    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelFlag>(); }
};

class OutputLayer final : public Layer {
public:
    explicit OutputLayer(bool colour) {
        // The colour mode is fixed instead of automatic, so colour codes are also written when
        // standard error is not a terminal.
        auto sink = std::make_shared<spdlog::sinks::ansicolor_stderr_sink_mt>(colour ? spdlog::color_mode::always
                                                                                     : spdlog::color_mode::never);
        auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
        formatter->add_flag<LevelFlag>(kLevelFlag).set_pattern(std::string(kLinePattern));
        sink->set_formatter(std::move(formatter));
        // Not registered with spdlog: the process default logger is the bridge.
        logger_ = std::make_unique<spdlog::logger>("velor-log-output", std::move(sink));
        // An spdlog logger starts at info and would drop trace and debug events that the filter
        // has accepted.
        logger_->set_level(spdlog::level::trace);
    }

    void on_event(const Event& event) override {
        sink::RecordVisitor visitor;
        visitor.record_message(event.message);
        for (const Field& field : event.fields) visitor.record_field(field);
        std::string line = fmt::format("{}:", event.normalized_target());
        for (const std::string* part : {&visitor.message(), &visitor.fields()}) {
            // An empty part is skipped together with its space, so a message without fields leaves
            // no trailing blank.
            if (part->empty()) continue;
            line += ' ';
            line += *part;
        }
        // The line goes in as finished text, not as a format string, so braces in a message stay
        // as they are.
        logger_->log(detail::spdlog_level(event.level), std::string_view(line));
    }

private:
    std::unique_ptr<spdlog::logger> logger_;
};

}  // namespace

bool colour_from_environment() {
    const std::string variable(kNoColorVariable);
    const std::optional<std::string_view> value = velor_log::environment_text(variable.c_str());
    // Unset and empty both keep colour; other text, even "false", turns it off.
    return !value || value->empty();
}

Pipeline with_output(Pipeline pipeline) {
    return std::move(pipeline).with(std::make_shared<OutputLayer>(colour_from_environment()));
}

}  // namespace velor_log::platform::native
