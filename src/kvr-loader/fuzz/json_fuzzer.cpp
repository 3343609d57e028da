// Fuzz entry of the JSON reader: any bytes as a scene document (with or
// without includes) and as mesh data. A read may fail; it must not crash,
// leak or allocate beyond the input's size.
#include <cstddef>
#include <cstdint>
#include <span>

#include "korvane_scene_descriptor/world.hpp"
#include "kvr_loader/document.hpp"
#include "kvr_loader/json/json_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    (void)kvr_loader::deserialize_kvrx(bytes, "scene.json");
    (void)kvr_loader::json::from_slice<korvane_scene_descriptor::mesh::MeshData>(bytes);
    return 0;
}
