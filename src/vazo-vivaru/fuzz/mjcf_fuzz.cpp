// libFuzzer entry of the MJCF reader (opt-in clang build, see CMakeLists.txt).

#include "fuzz_one.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vazo_vivaru::fuzz::fuzz_one(data, size);
    return 0;
}
