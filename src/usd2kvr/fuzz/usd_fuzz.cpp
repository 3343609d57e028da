// Fuzz entry of the USD importer (README: "Fuzzing"): any bytes as the text
// of a root layer, through the scene graph and every conversion phase but
// the materials (whose remote textures would reach the network), and as the
// text of an MDL module. Conversion may fail, with a text; it must not crash,
// hang or leak.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_message.hpp"
#include "usd2kvr/compile.hpp"
#include "usd2kvr/mdl.hpp"

namespace {

template <class Result>
bool failed(const Result& result) {
    if (!result) velorin_fuzz::require_message(result.error().message, "USD");
    return !result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)usd2kvr::mdl::parse_material(usd2kvr::mdl::strip_comments(text), std::nullopt, "/nonexistent/fuzz.mdl");
    auto stage = korvane_usd_scene::stage::UsdStage::open_text(text, "/nonexistent/fuzz.usda");
    if (failed(stage)) return 0;
    usd2kvr::diagnostic::ConverterDiagnostics diagnostics;
    auto graph = usd2kvr::graph::SceneGraph::build(std::move(*stage), diagnostics);
    if (failed(graph)) return 0;
    graph->materials = {};
    (void)failed(usd2kvr::into_world(std::move(*graph), diagnostics));
    return 0;
}
