// Fuzz entry of the USD stage reader (README: "Fuzzing"): any bytes as the
// text of a root layer, composed and traversed with every transform read.
// Opening may fail, with a message; it must not crash, hang or leak.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "korvane_usd_scene/stage.hpp"
#include "traverse_stage.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto stage = korvane_usd_scene::stage::UsdStage::open_text(text, "/nonexistent/fuzz.usda");
    korvane_usd_scene::fuzz::check(stage);
    return 0;
}
