#include "velorin/loader/dispatch.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include <algorithm>

#include "common_compiler/load_buf.hpp"
#include "korvane_scene_descriptor/schema/debug.hpp"
#include "mjcf2kvr/compile.hpp"
#include "velorin/loader/scene_loader.hpp"
#include "velorin/simulator/step.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/hfield.hpp"
#include "velorin_hl/data/make_data.hpp"
#include "velorin_hl/model/apparent.hpp"

namespace {

namespace fs = std::filesystem;
using common_compiler::error::display;
using common_compiler::error::LoadError;
using velorin::loader::ModelFormat;

struct ExtensionCase {
    const char* name;
    const char* path;
    bool invalid;  // else: recognised, so the missing file is read and fails
};

class FileExtension : public testing::TestWithParam<ExtensionCase> {};

// Files that do not exist: an unknown extension fails before any read, a
// known one fails at the read.
TEST_P(FileExtension, DecidesBeforeAnyRead) {
    const ExtensionCase& c = GetParam();
    const common_compiler::MemoryLoader nothing;
    auto loaded = velorin::loader::load_world_from_file(c.path, nothing);
    ASSERT_FALSE(loaded);
    if (c.invalid) {
        ASSERT_TRUE(loaded.error().is<common_compiler::error::InvalidExtension>());
        EXPECT_EQ(display(loaded.error()), std::string("Invalid extension: ") + c.path);
    } else {
        EXPECT_TRUE(loaded.error().is<common_compiler::error::IoError>()) << display(loaded.error());
        EXPECT_NE(display(loaded.error()).find("read_to_buf failed"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Loader, FileExtension,
                         testing::Values(ExtensionCase{"UpperXml", "dir/scene.XML", true},
                                         ExtensionCase{"MixedUrdf", "dir/robot.Urdf", true},
                                         ExtensionCase{"NoExtension", "dir/scene", true},
                                         ExtensionCase{"KvrAlone", "dir/scene.kvr", true},
                                         ExtensionCase{"UpperUrdf", "dir/robot.URDF", false},
                                         ExtensionCase{"Usda", "dir/stage.usda", false},
                                         ExtensionCase{"KvrJson", "dir/scene.kvr.json", false},
                                         ExtensionCase{"Kvrb", "dir/scene.kvrb", false}),
                         [](const auto& info) { return info.param.name; });

TEST(Loader, BufferKindsThatNeedASourcePath) {
    const common_compiler::MemoryLoader nothing;
    const struct {
        ModelFormat kind;
        const char* label;
    } cases[] = {{ModelFormat::Json, "KVR"}, {ModelFormat::Kvrb, "KVRB"}, {ModelFormat::Usd, "USD"}};
    for (const auto& c : cases) {
        auto loaded = velorin::loader::load_world_from_buf(std::nullopt, {}, c.kind, nothing);
        ASSERT_FALSE(loaded);
        ASSERT_TRUE(loaded.error().is<common_compiler::error::InvalidPath>());
        EXPECT_EQ(std::get<common_compiler::error::InvalidPath>(loaded.error().kind).reason,
                  std::string("loading ") + c.label + " from a buffer requires a source path");
    }
    auto msgpack = velorin::loader::KvrLoaderFromMsgpack{std::nullopt, {}}.try_load();
    ASSERT_FALSE(msgpack);
    EXPECT_NE(display(msgpack.error()).find("loading KVRB from a buffer requires a source path"), std::string::npos);
}

TEST(Loader, UsdSourceMustBeARegularFileAndHasNoImporterYet) {
    const common_compiler::MemoryLoader nothing;
    auto directory = velorin::loader::load_world_from_buf(fs::temp_directory_path(), {}, ModelFormat::Usd, nothing);
    ASSERT_FALSE(directory);
    EXPECT_EQ(std::get<common_compiler::error::InvalidPath>(directory.error().kind).reason,
              "filesystem-backed USD source is not a file");

    // A stage is read from its file, whatever bytes come with it.
    const fs::path file = fs::temp_directory_path() / "velorin_loader_stage.usda";
    { std::ofstream(file) << "#usda 1.0\n"; }
    auto stage = velorin::loader::load_world_from_buf(file, {}, ModelFormat::Usd, nothing);
    fs::remove(file);
    ASSERT_TRUE(stage) << display(stage.error());
    EXPECT_TRUE(stage->hierarchy.bodies.empty());
}

TEST(Loader, PathTextKindIsTheInvalidExtension) {
    const common_compiler::MemoryLoader nothing;
    auto loaded = velorin::loader::load_world_from_buf(std::nullopt, {}, std::string("a/b.obj"), nothing);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(display(loaded.error()), "Invalid extension: a/b.obj");
}

TEST(Loader, MjcfAndUrdfTextWithoutSourcePath) {
    const common_compiler::MemoryLoader nothing;
    const std::string mjcf = R"(<mujoco><worldbody><body name="b"><freejoint/>
        <geom type="sphere" size="0.1"/></body></worldbody></mujoco>)";
    auto world = velorin::loader::load_world_from_buf(
        std::nullopt, {reinterpret_cast<const uint8_t*>(mjcf.data()), mjcf.size()}, ModelFormat::Mjcf, nothing);
    ASSERT_TRUE(world) << display(world.error());
    EXPECT_FALSE(world->source_path);
    EXPECT_EQ(world->hierarchy.bodies.size(), 1u);

    const std::string urdf = R"(<robot name="r"><link name="base"/></robot>)";
    auto robot = velorin::loader::load_world_from_buf(
        std::nullopt, {reinterpret_cast<const uint8_t*>(urdf.data()), urdf.size()}, ModelFormat::Urdf, nothing);
    ASSERT_TRUE(robot) << display(robot.error());

    const std::string broken = "<robot";
    auto failed = velorin::loader::load_world_from_buf(
        std::nullopt, {reinterpret_cast<const uint8_t*>(broken.data()), broken.size()}, ModelFormat::Urdf, nothing);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().is<common_compiler::error::Parse>());
}

// Every shipped scene loads from its document and from its MJCF source to
// the same sizes, and steps to finite positions.
TEST(Loader, ShippedScenesLoadAndStep) {
    for (const char* name : {"pendulum", "boxes_capsules", "arm7"}) {
        SCOPED_TRACE(name);
        const fs::path base = fs::path(VELORIN_MODELS_DIR) / name;
        auto model = velorin::loader::load_model(fs::path(base).concat(".kvr.json"));
        ASSERT_TRUE(model) << display(model.error());
        auto peer = velorin::loader::load_model(fs::path(base).concat(".xml"));
        ASSERT_TRUE(peer) << display(peer.error());

        auto world = velorin_hl::data::make_data(*model);
        auto twin = velorin_hl::data::make_data(*peer);
        const auto& q = world.get<velorin_core::data::DofKinematics>().pos;
        ASSERT_EQ(q.size(), twin.get<velorin_core::data::DofKinematics>().pos.size());
        for (int i = 0; i < 100; ++i) {
            velorin::simulator::step(*model, world);
            velorin::simulator::step(*peer, twin);
        }
        const auto& q_peer = twin.get<velorin_core::data::DofKinematics>().pos;
        for (size_t i = 0; i < q.size(); ++i) {
            EXPECT_TRUE(std::isfinite(q[i]));
            EXPECT_NEAR(q[i], q_peer[i], 1e-5f);
        }
    }
}

}  // namespace

namespace {

// A World from a file beside its height-field file compiles with the file
// read from the World's own folder; a height-field geometry collides on it.
TEST(Loader, HeightFieldFileBesideTheScene) {
    const fs::path folder = fs::temp_directory_path() / "velorin_loader_terrain";
    fs::create_directories(folder);
    {
        std::ofstream raw(folder / "terrain.hfield", std::ios::binary);
        const uint32_t header[2] = {2, 3};
        const float heights[6] = {0, 1, 2, 3, 4, 5};
        raw.write(reinterpret_cast<const char*>(header), sizeof(header));
        raw.write(reinterpret_cast<const char*>(heights), sizeof(heights));
    }
    korvane_scene_descriptor::World world;
    world.source_path = (folder / "scene.kvr.json").string();
    korvane_scene_descriptor::assets::HFieldSource terrain;
    terrain.size = {2.0f, 1.0f};
    terrain.height_scale = 0.5f;
    terrain.source_type = korvane_scene_descriptor::assets::hfield_source_type::Path{"terrain.hfield", std::nullopt};
    world.assets.hfields.emplace("terrain", terrain);
    korvane_scene_descriptor::multibody::geom::Geometry ground;
    ground.shape = korvane_scene_descriptor::multibody::geom::ShapeType::HField;
    ground.hfield = "terrain";
    world.hierarchy.geoms.push_back(ground);

    auto model = velorin::loader::SceneLoaderFromKvr{world}.try_load();
    fs::remove_all(folder);
    ASSERT_TRUE(model) << display(model.error());
    const auto& fields = model->get<velorin_core::model::hfield::HFieldAssets>().assets;
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields[0].nrow, 2u);
    EXPECT_EQ(fields[0].ncol, 3u);
    EXPECT_FLOAT_EQ(fields[0].heights[5], 0.5f);  // the highest sample at the height scale
    EXPECT_FLOAT_EQ(fields[0].spacing[0], 2.0f);
}

}  // namespace

