#include "common_compiler/mesh/collada.hpp"

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include <fmt/format.h>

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

// The triangle's effect samples an image through a surface, as exporters
// write textured materials: the sampler names its surface in a text <source>.
std::string texture_sampling_triangle() {
    std::string document = textured_triangle();
    document.replace(document.find("<library_effects>"), 0,
                     "<library_images><image id=\"skin-image\"><init_from>textures/skin.png</init_from>"
                     "</image></library_images>");
    const std::string sampling =
        "<newparam sid=\"skin-surface\"><surface type=\"2D\"><init_from>skin-image</init_from></surface>"
        "</newparam><newparam sid=\"skin-sampler\"><sampler2D><source>skin-surface</source></sampler2D>"
        "</newparam>";
    document.replace(document.find("<technique sid"), 0, sampling);
    const std::string colour = "<color>1 1 1 1</color>";
    document.replace(document.find(colour), colour.size(), "<texture texture=\"skin-sampler\" texcoord=\"UVMap\"/>");
    return document;
}

TEST(ColladaReaderTest, EffectsThatSampleATextureAreRead) {
    auto set = read_collada_buf(bytes_of(texture_sampling_triangle()), "/m/skin.dae");
    ASSERT_TRUE(set.has_value()) << display(set.error());
    ASSERT_EQ(set->meshes.size(), 1u);
    const auto& mesh = set->meshes.begin().value();
    ASSERT_TRUE(mesh.material.has_value());
    EXPECT_EQ(set->materials.at(*mesh.material).texture_name, "textures/skin.png");
    const auto& texture = set->textures.at("textures/skin.png");
    EXPECT_EQ(std::get<korvane_scene_descriptor::visuals::texture_source::File>(texture.source).value,
              "/m/textures/skin.png");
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

// A document of one geometry "g" whose mesh holds four positions under
// "#v" (the float array "pa" behind the source "p") and then `primitives`;
// `libraries` come after the geometries.
std::string mesh_document(const std::string& primitives, const std::string& libraries = "",
                          const std::string& positions = "<float_array id=\"pa\" count=\"12\">0 0 0 1 0 0 0 1 0 1 1 "
                                                         "0</float_array>") {
    return "<?xml version=\"1.0\"?><COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" "
           "version=\"1.4.1\"><library_geometries><geometry id=\"g\"><mesh><source id=\"p\">" +
           positions +
           "<technique_common><accessor source=\"#pa\" count=\"4\" stride=\"3\"><param name=\"X\" "
           "type=\"float\"/><param name=\"Y\" type=\"float\"/><param name=\"Z\" "
           "type=\"float\"/></accessor></technique_common></source><vertices id=\"v\"><input semantic=\"POSITION\" "
           "source=\"#p\"/></vertices>" +
           primitives + "</mesh></geometry></library_geometries>" + libraries +
           "<library_visual_scenes><visual_scene id=\"s\"><node id=\"n\"><instance_geometry "
           "url=\"#g\"/></node></visual_scene></library_visual_scenes><scene><instance_visual_scene "
           "url=\"#s\"/></scene></COLLADA>";
}

std::string primitive(const std::string& kind, const std::string& count, const std::string& inner) {
    return "<" + kind + " count=\"" + count + "\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>" + inner +
           "</" + kind + ">";
}

// A skin of "g" with one joint, one weight and the given <vertex_weights> content.
std::string skin(const std::string& weighed, const std::string& vcount, const std::string& v) {
    return "<library_controllers><controller id=\"c\"><skin source=\"#g\"><source id=\"j\"><Name_array id=\"ja\" "
           "count=\"1\">root</Name_array><technique_common><accessor source=\"#ja\" count=\"1\"><param "
           "name=\"JOINT\" type=\"name\"/></accessor></technique_common></source><source id=\"m\"><float_array "
           "id=\"ma\" count=\"16\">1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</float_array><technique_common><accessor "
           "source=\"#ma\" count=\"1\" stride=\"16\"><param name=\"TRANSFORM\" "
           "type=\"float4x4\"/></accessor></technique_common></source><source id=\"w\"><float_array id=\"wa\" "
           "count=\"1\">1</float_array><technique_common><accessor source=\"#wa\" count=\"1\"><param "
           "name=\"WEIGHT\" type=\"float\"/></accessor></technique_common></source><joints><input "
           "semantic=\"JOINT\" source=\"#j\"/><input semantic=\"INV_BIND_MATRIX\" source=\"#m\"/></joints>"
           "<vertex_weights count=\"" +
           weighed +
           "\"><input semantic=\"JOINT\" source=\"#j\" offset=\"0\"/><input semantic=\"WEIGHT\" source=\"#w\" "
           "offset=\"1\"/><vcount>" +
           vcount + "</vcount><v>" + v + "</v></vertex_weights></skin></controller></library_controllers>";
}

const std::string kTwoTriangles = primitive("triangles", "2", "<p>0 1 2 1 3 2</p>");

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

TEST(ColladaReaderTest, WellFormedPrimitivesAndSkinsPassTheChecks) {
    const std::string documents[] = {
        mesh_document(kTwoTriangles),
        mesh_document(primitive("polylist", "1", "<vcount>4</vcount><p>0 1 3 2</p>")),
        mesh_document(primitive("tristrips", "1", "<p>0 1 2 3</p>") + primitive("polygons", "1", "<p>0 1 3 2</p>")),
        // Lines may state a wrong count (an exporter writes it so); they are dropped anyway.
        mesh_document(kTwoTriangles + primitive("lines", "5", "<p>0 1</p>")),
        mesh_document(kTwoTriangles, skin("4", "1 1 0 1", "0 0 0 0 0 0")),
    };
    for (const std::string& document : documents) {
        auto set = read_collada_buf(bytes_of(document), "/m/ok.dae");
        ASSERT_TRUE(set.has_value()) << display(set.error()) << "\n" << document;
        EXPECT_FALSE(set->meshes.empty());
    }
}

// Documents that the platform's Collada reader would abort, crash on or
// reserve gigabytes for are refused before it sees them, naming the element.
TEST(ColladaReaderTest, DocumentsTheReaderCannotTakeAreRefusedNamingTheElement) {
    struct Case {
        const char* what;
        std::string document;
        std::string message;
    };
    const Case cases[] = {
        {"fewer triangles than the count", mesh_document(primitive("triangles", "90", "<p>0 1 2</p>")),
         "<triangles> in \"g\" has 3 indices where 270 are needed"},
        {"a count without a list", mesh_document(primitive("triangles", "90", "")),
         "<triangles> in \"g\" has 0 <p> lists for its count 90"},
        {"a source without float_array", mesh_document(kTwoTriangles, "", ""),
         "<accessor> names \"#pa\", which is no array of the document"},
        {"an array shorter than its accessor",
         mesh_document(kTwoTriangles, "", "<float_array id=\"pa\" count=\"3\">0 0 0</float_array>"),
         "<accessor> of \"p\" reads 12 values of \"pa\", which holds 3"},
        {"an array count of 2^31",
         mesh_document(kTwoTriangles, "", "<float_array id=\"pa\" count=\"2147483648\">0 0 0</float_array>"),
         "<float_array> count=\"2147483648\" is more than the file's"},
        {"an array count above its values",
         mesh_document(kTwoTriangles, "", "<float_array id=\"pa\" count=\"12\">0 0 0</float_array>"),
         "<float_array> \"pa\" holds 3 values for its count 12"},
        {"a negative count", mesh_document(primitive("triangles", "-1", "<p>0 1 2</p>")),
         "<triangles> count=\"-1\" is not a count"},
        {"an index beyond the vertices", mesh_document(primitive("triangles", "1", "<p>0 1 4</p>")),
         "<triangles> in \"g\": index 4 of input 0 is beyond the 4 elements of \"p\""},
        {"an index that is no number", mesh_document(primitive("triangles", "1", "<p>0 1 x</p>")),
         "<p> in \"g\" holds \"x\", which is not an index"},
        {"a polylist whose vcount sums above the file",
         mesh_document(primitive("polylist", "1", "<vcount>4000000000</vcount><p>0 1 2</p>")),
         "<polylist> in \"g\" has 3 indices where"},
        {"a polylist with fewer vcount values than its count",
         mesh_document(primitive("polylist", "2", "<vcount>3</vcount><p>0 1 2</p>")),
         "<polylist> in \"g\" has 1 <vcount> values for its count 2"},
        {"a strip without a count", mesh_document(primitive("tristrips", "0", "<p>0 1 2</p>")),
         "<tristrips> in \"g\" has 1 <p> lists for its count 0"},
        {"a strip of two vertices", mesh_document(primitive("tristrips", "1", "<p>0 1</p>")),
         "<tristrips> in \"g\" has a list of 2 vertices, fewer than 3"},
        {"triangles without a VERTEX input",
         mesh_document("<triangles count=\"1\"><input semantic=\"NORMAL\" source=\"#p\" offset=\"0\"/><p>0 1 "
                       "2</p></triangles>"),
         "<triangles> in \"g\" has no VERTEX input of the mesh's <vertices>"},
        {"an input offset of 2^32",
         mesh_document("<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"4294967296\"/><p>0 "
                       "1 2</p></triangles>"),
         "<input> offset=\"4294967296\" is more than the file's"},
        {"a skin with fewer weighed vertices than its mesh", mesh_document(kTwoTriangles, skin("2", "1 1", "0 0 0 0")),
         "<vertex_weights> of \"c\" weighs 2 vertices of a mesh of 4"},
        {"a skin naming a joint it lacks", mesh_document(kTwoTriangles, skin("4", "1 1 1 1", "0 0 0 0 7 0 0 0")),
         "<vertex_weights> of \"c\": joint index 7 is beyond 1"},
        {"a skin naming a weight it lacks", mesh_document(kTwoTriangles, skin("4", "1 1 1 1", "0 0 0 3 0 0 0 0")),
         "<vertex_weights> of \"c\": weight index 3 is beyond 1"},
        {"a skin with a vcount sum above its pairs", mesh_document(kTwoTriangles, skin("4", "1 1 1 900", "0 0")),
         "<v> in \"c\" has 2 indices where"},
        // The reader would take the joint's matrix from the source without an id
        // (16 values of an array of 2) and abort.
        {"a skin without bind matrices beside a source without an id",
         replaced(mesh_document(kTwoTriangles,
                                replaced(replaced(replaced(skin("4", "1 1 1 1", "0 0 0 0 0 0 0 0"),
                                                           "<source id=\"m\"><float_array id=\"ma\" count=\"16\">"
                                                           "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1",
                                                           "<source><float_array id=\"ma\" count=\"2\">1 0"),
                                                  "source=\"#ma\" count=\"1\"", "source=\"#ma\" count=\"0\""),
                                         "<input semantic=\"INV_BIND_MATRIX\" source=\"#m\"/>", "")),
                  "<instance_geometry url=\"#g\"/>", "<instance_controller url=\"#c\"/>"),
         "<source> in \"c\" has no id"},
        // The reader reads primitives and index lists wherever they sit and
        // loops on a token that is no integer, allocating without end.
        {"triangles inside an accessor",
         replaced(mesh_document(kTwoTriangles), "<param name=\"X\"",
                  "<triangles count=\"1\"><p>0 x 2</p></triangles><param name=\"X\""),
         "<triangles> in \"g\" sits inside <accessor>, not directly in its <mesh>"},
        {"lines inside the mesh's extra",
         mesh_document(kTwoTriangles + "<extra>" + primitive("lines", "1", "<p>0 1.5</p>") + "</extra>"),
         "<lines> in \"g\" sits inside <extra>, not directly in its <mesh>"},
        {"a list inside a primitive's extra",
         mesh_document(primitive("triangles", "1", "<p>0 1 2</p><extra><p>0 1e5 2</p></extra>")),
         "<p> in \"g\" sits inside <extra>, not directly in its <triangles>"},
        {"an input inside a list",
         mesh_document(primitive("triangles", "1", "<p>0 1 2<input semantic=\"NORMAL\" source=\"#p\"/></p>")),
         "<input> in \"g\" sits inside <p>, not directly in its <triangles>"},
        {"a root that is not COLLADA", "<?xml version=\"1.0\"?><obj/>",
         "<document> names \"obj\", which is no COLLADA root of the document"},
        {"not XML", "<COLLADA", "XML "},
    };
    for (const Case& c : cases) {
        auto set = read_collada_buf(bytes_of(c.document), "/m/hostile.dae");
        ASSERT_FALSE(set.has_value()) << c.what;
        EXPECT_TRUE(set.error().is<error::Parse>()) << c.what;
        const std::string message = display(set.error());
        EXPECT_TRUE(message.starts_with("\"/m/hostile.dae\": " + c.message)) << c.what << ": " << message;
    }
}

// The fuzz corpus holds the documents that once crashed the reader: each is
// still refused with its text, and the well-formed ones still read.
TEST(ColladaReaderTest, TheFuzzCorpusKeepsItsOutcomes) {
    const std::pair<const char*, const char*> outcomes[] = {
        {"polylist.dae", ""},
        {"skin.dae", ""},
        {"strips_fans_polygons.dae", ""},
        {"triangles.dae", ""},
        {"triangles_utf16be.dae", ""},
        {"skin_of_itself.dae", "<controller> \"c\" deforms its own output"},
        {"skin_repeated_ids.dae", "<source> in \"c\" has no id"},
        {"skin_short_matrices.dae", "<accessor> of \"m\" reads 16 values of \"ma\", which holds 8"},
        {"skin_source_without_id.dae", "<source> in \"c\" has no id"},
        {"skin_without_source.dae", "<skin> names \"\", which is no geometry or controller of the document"},
        {"triangles_in_accessor.dae", "<triangles> in \"g\" sits inside <accessor>, not directly in its <mesh>"},
    };
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(VELORIN_COLLADA_CORPUS))
        files += entry.is_regular_file();
    EXPECT_EQ(files, std::size(outcomes)) << "a corpus file without an outcome here";
    for (const auto& [name, message] : outcomes) {
        const std::filesystem::path file = std::filesystem::path(VELORIN_COLLADA_CORPUS) / name;
        auto bytes = FileLoader().try_load(file);
        ASSERT_TRUE(bytes.has_value()) << name;
        auto set = read_collada_buf(*bytes, "/c/corpus.dae");
        if (*message == '\0') {
            EXPECT_TRUE(set.has_value()) << name << ": " << display(set.error());
            continue;
        }
        ASSERT_FALSE(set.has_value()) << name;
        EXPECT_EQ(display(set.error()), std::string("\"/c/corpus.dae\": ") + message) << name;
    }
}

