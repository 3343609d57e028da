// The batched read and write family on a SceneData of plain worlds, in an
// embedded interpreter (the outputs are NumPy arrays).
#include <gtest/gtest.h>
#include <pybind11/embed.h>

#include <array>
#include <string>
#include <vector>

#include "velorin_py/data/scene_data.hpp"

namespace py = pybind11;

// The sanitizer build checks addresses here but not leaks: the embedded
// interpreter and NumPy keep what they allocate until the process ends,
// beyond what the leak check can follow.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
    return "detect_leaks=0";
}

namespace velorin_py::data {
namespace {

class NdArrayFamily : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        interpreter = new py::scoped_interpreter();
        py::module_::import("numpy");
    }
    static void TearDownTestSuite() {
        delete interpreter;
        interpreter = nullptr;
    }
    // `count` empty worlds; the fills tell them apart by their place in the vector.
    static SceneData batch(size_t count) {
        SceneData data;
        data.worlds = std::make_shared<Worlds>();
        data.worlds->states.resize(count);
        data.selection = AllWorlds{};
        return data;
    }
    static inline py::scoped_interpreter* interpreter = nullptr;
};

template <class Call>
std::string failure(Call&& call) {
    try {
        call();
    } catch (const velor_utils::FatalError& error) {
        return error.what();
    } catch (const py::value_error& error) {
        return std::string("ValueError: ") + error.what();
    }
    return "";
}

// Environment ids 2 and 5 of six worlds: rows 2 and 5 written, the rest untouched; no ids write nothing.
TEST_F(NdArrayFamily, SelectedFillWritesTheRowsOfItsIdsOnly) {
    SceneData data = batch(6);
    const std::array<size_t, 1> item{3};
    py::array_t<float> out(std::vector<py::ssize_t>{6, 3});
    std::fill_n(out.mutable_data(), 18, -1.0f);
    const std::vector<size_t> ids{2, 5};
    int runs = 0;
    fill_ndarray_selected(data, out, item, ids, [&](const InstanceState& world, std::span<float> row) {
        ++runs;
        std::fill(row.begin(), row.end(), float(&world - data.worlds->states.data()));
    });
    EXPECT_EQ(runs, 2);
    for (py::ssize_t r = 0; r < 6; ++r)
        for (py::ssize_t c = 0; c < 3; ++c) EXPECT_EQ(out.at(r, c), r == 2 || r == 5 ? float(r) : -1.0f) << r;
    fill_ndarray_selected(data, out, item, {}, [&](const InstanceState&, std::span<float>) { ++runs; });
    EXPECT_EQ(runs, 2);
    // The checks of a caller's array still apply.
    py::array_t<float> small(std::vector<py::ssize_t>{5, 3});
    EXPECT_EQ(
        failure([&] { fill_ndarray_selected(data, small, item, ids, [](const InstanceState&, std::span<float>) {}); }),
        "ValueError: output array shape [5, 3] does not match expected shape [6, 3]");
}

// Three input chunks for four worlds: refused before any world runs, the borrow released.
TEST_F(NdArrayFamily, PerWorldInputsOfAnotherCountRunNothing) {
    SceneData data = batch(4);
    const std::vector<float> inputs(6, 1.0f);
    const std::array<size_t, 1> item{2};
    int runs = 0;
    const auto fill = [&](const InstanceState&, std::span<float>, std::span<const float>) { ++runs; };
    EXPECT_EQ(failure([&] { build_ndarray2(data, item, fill, internal::ChunkedSlice(inputs, 2)); }),
              "ParallelZip: inconsistent length 4 != 3");
    EXPECT_EQ(failure([&] {
                  parallel_write(data, internal::ChunkedSlice(inputs, 2),
                                 [&](InstanceState&, std::span<const float>) { ++runs; });
              }),
              "ParallelZip: inconsistent length 4 != 3");
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(data.worlds->flag.value(), 0u);

    // Four chunks: each world gets its own, beside its output row.
    const std::vector<float> four{0, 1, 2, 3, 4, 5, 6, 7};
    py::array_t<float> built = build_ndarray2(
        data, item,
        [](const InstanceState&, std::span<float> row, std::span<const float> in) {
            row[0] = in[1];
            row[1] = in[0];
        },
        internal::ChunkedSlice(four, 2));
    EXPECT_EQ(std::vector<float>(built.data(), built.data() + 8), (std::vector<float>{1, 0, 3, 2, 5, 4, 7, 6}));
}

// An array the call reads its inputs from is refused as its output; another array is filled and returned.
TEST_F(NdArrayFamily, AnInputOfTheSameCallIsRefusedAsOut) {
    SceneData data = batch(4);
    const std::array<size_t, 1> item{2};
    py::array_t<float> points(std::vector<py::ssize_t>{4, 2});
    std::fill_n(points.mutable_data(), 8, 2.0f);
    const internal::ChunkedSlice chunks(std::span<const float>(points.data(), 8), 2);
    const auto copy = [](const InstanceState&, std::span<float> row, std::span<const float> in) {
        std::copy(in.begin(), in.end(), row.begin());
    };
    const std::array<py::handle, 1> read{points};
    EXPECT_EQ(failure([&] { fill_ndarray(data, points, item, read, copy, chunks); }),
              "ValueError: output array must be writable and not currently borrowed");
    py::object view = points[py::slice(0, 4, 1)];
    EXPECT_EQ(failure([&] { fill_ndarray(data, view, item, read, copy, chunks); }),
              "ValueError: output array must be writable and not currently borrowed");
    py::array_t<float> out(std::vector<py::ssize_t>{4, 2});
    py::array_t<float> filled = fill_ndarray(data, out, item, read, copy, chunks);
    EXPECT_TRUE(filled.is(out));
    EXPECT_EQ(out.at(3, 1), 2.0f);
}

// Outputs of every element type, one item per world.
TEST_F(NdArrayFamily, BuildsOutputsOfEveryElementType) {
    SceneData data = batch(3);
    const auto index = [&](const InstanceState& world) { return &world - data.worlds->states.data(); };
    py::array_t<int64_t> ids =
        build_ndarray<int64_t>(data, {}, [&](const InstanceState& w, std::span<int64_t> row) { row[0] = -index(w); });
    EXPECT_EQ(std::vector<int64_t>(ids.data(), ids.data() + 3), (std::vector<int64_t>{0, -1, -2}));
    EXPECT_EQ(ids.ndim(), 1);
    const std::array<size_t, 1> pair{2};
    py::array_t<bool> flags = build_ndarray<bool>(data, pair, [&](const InstanceState& w, std::span<bool> row) {
        row[0] = index(w) == 1;
        row[1] = true;
    });
    EXPECT_EQ(flags.at(1, 0), true);
    EXPECT_EQ(flags.at(2, 0), false);
    const std::array<size_t, 2> empty{0, 7};
    py::array_t<uint32_t> none =
        build_ndarray<uint32_t>(data, empty, [](const InstanceState&, std::span<uint32_t>) { FAIL(); });
    EXPECT_EQ(none.shape(0), 3);
    EXPECT_EQ(none.shape(2), 7);
}

}  // namespace
}  // namespace velorin_py::data
