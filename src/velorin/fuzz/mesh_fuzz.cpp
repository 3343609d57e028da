// Fuzz entry of a mesh file on the whole load path (README: "Fuzzing"): the
// first byte picks the file's format, the rest is the file. A file that reads
// becomes the meshes of a free body above a plane, compiled with every compile
// plug-in (its collision shapes cooked) and stepped once. Reading or compiling
// may fail, with a text; nothing may crash, hang or leak.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "common_compiler/mesh/loader.hpp"
#include "compile_and_step.hpp"

namespace {

namespace kvr = korvane_scene_descriptor;

constexpr const char* kPaths[] = {"fuzz.stl", "fuzz.obj", "fuzz.dae", "fuzz.glb"};

kvr::World body_of(common_compiler::mesh::InFileMeshSet set) {
    kvr::World world;
    kvr::multibody::geom::Geometry plane;
    plane.shape = kvr::multibody::geom::ShapeType::Plane;
    plane.size = {1.0f, 1.0f, 0.1f};
    world.hierarchy.geoms.push_back(plane);
    kvr::multibody::body::Body body;
    body.free = kvr::multibody::joint::FreeJoint{};
    body.link.local_translation = {{0.0f, 0.0f, 0.5f}};
    for (auto& [key, mesh] : set.meshes) {
        const std::string name = "mesh " + key;
        (void)world.assets.add_mesh(name, kvr::mesh::MeshAsset{kvr::mesh::mesh_source::Buffer{mesh.mesh}, {}, {}});
        kvr::multibody::geom::Geometry geometry;
        geometry.shape = kvr::multibody::geom::ShapeType::Mesh;
        geometry.mesh = name;
        body.link.geoms.push_back(std::move(geometry));
    }
    world.hierarchy.bodies.push_back(std::move(body));
    return world;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const char* path = kPaths[data[0] % std::size(kPaths)];
    auto set = common_compiler::mesh::VelorMeshLoader::read_buf(std::span(data + 1, size - 1), path, {});
    if (!set) {
        velorin_fuzz::require_message(common_compiler::error::display(set.error()), "read");
        return 0;
    }
    velorin_fuzz::require_steps_or_message(velorin::loader::SceneLoaderFromKvr{body_of(std::move(*set))}.try_load());
    return 0;
}