// The file's bytes of a text in UTF-16, its byte-order mark first when asked.
std::vector<uint8_t> utf16_bytes(const std::u16string& text, bool big_endian, bool mark) {
    std::vector<uint8_t> bytes;
    for (const char16_t unit : mark ? u"\uFEFF" + text : text) {
        const uint8_t high = uint8_t(unit >> 8), low = uint8_t(unit & 0xFF);
        bytes.insert(bytes.end(),
                     big_endian ? std::initializer_list<uint8_t>{high, low} : std::initializer_list{low, high});
    }
    return bytes;
}

std::u16string widened(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// One triangle whose material name holds a letter outside ASCII and one
// outside the Basic Multilingual Plane (a surrogate pair in UTF-16).
const std::string kNamedTriangle = collada({"0.2 0.4 0.6 1"}, {"tri"});
const std::string kMaterialName = "m\xC3\xA4t\xF0\x9F\x98\x80";

std::string named_triangle_utf8() { return replaced(kNamedTriangle, "\"mat0\"", "\"" + kMaterialName + "\""); }
std::u16string named_triangle_utf16() {
    std::u16string text = widened(kNamedTriangle);
    return text.replace(text.find(u"\"mat0\""), 6, u"\"m\u00E4t\U0001F600\"");
}

TEST(ColladaReaderTest, Utf8AndUtf16FilesReadAlike) {
    std::vector<uint8_t> marked_utf8 = {0xEF, 0xBB, 0xBF};
    const std::string utf8 = named_triangle_utf8();
    marked_utf8.insert(marked_utf8.end(), utf8.begin(), utf8.end());
    const std::pair<const char*, std::vector<uint8_t>> files[] = {
        {"UTF-8", bytes_of(utf8)},
        {"UTF-8 with a byte-order mark", marked_utf8},
        {"UTF-16LE with a byte-order mark", utf16_bytes(named_triangle_utf16(), false, true)},
        {"UTF-16BE with a byte-order mark", utf16_bytes(named_triangle_utf16(), true, true)},
        {"UTF-16LE without a mark", utf16_bytes(named_triangle_utf16(), false, false)},
        {"UTF-16BE without a mark", utf16_bytes(named_triangle_utf16(), true, false)},
    };
    for (const auto& [what, bytes] : files) {
        auto set = read_collada_buf(bytes, "/m/text.dae");
        ASSERT_TRUE(set.has_value()) << what << ": " << display(set.error());
        ASSERT_EQ(set->meshes.size(), 1u) << what;
        const InFileMesh& mesh = set->meshes.begin().value();
        EXPECT_EQ(mesh.mesh.vertices, (std::vector<korvane_scene_descriptor::Vec3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}))
            << what;
        ASSERT_TRUE(mesh.mesh.triangles.has_value()) << what;
        EXPECT_EQ(mesh.mesh.triangles->size(), 1u) << what;
        EXPECT_EQ(mesh.material, kMaterialName) << what;
        ASSERT_TRUE(set->materials.contains(kMaterialName)) << what;
        EXPECT_EQ(set->materials.at(kMaterialName).color,
                  (korvane_scene_descriptor::visuals::Color{0.2f, 0.4f, 0.6f, 1}))
            << what;
    }
}

