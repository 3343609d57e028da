// Hostile stage files through the scene loader users call: each gets a clean
// error in UTF-8 text (Python shows nothing of one that is not) or composes
// without the arc that would have made it blow up.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "korvane_usd_scene/stage.hpp"
#include "stage_world.hpp"
#include "support/log_capture.hpp"
#include "velor_utils/utf8.hpp"
#include "velorin/loader/scene_loader.hpp"

namespace usd2kvr {
namespace {

namespace fs = std::filesystem;
using test::StageFolder;

const fs::path kHostile = VELORIN_HOSTILE_DIR;

std::vector<std::uint8_t> bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The load error's text, which must be UTF-8; empty when the model loaded.
std::string load_error(velorin::loader::LoadResult<velorin_core::model::Model> model) {
    if (model) return {};
    std::string text = common_compiler::error::display(model.error());
    EXPECT_TRUE(velor_utils::utf8::is_valid(text)) << text;
    EXPECT_FALSE(text.empty());
    return text;
}

TEST(HostileFiles, BinaryLayersQuoteTheirBytesEscapedAndRefuseNamesThatAreNotUtf8) {
    struct Case {
        const char* file;
        std::string message;
    };
    const Case cases[] = {
        // A section name of the table of contents, past the end of the file.
        {"rook_bad_section_name.usdc",
         "is damaged: section \"\\xd3PECS\": 67 bytes at 144115188075855872 run past the end of the file"},
        // A mesh prim's name.
        {"rook_token_ff.usdc", "is damaged: PATHS: the path \"/Rook/Geom/Rend\\xffr\" is not valid UTF-8"},
    };
    for (const Case& c : cases) {
        const fs::path path = fs::canonical(kHostile / c.file);
        const std::string error = load_error(velorin::loader::load_model(path));
        EXPECT_NE(error.find("binary USD layer " + path.string() + " " + c.message), std::string::npos)
            << c.file << ": " << error;
    }
}

TEST(HostileFiles, AStageFileWhoseNameIsNotUtf8IsRefusedOnEveryRoad) {
    StageFolder folder;
    const fs::path path = folder.write("sc\xffne.usda", "#usda 1.0\ndef Xform \"World\" {}\n");
    const std::string refusal = "USD path is not valid UTF-8: " + (folder.dir() / "sc\xef\xbf\xbdne.usda").string();
    // The file read by the scene loader, the stage opened from the file, and from bytes.
    EXPECT_NE(load_error(velorin::loader::load_model(path)).find(refusal), std::string::npos);
    auto opened = compile_file(path);
    ASSERT_FALSE(opened);
    EXPECT_NE(common_compiler::error::display(opened.error()).find(refusal), std::string::npos);
    EXPECT_NE(load_error(velorin::loader::SceneLoaderFromBuf{path, bytes_of(path), velorin::loader::ModelFormat::Usd}
                             .try_load())
                  .find(refusal),
              std::string::npos);
}

// /World/physicsScene references b.usda, whose default prim references the
// root's /World again: /World used to nest inside itself 256 levels deep.
TEST(HostileFiles, AReferenceLoopThroughANestedPrimIsACycleWhenTheArcIsMade) {
    velor_log_test::LogCapture log{std::string(korvane_usd_scene::stage::kLogTarget), velor_log::Level::Warn};
    const fs::path root = fs::canonical(kHostile / "nested-reference-loop" / "a.usda");
    auto stage = korvane_usd_scene::stage::UsdStage::open(root);
    ASSERT_TRUE(stage) << stage.error().message;
    std::vector<std::string> cycles;
    for (const auto& e : stage->stage()->errors()) cycles.push_back(e.kind + ": " + e.message);
    EXPECT_EQ(cycles, (std::vector<std::string>{
                          "ArcCycle: composition arc cycle at /World in " + root.string() +
                          ": the arc at /World/physicsScene reaches its own ancestor"}));
    EXPECT_EQ(stage->stage()->prim("/World/physicsScene/physicsScene"), nullptr);
    // Through the scene loader the stage composes the same way and reports
    // the cycle once; the conversion then stops at the file's empty mesh.
    log.clear();
    const std::string error = load_error(velorin::loader::load_model(root));
    EXPECT_NE(error.find(fmt::format("`{}`: mesh /World/arm/link2/collider is missing points", root.string())),
              std::string::npos)
        << error;
    if (log.active()) {
        ASSERT_EQ(log.messages().size(), 1u);
        EXPECT_EQ(log.messages()[0], "USD composition errors reported for `" + root.string() + "`: total=1\n  - ArcCycle=1");
    }
}

// /D specializes the pseudo-root and /A to /C reach it through a chain of
// references, in a layer that is its own sub-layer: every prim used to take
// all root prims as its children, level after level (1 s and 140 MB here,
// ten times that under the sanitizers, for a file of 237 bytes).
TEST(HostileFiles, AnArcToThePseudoRootIsRefusedWhereverItIsMet) {
    const fs::path root = fs::canonical(kHostile / "pseudo-root-arc.usda");
    auto stage = korvane_usd_scene::stage::UsdStage::open(root);
    ASSERT_TRUE(stage) << stage.error().message;
    std::vector<std::string> prims;
    for (const auto& prim : stage->prims()) prims.push_back(prim.path());
    EXPECT_EQ(prims, (std::vector<std::string>{"/A", "/B", "/C", "/D"}));
    std::vector<std::string> errors;
    for (const auto& e : stage->stage()->errors()) errors.push_back(e.kind + ": " + e.message);
    std::sort(errors.begin(), errors.end());
    EXPECT_EQ(errors, (std::vector<std::string>{"ArcCycle: sub-layer cycle through " + root.string(),
                                                "InvalidPrimPath: invalid arc target / at /A",
                                                "InvalidPrimPath: invalid arc target / at /B",
                                                "InvalidPrimPath: invalid arc target / at /C",
                                                "InvalidPrimPath: invalid arc target / at /D"}));
    // Through the scene loader: the four cubes of the file.
    EXPECT_EQ(load_error(velorin::loader::load_model(root)), "");
}

}  // namespace
}  // namespace usd2kvr
