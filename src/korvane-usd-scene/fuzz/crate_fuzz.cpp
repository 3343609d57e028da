// Fuzz entry of the binary (crate) layer reader (README: "Fuzzing"): any
// bytes after the crate signature as a root layer, read, composed and
// traversed with every transform read. Reading may fail, with a message; it
// must not crash, hang, leak or allocate past what the bytes can hold.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "korvane_usd_scene/crate_reader.hpp"
#include "korvane_usd_scene/stage.hpp"
#include "traverse_stage.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Mutations of the signature only reach the text reader's refusal: keep it.
    constexpr std::size_t kSignatureSize = sizeof(korvane_usd_scene::crate::kSignature) - 1;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (bytes.size() < kSignatureSize) bytes.resize(kSignatureSize);
    std::memcpy(bytes.data(), korvane_usd_scene::crate::kSignature, kSignatureSize);
    auto stage = korvane_usd_scene::stage::UsdStage::open_text(bytes, "/nonexistent/fuzz.usdc");
    korvane_usd_scene::fuzz::check(stage);
    return 0;
}
