// A tensor's (N, C, H, W) view of an exported record in either extent
// order, with the strides of its channels-last memory, exact past 2^32.
#include <gtest/gtest.h>

#include "velorin_py/dlpack_ext/tensor.hpp"

namespace {

using velor_gpu::DataShape;
using velorin_py::dlpack_ext::nchw;
using velorin_py::dlpack_ext::strides_of;

TEST(DlpackTensor, ShapeAndStridesOfEitherOrder) {
    struct Case {
        DataShape record;
        std::array<int64_t, 4> shape;
        std::array<int64_t, 4> strides;
    };
    const Case cases[] = {
        {{DataShape::Order::Nhwc, {2, 480, 640, 4}}, {2, 4, 480, 640}, {1228800, 1, 2560, 4}},
        {{DataShape::Order::Nchw, {1, 3, 64, 32}}, {1, 3, 64, 32}, {6144, 1, 96, 3}},
        // Products beyond 32 bits stay exact.
        {{DataShape::Order::Nhwc, {65536, 65536, 65536, 4}}, {65536, 4, 65536, 65536}, {int64_t{1} << 34, 1, 262144, 4}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nchw(c.record), c.shape);
        EXPECT_EQ(strides_of(nchw(c.record)), c.strides);
    }
}

}  // namespace