namespace {

// An MJCF height field (inline elevations: a raised rim around a flat 3 x 3
// middle) reaches the compiled model through the scene loader, and a ball
// dropped on the flat middle comes to rest one radius above it.
TEST(Loader, MjcfHeightFieldCompilesAndHoldsABall) {
    const std::string scene = R"(<mujoco><option timestep="0.002"/>
        <asset><hfield name="terrain" nrow="5" ncol="5" size="1 1 0.5 0.1"
          elevation="1 1 1 1 1  1 0 0 0 1  1 0 0 0 1  1 0 0 0 1  1 1 1 1 1"/></asset>
        <worldbody><geom type="hfield" hfield="terrain"/>
          <body pos="0 0 0.3"><freejoint/><geom type="sphere" size="0.1"/></body></worldbody></mujoco>)";
    auto model =
        velorin::loader::SceneLoaderFromBuf{std::nullopt, {scene.begin(), scene.end()}, ModelFormat::Mjcf}.try_load();
    ASSERT_TRUE(model) << display(model.error());
    const auto& fields = model->get<velorin_core::model::hfield::HFieldAssets>().assets;
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields[0].nrow * fields[0].ncol, 25u);
    auto world = velorin_hl::data::make_data(*model);
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(velorin::simulator::step(*model, world));
    const auto& dofs = world.get<velorin_core::data::DofKinematics>();
    EXPECT_NEAR(dofs.pos[0], 0.0f, 1e-4f);
    EXPECT_NEAR(dofs.pos[1], 0.0f, 1e-4f);
    EXPECT_NEAR(dofs.pos[2], 0.1f, 1e-3f);
    EXPECT_LT(std::abs(dofs.vel[2]), 1e-3f);
}

}  // namespace

