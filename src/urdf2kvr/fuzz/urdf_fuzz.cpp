// Fuzz entry of the URDF import (README: "Fuzzing"): any bytes as URDF text
// into a World. The import may fail, with a text; it must not crash, hang or
// leak.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "common_compiler/error.hpp"
#include "fuzz_message.hpp"
#include "urdf2kvr/load.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto world =
        urdf2kvr::load_urdf(std::span<const std::uint8_t>(data, size), std::nullopt, common_compiler::MemoryLoader{});
    if (!world) velorin_fuzz::require_message(common_compiler::error::display(world.error()), "URDF");
    return 0;
}
