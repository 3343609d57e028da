// The viewer's host side without a window: the guide's language, the
// initial spawn one frame after the overlay shows, the file explorer and
// profiler set-up, and the host's world states over the instances.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "korvane_editor/file_explorer.hpp"
#include "render_toolkit/ui/profiler.hpp"
#include "support/log_capture.hpp"
#include "velor_viewer/platform/native.hpp"
#include "velor_viewer/viewer.hpp"
#include "velorin/loader/scene_loader.hpp"
#include "velorin/simulator/velorin.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_hl/data/make_data.hpp"

namespace velor_viewer::viewer {
namespace {

namespace fs = std::filesystem;

// Throws instead of using ASSERT, which cannot be used in a function that returns a value; the
// exception fails the calling test.
velorin_core::model::Model boxes() {
    auto loaded = velorin::loader::load_model(std::string(VELORIN_MODELS_DIR) + "/boxes_capsules.kvr.json");
    if (!loaded) throw std::runtime_error("boxes_capsules did not load");
    return std::move(*loaded);
}

TEST(ViewerGuide, TheLanguageOfLangChoosesThePage) {
    using platform::native::guide_url;
    const std::string zh = std::string(platform::native::kGuideSite) + std::string(platform::native::kGuidePathZh);
    const std::string en = std::string(platform::native::kGuideSite) + std::string(platform::native::kGuidePathEn);
    // "z" exercises the length test, "ZH" and "Zh" the case folding, and nullopt stands for an
    // unset LANG, which must act like the empty string.
    const std::pair<std::optional<std::string_view>, const std::string*> cases[] = {
        {"zh_CN.UTF-8", &zh}, {"ZH", &zh}, {"Zh", &zh}, {"z", &en}, {"", &en}, {"en_US.UTF-8", &en}, {std::nullopt, &en}};
    for (const auto& [lang, page] : cases) EXPECT_EQ(guide_url(lang), *page) << lang.value_or("unset");
}

// A stand-in opener on PATH: records its argument and exits with the given status.
TEST(ViewerGuide, TheOpenerIsRunAndWaitedFor) {
    using platform::native::open_url;
    // The process id keeps test processes running at the same time out of each other's folder.
    const fs::path bin = fs::temp_directory_path() / ("velor_viewer_open_" + std::to_string(::getpid()));
    fs::remove_all(bin);
    fs::create_directories(bin);
    const char* path_before = std::getenv("PATH");
    const std::string saved = path_before != nullptr ? path_before : "";
    // PATH now names only this folder, which is still empty, so the first launch must fail in the
    // spawn itself and not through an exit status.
    setenv("PATH", bin.c_str(), 1);
    auto missing = open_url("https://example.org/a");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "failed to launch xdg-open: No such file or directory");

    // Each call rewrites the script with a new exit status. The temporary stream closes at the end
    // of its statement, before the script is made executable and run. The script uses only shell
    // built-ins and an absolute interpreter path, because PATH offers no other programs.
    const auto opener = [&](int status) {
        std::ofstream(bin / "xdg-open") << "#!/bin/sh\necho \"$1\" > \"" << (bin / "opened").string() << "\"\nexit "
                                        << status << "\n";
        fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    };
    // Status 3 covers an opener that starts but reports failure, which gives a different error
    // from a missing one.
    opener(3);
    auto failed = open_url("https://example.org/a");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "xdg-open returned a non-zero exit status");
    opener(0);
    const char* lang_before = std::getenv("LANG");
    // Copied into a string because the setenv below may invalidate the pointer that getenv
    // returned.
    const std::optional<std::string> lang_saved = lang_before != nullptr ? std::optional<std::string>(lang_before) : std::nullopt;
    setenv("LANG", "zh_TW", 1);
    EXPECT_TRUE(platform::native::open_web_viewer_guide());
    std::string opened;
    // The file can be read at once because open_url has waited for the script to exit. The
    // successful run has overwritten the address left by the failing one.
    std::getline(std::ifstream(bin / "opened"), opened);
    // "zh_TW" and "zh" must lead to the same page, since only the first two letters are looked at.
    EXPECT_EQ(opened, platform::native::guide_url("zh"));
    setenv("PATH", saved.c_str(), 1);
    if (lang_saved) setenv("LANG", lang_saved->c_str(), 1); else unsetenv("LANG");
    fs::remove_all(bin);
}

// Traces three updates: the first clears skip_frame and queues nothing, the second queues the
// spawn and takes the model, and the third finds no model and queues nothing.
TEST(ViewerLoadingOverlay, TheSpawnIsQueuedOnTheSecondUpdateOnly) {
    velor_app::World world;
    auto& overlay = world.init_resource<ViewerLoadingOverlay>();
    overlay.pending_model = boxes();
    overlay.skip_frame = true;
    overlay.visible = true;
    // Each update gets its own command buffer, so empty() tells about that update alone. None of
    // the buffers is applied here, so no scene is spawned.
    velor_app::Commands first(world);
    queue_pending_initial_scene(world, first);
    EXPECT_TRUE(first.empty());
    EXPECT_FALSE(world.resource<ViewerLoadingOverlay>()->skip_frame);
    velor_app::Commands second(world);
    queue_pending_initial_scene(world, second);
    EXPECT_FALSE(second.empty());
    EXPECT_FALSE(world.resource<ViewerLoadingOverlay>()->pending_model.has_value());
    EXPECT_TRUE(world.resource<ViewerLoadingOverlay>()->visible) << "hidden by the spawn, not by the queueing";
    velor_app::Commands third(world);
    queue_pending_initial_scene(world, third);
    EXPECT_TRUE(third.empty());
}