namespace {

// An MJCF scene naming a mesh file beside it: the importer finds the file
// against the scene's folder, the loader reads and parses it, the compiler
// cooks it; the same text without a source path looks in the working folder.
TEST(Loader, MjcfMeshFileBesideTheScene) {
    const fs::path folder = fs::temp_directory_path() / "velorin_loader_mesh";
    fs::create_directories(folder);
    std::ofstream(folder / "tet.obj") << "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n";
    const std::string scene = R"(<mujoco><asset><mesh name="tet" file="tet.obj"/></asset>
        <worldbody><body name="b" pos="0 0 1"><freejoint/><geom type="mesh" mesh="tet"/></body></worldbody></mujoco>)";
    std::ofstream(folder / "scene.xml") << scene;

    auto model = velorin::loader::load_model(folder / "scene.xml");
    ASSERT_TRUE(model) << display(model.error());
    // The cooked mesh gives the body its mass: a unit tetrahedron of volume 1/6 at density 1000.
    EXPECT_NEAR(model->get<velorin_hl::model::apparent::ApparentLinkInertias>().values[0].mass, 1000.0f / 6.0f, 1e-2f);
    auto world = velorin_hl::data::make_data(*model);
    velorin::simulator::step(*model, world);

    auto unanchored =
        velorin::loader::SceneLoaderFromBuf{std::nullopt, {scene.begin(), scene.end()}, ModelFormat::Mjcf}.try_load();
    fs::remove_all(folder);
    EXPECT_FALSE(unanchored);  // tet.obj is not in the working folder
}

}  // namespace

namespace {

const fs::path kModels = LOADER_MODELS_DIR;

std::string debug_text(const korvane_scene_descriptor::World& world) {
    std::string out;
    korvane_scene_descriptor::schema::write_debug(out, world);
    return out;
}

// <attach> reads its model files through the loader's byte source: the user's
// entry gives the World the MJCF compile gives for the same file.
TEST(Loader, AttachedModelsLoadThroughTheSceneLoader) {
    const fs::path path = kModels / "attach/two_arms.xml";
    auto loaded = velorin::loader::KvrLoaderFromFile{path}.try_load();
    ASSERT_TRUE(loaded) << display(loaded.error());
    auto direct = mjcf2kvr::load_mjcf_file(path);
    ASSERT_TRUE(direct) << display(direct.error());
    EXPECT_EQ(debug_text(*loaded), debug_text(*direct));
    // The model's own keyframe, then each attached copy's over the whole model.
    ASSERT_EQ(loaded->keyframes.size(), 3u);
    const std::pair<const char*, std::vector<float>> keys[] = {
        {"home", {0.1f, 0.2f, 0.3f, 0.4f}}, {"left_bent", {0.3f, -0.6f, 0, 0}}, {"right_bent", {0, 0, 0.3f, -0.6f}}};
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(loaded->keyframes[k].name, keys[k].first);
        EXPECT_EQ(loaded->keyframes[k].dof_pos, keys[k].second) << keys[k].first;
    }
    auto model = velorin::loader::load_model(path);
    ASSERT_TRUE(model) << display(model.error());
}