TEST(ColladaReaderTest, Utf16ThatIsNotWholeIsRefused) {
    std::vector<uint8_t> odd = utf16_bytes(named_triangle_utf16(), false, true);
    odd.push_back('\n');
    const std::u16string text = named_triangle_utf16();
    const size_t name_at = text.find(u"\"m\u00E4t") + 1;  // the unit of the name's "m"
    const auto with_unit_at = [&](size_t at, char16_t unit) {
        std::u16string changed = text;
        changed[at] = unit;
        return changed;
    };
    const std::u16string high_at_end = text + u'\xD83D';
    const std::pair<std::vector<uint8_t>, std::string> cases[] = {
        {odd, fmt::format("UTF-16 text of {} bytes ends inside a code unit", odd.size())},
        {utf16_bytes(with_unit_at(name_at, u'\xD800'), false, true),
         fmt::format("UTF-16 text holds an unpaired surrogate U+D800 at byte {}", 2 + 2 * name_at)},
        {utf16_bytes(with_unit_at(name_at, u'\xDC00'), true, true),
         fmt::format("UTF-16 text holds an unpaired surrogate U+DC00 at byte {}", 2 + 2 * name_at)},
        {utf16_bytes(high_at_end, false, false),
         fmt::format("UTF-16 text holds an unpaired surrogate U+D83D at byte {}", 2 * text.size())},
    };
    for (const auto& [bytes, message] : cases) {
        auto set = read_collada_buf(bytes, "/m/text.dae");
        ASSERT_FALSE(set.has_value()) << message;
        EXPECT_TRUE(set.error().is<error::Parse>()) << message;
        EXPECT_EQ(display(set.error()), "\"/m/text.dae\": " + message);
    }
}