// Changes the working directory for one scope, since setup_viewer roots the explorer at the
// relative path ./assets. The directory belongs to the whole process, so the destructor restores
// it even when an ASSERT leaves the test early.
struct InFolder {
    // The old directory is saved in the initialiser, before the body changes it.
    explicit InFolder(const fs::path& folder) : before(fs::current_path()) {
        fs::create_directories(folder);
        fs::current_path(folder);
    }
    ~InFolder() { fs::current_path(before); }
    fs::path before;
};

TEST(ViewerSetup, TheFileExplorerOnAssetsAndTheProfilerGroups) {
    const fs::path root = fs::temp_directory_path() / ("velor_viewer_setup_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "with" / "assets");
    std::ofstream(root / "with" / "assets" / "arm.xml") << "<mujoco/>";
    // A file that none of the scene filters accepts: counting it in the tree shows that the
    // filters were not yet in force.
    std::ofstream(root / "with" / "assets" / "notes.txt") << "-";
    {
        InFolder here(root / "with");
        velor_app::World world;
        ASSERT_TRUE(setup_viewer(world));
        const auto& explorer = *world.resource<korvane_editor::file_explorer::FileExplorer>();
        EXPECT_TRUE(explorer.root.is_absolute());
        // Both sides are made canonical because the temporary folder may be reached through a
        // symbolic link.
        EXPECT_EQ(fs::canonical(explorer.root), fs::canonical(root / "with" / "assets"));
        ASSERT_TRUE(explorer.tree.children.has_value());
        EXPECT_EQ(explorer.tree.children->size(), 2u) << "built before the filters were added";
        EXPECT_EQ(explorer.extensions, (korvane_editor::file_explorer::Extensions{"json", "urdf", "xml"}));

        const auto& profiler = *world.resource<render_toolkit::ui::ProfilerConfig>();
        // An ASSERT, because the loop below indexes groups by the expected entries and would run
        // past a shorter list.
        ASSERT_EQ(profiler.groups.size(), 4u);
        const std::vector<std::tuple<std::string, std::set<std::string>, bool>> expected{
            {"Perf", {"sim_step"}, false},
            {"Coverage", {"residual_e", "residual_n"}, true},
            {"Iterations", {"iter"}, false},
            {"Profiler3", {"broad_phase", "collision_detector"}, false}};
        for (size_t g = 0; g < expected.size(); ++g) {
            EXPECT_EQ(profiler.groups[g].name, std::get<0>(expected[g]));
            EXPECT_EQ(profiler.groups[g].selected, std::get<1>(expected[g]));
            EXPECT_EQ(profiler.groups[g].e_notation, std::get<2>(expected[g]));
            EXPECT_EQ(profiler.groups[g].decimals, 2u);
        }
    }
    {
        // InFolder creates this folder but no assets inside it, so set_root meets a missing
        // directory and set-up must still succeed.
        InFolder here(root / "without");
        velor_app::World world;
        ASSERT_TRUE(setup_viewer(world)) << "no assets folder: an empty explorer";
        const auto& tree = world.resource<korvane_editor::file_explorer::FileExplorer>()->tree;
        // Children that were never listed and an empty list both count as an empty explorer.
        EXPECT_TRUE(!tree.children || tree.children->empty());
    }
    // Both InFolder scopes have ended, so the working directory is no longer inside the tree being
    // removed.
    fs::remove_all(root);
}

TEST(ViewerWorldData, StatesOverTheInstancesWithTheViewersIdentity) {
    // The capture is set up before the calls whose messages are checked at the end.
    velor_log_test::LogCapture log{std::string(kLogTarget)};
    velorin::simulator::Velorin empty;
    const auto model = boxes();
    // The state itself is valid, so the refusal can only come from the simulator having no model.
    auto refused = apply_world_data({velorin_hl::data::make_data(model)}, empty);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), kNoModel);

    velorin::simulator::Velorin simulator;
    ASSERT_TRUE(simulator.set_model(boxes()));
    ASSERT_TRUE(simulator.alloc_instance());
    // Read before the host's state is applied, to compare with the uid afterwards.
    const auto viewer_uid = simulator.instances()[0].data.model_uid;
    auto host = velorin_hl::data::make_data(model);
    auto& pos = host.get_mut<velorin_core::data::kinematics::DofKinematics>().pos;
    ASSERT_FALSE(pos.empty());
    // The shift sets the host's state apart from a freshly made one, so finding the moved value in
    // the instance proves the copy took place.
    pos[0] += 1.5f;
    const float moved = pos[0];
    // Two states meet one instance: state 0 is applied, state 1 is skipped with the warning
    // checked below, and the call still succeeds.
    ASSERT_TRUE(apply_world_data({host, velorin_hl::data::make_data(model)}, simulator));
    // Exact equality is intended: the position is copied, and forward_kinematics must leave it as
    // it was.
    EXPECT_EQ(simulator.instances()[0].data.get<velorin_core::data::kinematics::DofKinematics>().pos[0], moved);
    EXPECT_EQ(simulator.instances()[0].data.model_uid, viewer_uid);
    ASSERT_TRUE(log.active());
    const auto messages = log.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Tried to update instance #1 but only 1 instances exist"),
              messages.end());
    // The closing message comes last, after the warning, so a surplus state does not cut the
    // update short.
    EXPECT_EQ(messages.back(), kDataUpdated);
}

}  // namespace
}  // namespace velor_viewer::viewer
