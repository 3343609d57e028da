// Replays the fuzz corpus: every input reads or fails cleanly.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "../fuzz/fuzz_one.hpp"

namespace vazo_vivaru {
namespace {

// No result is compared here: an input passes when the call returns without crashing or throwing.
TEST(FuzzCorpusTest, EveryInputReadsOrFailsCleanly) {
    const std::filesystem::path corpus = VAZO_VIVARU_FUZZ_CORPUS;
    size_t inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        // Binary mode hands over the bytes unchanged, with no newline conversion.
        std::ifstream file(entry.path(), std::ios::binary);
        const std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        fuzz::fuzz_one(reinterpret_cast<const uint8_t*>(data.data()), data.size());
        ++inputs;
    }
    // Without this an empty corpus directory would pass with nothing replayed.
    EXPECT_GT(inputs, 0u);
}

}  // namespace
}  // namespace vazo_vivaru
