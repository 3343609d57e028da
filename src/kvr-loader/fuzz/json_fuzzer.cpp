// libFuzzer entry of the JSON reader (clang, -DVELORIN_FUZZ=ON).
#include "fuzz_targets.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kvr_loader::fuzz::json_document(data, size);
    return 0;
}