// A scene document including an MJCF arm and a URDF arm: both importers run,
// each arm lands at its include's position, and the scene steps.
TEST(Loader, SceneDocumentIncludesRobotFiles) {
    auto model = velorin::loader::load_model(kModels / "includes/two_robots.kvrx.json");
    ASSERT_TRUE(model) << display(model.error());
    const auto& links = model->get<velorin_hl::model::apparent::ApparentModel>().links;
    EXPECT_EQ(links.size(), 5u);  // two MJCF bodies, the URDF's base and two links
    auto world = velorin_hl::data::make_data(*model);
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(velorin::simulator::step(*model, world));
    const auto& dofs = world.get<velorin_core::data::DofKinematics>();
    ASSERT_EQ(dofs.pos.size(), 4u);
    for (float q : dofs.pos) EXPECT_TRUE(std::isfinite(q));
}

// Bad included files are refused naming the file.
TEST(Loader, RobotIncludeRefusalsNameTheFile) {
    const fs::path folder = fs::temp_directory_path() / ("velorin_robot_includes_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::ofstream(folder / "bad.xml") << "<mujoco><worldbody><body><joint type='spin'/></body></worldbody></mujoco>";
    std::ofstream(folder / "bad.urdf") << "<robot name='r'><link name='a'/><joint name='j' type='fixed'/></robot>";
    std::ofstream(folder / "stage.usda") << "#usda 1.0\ndef \"A\" {\n";
    for (const char* include : {"bad.xml", "bad.urdf", "stage.usda"}) {
        SCOPED_TRACE(include);
        const fs::path document = folder / "scene.kvrx.json";
        std::ofstream(document) << R"({"includes": [{"path": ")" << include << R"("}], "kvr": {}})";
        auto loaded = velorin::loader::KvrLoaderFromFile{document}.try_load();
        ASSERT_FALSE(loaded);
        const std::string text = display(loaded.error());
        EXPECT_NE(text.find(include), std::string::npos) << text;
    }
    fs::remove_all(folder);
}

// A document including itself, loaded by a relative path: the cycle is caught
// at its first return and the chain names the document's absolute path.
TEST(Loader, IncludeCycleFromARelativePathNamesTheDocumentOnce) {
    const fs::path before = fs::current_path();
    fs::current_path(kModels / "includes");
    auto loaded = velorin::loader::KvrLoaderFromFile{"self.kvrx.json"}.try_load();
    fs::current_path(before);
    ASSERT_FALSE(loaded);
    const std::string absolute = (kModels / "includes/self.kvrx.json").lexically_normal().string();
    EXPECT_EQ(display(loaded.error()), "Cycle include detected:\n" + absolute + "\n -> " + absolute);
}

// Two height fields cut from one image both load, each with its own scale.
TEST(Loader, HeightFieldsShareOneImage) {
    auto model = velorin::loader::load_model(kModels / "ramp/two_fields_one_png.xml");
    ASSERT_TRUE(model) << display(model.error());
    const auto& fields = model->get<velorin_core::model::hfield::HFieldAssets>().assets;
    ASSERT_EQ(fields.size(), 2u);
    float tops[2] = {0, 0};
    for (const auto& field : fields) {
        EXPECT_EQ(field.nrow, 2u);
        EXPECT_EQ(field.ncol, 3u);
        tops[field.asset_name == "high"] = *std::max_element(field.heights.begin(), field.heights.end());
    }
    EXPECT_FLOAT_EQ(tops[0], 0.5f);
    EXPECT_FLOAT_EQ(tops[1], 1.0f);
}

}  // namespace

namespace {

// A mesh file that yields no usable mesh, or that the OBJ reader refuses, is
// refused naming the file and the cause.
TEST(Loader, MeshFileRefusalsNameTheFileAndTheCause) {
    const fs::path folder = fs::temp_directory_path() / ("velorin_bad_meshes_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::ofstream(folder / "nan.obj") << "v 0 0 0\nv 1 0 nan\nv 0 1 0\nf 1 2 3\n";
    std::ofstream(folder / "broken.obj") << "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 9\n";
    const struct {
        const char* file;
        const char* cause;
    } cases[] = {{"nan.obj", "no usable mesh"}, {"broken.obj", "face vertex index out of bounds"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path scene = folder / "scene.xml";
        std::ofstream(scene) << "<mujoco><asset><mesh name='m' file='" << c.file
                             << "'/></asset><worldbody><body><freejoint/><geom type='mesh' mesh='m'/></body>"
                                "</worldbody></mujoco>";
        auto model = velorin::loader::load_model(scene);
        ASSERT_FALSE(model);
        const std::string text = display(model.error());
        EXPECT_NE(text.find((folder / c.file).string()), std::string::npos) << text;
        EXPECT_NE(text.find(c.cause), std::string::npos) << text;
    }
    fs::remove_all(folder);
}

}  // namespace
