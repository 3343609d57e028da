// Fuzz entry of the MessagePack reader: any bytes as a scene document (with or
// without includes) and as mesh data. A read may fail, with a text; it must
// not crash, leak or allocate beyond the input's size.
#include <cstddef>
#include <cstdint>
#include <span>

#include "common_compiler/error.hpp"
#include "fuzz_message.hpp"
#include "korvane_scene_descriptor/world.hpp"
#include "kvr_loader/document.hpp"
#include "kvr_loader/msgpack/msgpack_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const auto scene = kvr_loader::deserialize_kvrx_msgpack(bytes);
    if (!scene) velorin_fuzz::require_message(common_compiler::error::display(scene.error()), "MessagePack scene");
    const auto mesh = kvr_loader::msgpack::from_slice<korvane_scene_descriptor::mesh::MeshData>(bytes);
    if (!mesh) velorin_fuzz::require_message(mesh.error(), "MessagePack mesh");
    return 0;
}
