// Every model shipped in models/ loads through the scene loader, with every
// compile plug-in, without a warning: a user opening one sees a clean log.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common_compiler/error.hpp"
#include "velor_log/runtime.hpp"
#include "velor_log/sink/registry.hpp"
#include "velorin/loader/scene_loader.hpp"

namespace {

// Collects the text of records at Warn or above. Records may come from any thread that logs, so
// messages is touched only under mutex, by the test as well.
class Warnings : public velor_log::sink::LogSink {
public:
    void on_record(const velor_log::sink::LogRecord& record) override {
        const std::lock_guard lock(mutex);
        if (record.level >= velor_log::Level::Warn) messages.push_back(record.target + ": " + record.message);
    }
    std::mutex mutex;
    std::vector<std::string> messages;
};

TEST(BundledModels, LoadWithoutAWarning) {
    ASSERT_TRUE(velor_log::runtime::initialize(velor_log::Level::Warn));
    velor_log::runtime::LogController* process = velor_log::runtime::controller();
    if (process == nullptr) GTEST_SKIP() << "logging is owned by the host";
    const auto warnings = std::make_shared<Warnings>();
    const velor_log::sink::SinkGuard guard = process->register_sink(warnings);
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(VELORIN_MODELS_DIR)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    // Directory order is unspecified; sorting makes each run load the models in the same order.
    std::sort(files.begin(), files.end());
    // Without a minimum count, an empty directory would pass with nothing loaded.
    ASSERT_GE(files.size(), 9u);
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        const auto model = velorin::loader::load_model(file);
        ASSERT_TRUE(model) << common_compiler::error::display(model.error());
        // Taken only after load_model returns: a record logged during the load locks the same
        // mutex in on_record, and would deadlock if the test held it.
        const std::lock_guard lock(warnings->mutex);
        EXPECT_TRUE(warnings->messages.empty()) << warnings->messages.front();
        // EXPECT lets the loop go on, so the list is emptied to keep one file's warnings from
        // being charged to the next.
        warnings->messages.clear();
    }
}

}  // namespace