// The platform's test models of one cube in UTF-16LE and in UTF-8 with a mark.
TEST(ColladaReaderTest, TheUtf16CubeReadsAsItsUtf8Copy) {
    const std::filesystem::path models = "/usr/share/assimp/models/Collada";
    if (!std::filesystem::exists(models / "cube_UTF16LE.dae")) GTEST_SKIP() << "assimp-testmodels is not installed";
    auto utf16 = FileLoader().try_load(models / "cube_UTF16LE.dae");
    auto utf8 = FileLoader().try_load(models / "cube_UTF8BOM.dae");
    ASSERT_TRUE(utf16.has_value() && utf8.has_value());
    auto from_utf16 = read_collada_buf(*utf16, "/m/cube.dae");
    auto from_utf8 = read_collada_buf(*utf8, "/m/cube.dae");
    ASSERT_TRUE(from_utf16.has_value()) << display(from_utf16.error());
    ASSERT_TRUE(from_utf8.has_value()) << display(from_utf8.error());
    ASSERT_EQ(from_utf16->meshes.size(), from_utf8->meshes.size());
    ASSERT_FALSE(from_utf16->meshes.empty());
    for (auto a = from_utf16->meshes.begin(), b = from_utf8->meshes.begin(); a != from_utf16->meshes.end(); ++a, ++b) {
        EXPECT_EQ(a.key(), b.key());
        EXPECT_EQ(a.value().mesh.vertices, b.value().mesh.vertices);
        EXPECT_EQ(a.value().mesh.triangles, b.value().mesh.triangles);
    }
}

