// The records an export hands out, without a device: what add_buffer makes
// of a descriptor and its entry, who closes it, and the debug forms other
// code prints.
#include "gpu_ext/export.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "support/log_capture.hpp"

namespace gpu_ext {
namespace {

bool is_open(int fd) { return fcntl(fd, F_GETFD) != -1; }

// A descriptor of our own to stand for an exported one.
int pipe_end() {
    int ends[2];
    if (::pipe(ends) != 0) return -1;
    ::close(ends[1]);
    return ends[0];
}

TEST(ExportRecordsTest, AddBufferRecordsTheEntryAsNhwcAndItsLastHolderClosesTheDescriptor) {
    const int fd = pipe_end();
    ASSERT_GE(fd, 0);
    ExportedBuffer kept;
    {
        ExportData data;
        data.add_buffer(fd, {8ull * 480 * 640 * 4 * 4, 8, 640, 480, 4});
        ASSERT_EQ(data.buffers.size(), 1u);
        const ExportedBuffer& record = data.buffers[0];
        EXPECT_EQ(record.handle->raw(), fd);
        EXPECT_FALSE(record.handle->ownership_transferred());
        EXPECT_EQ(record.size, 8ull * 480 * 640 * 4 * 4);
        EXPECT_EQ(record.shape, (DataShape{DataShape::Order::Nhwc, {8, 480, 640, 4}})) << "batch, height, width, channels";
        EXPECT_EQ(record.platform, Platform::Linux);
        kept = data.get_all_buffers()->at(0);
    }
    EXPECT_TRUE(is_open(fd)) << "a copy still holds the handle";
    kept = {};
    EXPECT_FALSE(is_open(fd));
}

TEST(ExportRecordsTest, DebugForms) {
    const struct {
        std::string shown;
        std::string expected;
    } cases[] = {
        {DataShape{DataShape::Order::Nhwc, {8, 480, 640, 4}}.debug(), "Nhwc(8, 480, 640, 4)"},
        {DataShape{DataShape::Order::Nchw, {1, 3, 64, 32}}.debug(), "Nchw(1, 3, 64, 32)"},
        {ExportError{ExportError::Kind::InvalidIndex, 3}.debug(), "InvalidIndex(3)"},
        {ExportError{ExportError::Kind::UnsupportedSystemPlatform}.debug(), "UnsupportedSystemPlatform"},
        {ExportError{ExportError::Kind::Empty}.debug(), "Empty"},
        {ExportError{ExportError::Kind::ExportIsNotReady}.debug(), "ExportIsNotReady"},
        {std::string(velor_gpu::debug(Platform::Unsupported)), "Unsupported"},
        {std::string(velor_gpu::debug(Platform::Windows)), "Windows"},
        {std::string(velor_gpu::debug(Platform::Linux)), "Linux"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.shown, c.expected);
    // The tag is one byte with fixed values: importers read it as a number.
    static_assert(sizeof(Platform) == 1);
    EXPECT_EQ(static_cast<int>(Platform::Unsupported), 0);
    EXPECT_EQ(static_cast<int>(Platform::Windows), 1);
    EXPECT_EQ(static_cast<int>(Platform::Linux), 2);
}

TEST(ExportRecordsTest, AFailedCloseIsLoggedAndANegativeHandleIsLeftAlone) {
    velor_log_test::LogCapture log(std::string(velor_gpu::kExportPlatformLogTarget));
    if (!log.active()) GTEST_SKIP() << "the process logging is not ours";
    velor_gpu::close_handle(-1);
    EXPECT_TRUE(log.messages().empty());
    const int fd = pipe_end();
    ASSERT_GE(fd, 0);
    ::close(fd);
    { velor_gpu::MemoryHandle gone(fd); }  // its descriptor was closed behind its back
    EXPECT_EQ(log.messages(), std::vector<std::string>{"close failed on linux: -1"});
}

}  // namespace
}  // namespace gpu_ext
