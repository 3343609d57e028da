#include "velor_pbr/material_binding.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>

#include "velor_log/runtime.hpp"
#include "velor_log/sink/registry.hpp"
#include "velor_utils/fatal.hpp"

namespace velor_pbr {
namespace {

class RecordingSink : public velor_log::sink::LogSink {
public:
    void on_record(const velor_log::sink::LogRecord& record) override {
        std::lock_guard lock(mutex);
        if (record.target == "velor_pbr::material_binding") messages.push_back(record.message);
    }
    std::mutex mutex;
    std::vector<std::string> messages;
};

TEST(MaterialBinding, SharedForEveryWorldPerWorldByIndexFallingBackToTheFirst) {
    ASSERT_TRUE(velor_log::runtime::initialize(velor_log::Level::Warn));
    velor_log::runtime::LogController* process = velor_log::runtime::controller();
    ASSERT_NE(process, nullptr);
    auto sink = std::make_shared<RecordingSink>();
    velor_log::sink::SinkGuard guard = process->register_sink(sink);

    const MaterialBinding shared = MaterialBinding::shared(7);
    EXPECT_EQ(shared.resolve(0), 7u);
    EXPECT_EQ(shared.resolve(1000), 7u);
    const MaterialBinding per_world = MaterialBinding::per_world({4, 5, 6});
    EXPECT_EQ(per_world.resolve(2), 6u);
    EXPECT_TRUE(sink->messages.empty());
    EXPECT_EQ(per_world.resolve(3), 4u);
    EXPECT_THAT(sink->messages, testing::ElementsAre(
                                    "PerWorld material binding out of range: world_id=3, count=3, falling back to first"));
    EXPECT_THROW(MaterialBinding::per_world({}), velor_utils::FatalError);
}

}  // namespace
}  // namespace velor_pbr
