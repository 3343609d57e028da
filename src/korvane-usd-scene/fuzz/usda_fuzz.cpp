// Fuzz entry of the USD stage reader (README: "Fuzzing"): any bytes as the
// text of a root layer, composed and traversed with every transform read.
// Opening may fail, with a text; it must not crash, hang or leak.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "traverse_stage.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    korvane_usd_scene::fuzz::open_and_traverse(text, "/nonexistent/fuzz.usda");
    return 0;
}