// The platform's reader gives its own grey (0.6) to a material whose effect
// has no <diffuse> and to the material it makes for a mesh that names none.
TEST(ColladaReaderTest, MaterialsWithoutADiffuseColourAreTheDefaultsGrey) {
    using korvane_scene_descriptor::visuals::Color;
    const Color grey{{0.5f, 0.5f, 0.5f, 1.0f}};
    const std::pair<const char*, std::string> documents[] = {
        {"an effect without <diffuse>",
         replaced(collada({"1 1 1 1"}, {"x"}), "<diffuse><color>1 1 1 1</color></diffuse>", "")},
        {"a mesh without a material", mesh_document(kTwoTriangles)},
    };
    for (const auto& [what, document] : documents) {
        auto set = read_collada_buf(bytes_of(document), "/m/grey.dae");
        ASSERT_TRUE(set.has_value()) << what << ": " << display(set.error());
        const auto& material = set->meshes.begin().value().material;
        ASSERT_TRUE(material.has_value()) << what;
        EXPECT_EQ(set->materials.at(*material).color, grey) << what;
    }
    // A colour of the reader's grey is the file's own; a texture keeps white
    // so as not to darken the image it draws.
    const std::pair<std::string, Color> coloured[] = {
        {collada({"0.6 0.6 0.6 1"}, {"x"}), Color{{0.6f, 0.6f, 0.6f, 1.0f}}},
        {texture_sampling_triangle(), Color{{1.0f, 1.0f, 1.0f, 1.0f}}},
    };
    for (const auto& [document, colour] : coloured) {
        auto set = read_collada_buf(bytes_of(document), "/m/coloured.dae");
        ASSERT_TRUE(set.has_value()) << display(set.error());
        EXPECT_EQ(set->materials.at(*set->meshes.begin().value().material).color, colour);
    }
    // The reader renames a repeated material name ("mat0 1"); its colour is still the file's.
    std::string repeated = collada({"1 0 0 1", "0 1 0 1", "0 0 1 1"}, {"a", "b", "c"});
    repeated = replaced(replaced(repeated, "name=\"mat1\"", "name=\"mat0\""), "name=\"mat2\"", "name=\"mat0\"");
    auto set = read_collada_buf(bytes_of(repeated), "/m/repeated.dae");
    ASSERT_TRUE(set.has_value()) << display(set.error());
    std::vector<Color> colours;
    for (const auto& [key, mesh] : set->meshes) colours.push_back(set->materials.at(*mesh.material).color);
    EXPECT_EQ(colours, (std::vector<Color>{{{1, 0, 0, 1}}, {{0, 1, 0, 1}}, {{0, 0, 1, 1}}}));
}

}  // namespace
}  // namespace common_compiler::mesh::collada
