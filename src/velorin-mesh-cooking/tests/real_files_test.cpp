// The sample meshes of Debian's assimp-testmodels, read and cooked end to
// end; skipped when the package is absent.

#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "common_compiler/load_buf.hpp"
#include "common_compiler/mesh/loader.hpp"
#include "velorin_mesh_cooking/pipeline/pipeline.hpp"
#include "velorin_mesh_cooking/toolkit/single_convex.hpp"

namespace velorin_mesh_cooking::pipeline {
namespace {

// Every sub-mesh goes through its own chain of canonicalize, register and build, with a mesh
// geometry plus, at most once per folder, a distance field of the same asset. A failed ASSERT
// leaves the test at once, whereas a failed EXPECT lets the walk go on to the remaining files.
TEST(RealMeshFilesTest, EveryReadableMeshCooksToAHullOrAField) {
    const std::filesystem::path root = "/usr/share/assimp/models";
    if (!std::filesystem::exists(root)) GTEST_SKIP() << "assimp-testmodels is not installed";
    // The extension is compared with its case, so both spellings are listed where they are wanted;
    // a name ending in .Stl would be passed over.
    static const std::set<std::string> kExtensions = {".obj", ".OBJ",  ".stl", ".STL", ".dae",
                                                      ".DAE", ".gltf", ".glb", ".GLB"};
    size_t cooked_meshes = 0;
    for (const char* folder : {"OBJ", "STL", "Collada", "glTF2"}) {
        bool field_cooked = false;  // one distance field per format keeps the run short
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root / folder)) {
            if (!entry.is_regular_file() || !kExtensions.contains(entry.path().extension().string())) continue;
            auto bytes = common_compiler::FileLoader().try_load(entry.path());
            ASSERT_TRUE(bytes.has_value());
            auto set = common_compiler::mesh::VelorMeshLoader::read_buf(
                *bytes, entry.path(), common_compiler::mesh::obj::read_mtl_bufs_from_disk(entry.path(), *bytes));
            // A file the loader refuses is passed over silently, which is why the count at the end
            // matters: without it, a loader that refused everything would still pass.
            if (!set) continue;
            for (const auto& [name, in_file] : set->meshes) {
                // A fresh builder for each sub-mesh lets the fixed name "asset" be used again
                // without meeting an earlier registration.
                MeshCookingBuilder builder;
                const AssetPath path{AssetPath::File{entry.path().string()}, std::nullopt};
                auto id = builder.canonicalize(canonical_path(path, name), "asset", name, in_file.mesh);
                if (!id) continue;  // the model compiler skips such a sub-mesh with a warning
                ASSERT_TRUE(builder.register_source_mesh("asset", *id, {}).has_value());
                CollisionGeometry geometry;
                geometry.shape = CollisionGeometry::Shape::Mesh;
                geometry.mesh = "asset";
                geometry.collide_group = 1;
                const auto& mesh = builder.meshes()[*id];
                const auto& bounds = mesh.bounds;
                // A mesh below the size gate whose box is too small even as a slab gets no shape.
                const bool tiny = toolkit::single_convex::tiny_or_degenerate(mesh, std::nullopt);
                // Requires a positive extent on all three axes. A square lying at z = 2 has equal
                // z bounds, so it is cooked as a mesh but never asked for a field.
                const bool solid =
                    bounds.max[0] > bounds.min[0] && bounds.max[1] > bounds.min[1] && bounds.max[2] > bounds.min[2];
                CookingScene scene{{geometry}, {}, {}};
                if (solid && !field_cooked && mesh.triangles->size() < 2000) {
                    field_cooked = true;
                    CollisionGeometry field = geometry;
                    field.shape = CollisionGeometry::Shape::Sdf;
                    // The field is added beside the mesh geometry and does not replace it, so the
                    // instance check below still covers a scene that holds the ordinary shape.
                    scene.geometries.push_back(field);
                }
                // The builder is given up here, so tiny and solid, which are read from its mesh,
                // have to be computed beforehand.
                auto cooked = std::move(builder).build(scene, {});
                ASSERT_TRUE(cooked.has_value()) << entry.path() << " " << name << ": " << cooked.error().display();
                EXPECT_TRUE(tiny || !cooked->artifacts.instances.empty()) << entry.path() << " " << name;
                ++cooked_meshes;
            }
        }
    }
    EXPECT_GT(cooked_meshes, 20u);
}

}  // namespace
}  // namespace velorin_mesh_cooking::pipeline
