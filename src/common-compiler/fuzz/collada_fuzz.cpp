// Fuzz entry of the Collada path of the mesh reader: any bytes as a .dae
// file through the document checks into the platform's Collada reader. The
// read may fail, with a text; it must not crash, hang, leak or reserve memory
// far beyond the input's size.
#include <cstddef>
#include <cstdint>
#include <span>

#include "common_compiler/error.hpp"
#include "common_compiler/mesh/loader.hpp"
#include "fuzz_message.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto set =
        common_compiler::mesh::VelorMeshLoader::read_buf(std::span<const std::uint8_t>(data, size), "fuzz.dae", {});
    if (!set) velorin_fuzz::require_message(common_compiler::error::display(set.error()), "Collada");
    return 0;
}
