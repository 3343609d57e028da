// Fuzz entry of the URDF import (README: "Fuzzing"): any bytes as URDF text
// into a World. The import may fail; it must not crash, hang or leak.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "urdf2kvr/load.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)urdf2kvr::load_urdf(std::span<const std::uint8_t>(data, size), std::nullopt);
    return 0;
}
