/*
 * Checks what from_str writes to the log about input it ignores. A sink registered before each
 * test stores every record it receives, and the tests then compare the stored records with the
 * outcome of the read.
 */
#include "vazo_vivaru/load.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

#include "velor_log/runtime.hpp"
#include "velor_log/sink/registry.hpp"

namespace vazo_vivaru {
namespace {

class RecordingSink : public velor_log::sink::LogSink {
public:
    void on_record(const velor_log::sink::LogRecord& record) override {
        // The lock covers only the writing; the tests read the records directly, after from_str
        // has returned.
        std::lock_guard lock(mutex);
        records.push_back(record);
    }
    std::mutex mutex;
    std::vector<velor_log::sink::LogRecord> records;
};

class LoadWarningTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto outcome = velor_log::runtime::initialize(velor_log::Level::Warn);
        ASSERT_TRUE(outcome);
        velor_log::runtime::LogController* process = velor_log::runtime::controller();
        // Without a controller no sink can be registered, so the tests are skipped and not failed.
        if (process == nullptr) GTEST_SKIP() << "logging is owned by the host";
        guard_ = process->register_sink(sink_);
    }

    std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>();
    // Declared after sink_, so it is destroyed before the fixture lets go of the sink.
    velor_log::sink::SinkGuard guard_;
};

TEST_F(LoadWarningTest, WhatIsIgnoredIsLoggedOnceBeforeTheRulesRun) {
    auto model = from_str("<mujoco units=\"m\">\n<worldbody><geom foo=\"1\" size=\"-1\"/></worldbody></mujoco>");
    ASSERT_FALSE(model);
    EXPECT_EQ(error::display(model.error()), "Sphere size must be positive at line: 2");
    // Two ignored attributes share one record, and it is present although the negative size made
    // the read fail.
    ASSERT_EQ(sink_->records.size(), 1u);
    EXPECT_EQ(sink_->records[0].target, kLogTarget);
    EXPECT_EQ(sink_->records[0].level, velor_log::Level::Warn);
    EXPECT_EQ(sink_->records[0].message,
              "These fields are not support yet, will be ignored:\n@units\ngeom@foo at line: 2");
}

TEST_F(LoadWarningTest, NothingIsLoggedForAFailedReadOrACleanDocument) {
    // The unknown units attribute would normally be warned of, but "deg" is no accepted angle
    // word, so the read fails before any warning is logged.
    EXPECT_FALSE(from_str("<mujoco units=\"m\"><compiler angle=\"deg\"/></mujoco>"));
    EXPECT_TRUE(from_str("<mujoco model=\"m\"><worldbody><geom size=\"1\"/></worldbody></mujoco>"));
    EXPECT_TRUE(sink_->records.empty());
}

}  // namespace
}  // namespace vazo_vivaru
