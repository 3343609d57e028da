/*
 * Hands the same bytes to a scene read and then to a mesh read, one function per format. Results
 * are dropped, since a refused input is a normal outcome here; only a crash or a sanitizer report
 * counts.
 */
#include "fuzz_targets.hpp"

#include <span>

#include "korvane_scene_descriptor/world.hpp"
#include "kvr_loader/document.hpp"
#include "kvr_loader/json/json_reader.hpp"
#include "kvr_loader/msgpack/msgpack_reader.hpp"

namespace kvr_loader::fuzz {

void json_document(const std::uint8_t* data, std::size_t size) {
    // Borrows the caller's bytes, which must stay valid through both reads.
    const std::span<const std::uint8_t> bytes(data, size);
    (void)deserialize_kvrx(bytes, "scene.json");
    (void)json::from_slice<korvane_scene_descriptor::mesh::MeshData>(bytes);
}

void msgpack_document(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    (void)deserialize_kvrx_msgpack(bytes);
    (void)msgpack::from_slice<korvane_scene_descriptor::mesh::MeshData>(bytes);
}

}  // namespace kvr_loader::fuzz
