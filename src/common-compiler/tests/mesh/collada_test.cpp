#include "common_compiler/mesh/collada.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "bytes.hpp"

#include "common_compiler/load_buf.hpp"

namespace common_compiler::mesh::collada {
namespace {

// One triangle per geometry; geometry i uses material i.
std::string collada(const std::vector<std::string>& diffuse, const std::vector<std::string>& names,
                    bool empty_first = false) {
    std::string effects, materials, geometries, nodes;
    for (size_t i = 0; i < diffuse.size(); ++i) {
        const std::string n = std::to_string(i);
        effects += "<effect id=\"e" + n + "\"><profile_COMMON><technique sid=\"t\"><phong><diffuse><color>" +
                   diffuse[i] + "</color></diffuse></phong></technique></profile_COMMON></effect>";
        materials +=
            "<material id=\"m" + n + "\" name=\"mat" + n + "\"><instance_effect url=\"#e" + n + "\"/></material>";
        const bool empty = empty_first && i == 0;
        const std::string positions = empty ? "" : "0 0 0 1 0 0 0 1 0";
        const std::string count = empty ? "0" : "3";
        geometries += "<geometry id=\"g" + n + "\"" + (names[i].empty() ? "" : " name=\"" + names[i] + "\"") +
                      "><mesh><source id=\"p" + n + "\"><float_array id=\"pa" + n + "\" count=\"" +
                      std::to_string(empty ? 0 : 9) + "\">" + positions +
                      "</float_array><technique_common><accessor source=\"#pa" + n + "\" count=\"" + count +
                      "\" stride=\"3\"><param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/><param "
                      "name=\"Z\" type=\"float\"/></accessor></technique_common></source><vertices id=\"v" +
                      n + "\"><input semantic=\"POSITION\" source=\"#p" + n + "\"/></vertices><triangles material=\"s" +
                      n + "\" count=\"" + (empty ? "0" : "1") + "\"><input semantic=\"VERTEX\" source=\"#v" + n +
                      "\" offset=\"0\"/><p>" + (empty ? "" : "0 1 2") + "</p></triangles></mesh></geometry>";
        nodes += "<node id=\"n" + n + "\"><instance_geometry url=\"#g" + n +
                 "\"><bind_material><technique_common><instance_material symbol=\"s" + n + "\" target=\"#m" + n +
                 "\"/></technique_common></bind_material></instance_geometry></node>";
    }
    return "<?xml version=\"1.0\"?><COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">"
           "<asset><up_axis>Y_UP</up_axis></asset><library_effects>" +
           effects + "</library_effects><library_materials>" + materials + "</library_materials><library_geometries>" +
           geometries + "</library_geometries><library_visual_scenes><visual_scene id=\"s\">" + nodes +
           "</visual_scene></library_visual_scenes><scene><instance_visual_scene url=\"#s\"/></scene></COLLADA>";
}

using testing::bytes_of;

TEST(ColladaReaderTest, ReadsMeshesWithTheirMaterials) {
    auto set = read_collada_buf(bytes_of(collada({"1 1 1 1", "0.2 0.4 0.6 1"}, {"part", "part"})), "/m/scene.dae");
    ASSERT_TRUE(set.has_value()) << display(set.error());
    ASSERT_EQ(set->meshes.size(), 2u);
    const auto& first = set->meshes.begin().value();
    // The Collada reader names a mesh after its geometry id.
    EXPECT_EQ(set->meshes.begin().key(), "g0");
    EXPECT_EQ(std::next(set->meshes.begin()).key(), "g1");
    EXPECT_EQ(first.mesh.vertices.size(), 3u);
    ASSERT_TRUE(first.material.has_value());
    EXPECT_EQ(set->materials.at(*first.material).color, (korvane_scene_descriptor::visuals::Color{1, 1, 1, 1}));
}

TEST(ColladaReaderTest, DiffuseColourOutsideTheUnitRangeFailsTheRead) {
    auto set = read_collada_buf(bytes_of(collada({"0.5 0.5 0.5 1", "1.5 0.5 0.5 1"}, {"a", "b"})), "/m/scene.dae");
    ASSERT_FALSE(set.has_value());
    EXPECT_TRUE(set.error().is<error::Parse>());
    EXPECT_EQ(display(set.error()), "Color must be in the range 0.0..=1.0:[1.5, 0.5, 0.5, 1.0]");
}

// One triangle with texture coordinates (0.25, 0.75) at every corner.
std::string textured_triangle() {
    std::string document = collada({"1 1 1 1"}, {"uv"});
    const std::string uv_source =
        "<source id=\"t0\"><float_array id=\"ta0\" count=\"6\">0.25 0.75 0.25 0.75 0.25 0.75</float_array>"
        "<technique_common><accessor source=\"#ta0\" count=\"3\" stride=\"2\"><param name=\"S\" "
        "type=\"float\"/><param name=\"T\" type=\"float\"/></accessor></technique_common></source>";
    document.replace(document.find("<vertices"), 0, uv_source);
    const std::string uv_input = "<input semantic=\"TEXCOORD\" source=\"#t0\" offset=\"0\" set=\"0\"/>";
    document.replace(document.find("<p>"), 0, uv_input);
    return document;
}

TEST(ColladaReaderTest, TextureCoordinatesAreFlipped) {
    auto set = read_collada_buf(bytes_of(textured_triangle()), "/m/uv.dae");
    ASSERT_TRUE(set.has_value()) << display(set.error());
    const auto& mesh = set->meshes.begin().value().mesh;
    ASSERT_TRUE(mesh.texcoord.has_value());
    EXPECT_EQ((*mesh.texcoord)[0], (korvane_scene_descriptor::Vector<float, 2>{0.25f, 0.25f}));
}

TEST(ColladaReaderTest, CoordinatesInTwoSetsFailTheRead) {
    const std::filesystem::path file = "/usr/share/assimp/models/Collada/cube_with_2UVs.DAE";
    if (!std::filesystem::exists(file)) GTEST_SKIP() << "assimp-testmodels is not installed";
    auto bytes = FileLoader().try_load(file);
    ASSERT_TRUE(bytes.has_value());
    auto set = read_collada_buf(*bytes, file.string());
    ASSERT_FALSE(set.has_value());
    EXPECT_TRUE(set.error().is<error::Parse>());
    EXPECT_NE(display(set.error()).find("texture coordinates for"), std::string::npos) << display(set.error());
}

TEST(ColladaReaderTest, UnreadableFileNamesThePath) {
    auto set = read_collada_buf(bytes_of("<COLLADA"), "/m/broken.dae");
    ASSERT_FALSE(set.has_value());
    EXPECT_TRUE(display(set.error()).starts_with("\"/m/broken.dae\": ")) << display(set.error());
}

}  // namespace
}  // namespace common_compiler::mesh::collada
