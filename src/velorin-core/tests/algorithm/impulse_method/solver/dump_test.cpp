/*
 * Exercises the solver dump from its raw string settings down to the JSON file on disk. The config
 * tests pass strings to parse_dump_config and check what dump_selected and the scene name make of
 * them, next to a check of the file names. The dump tests send one small fixture island through
 * prepare_solver_dump_with, which returns a record for a selected solve, and then through
 * finish_solver_dump, which takes the results and writes the file. Prepare has to run first,
 * because finish works on the optional it returned. The dump tests use real paths under the temp
 * directory and delete them at the end.
 */
#include "velorin_core/algorithm/impulse_method/solver/dump.hpp"

#include <filesystem>
#include <fstream>
#include <limits>

#include <gtest/gtest.h>

namespace velorin_core::algorithm::impulse_method::solver::dump {
namespace {

using common::SolverType;

TEST(SolverDumpConfig, LimitSequencesAndSolversFilters) {
    struct Case {
        const char* limit;
        const char* sequences;
        const char* solvers;
        std::vector<uint64_t> selected;  // among sequences 0..9, Newton solves
    };
    // A limit of N keeps the sequences below N, so "0" keeps none and "+5" keeps 0 to 4, while "
    // 5" and "-5" are not accepted as numbers and leave the limit off. The sequence list is more
    // lenient: entries are trimmed and unusable ones dropped, so " 3, x, ,7 " gives 3 and 7, but a
    // list with no usable entry filters nothing. Limit and list must both pass, so limit 5 with
    // "3,7" keeps just 3.
    const Case cases[] = {
        {"0", nullptr, nullptr, {}},
        {"+5", nullptr, nullptr, {0, 1, 2, 3, 4}},
        {" 5", nullptr, nullptr, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"-5", nullptr, nullptr, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {nullptr, " 3, x, ,7 ", nullptr, {3, 7}},
        {nullptr, "x", nullptr, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"5", "3,7", nullptr, {3}},
        {nullptr, nullptr, "nEwToN", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {nullptr, nullptr, "pgs", {}},
        {nullptr, nullptr, " , ", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    for (const Case& c : cases) {
        const DumpConfig config = parse_dump_config("/tmp/x", nullptr, c.limit, c.sequences, c.solvers);
        std::vector<uint64_t> selected;
        for (uint64_t s = 0; s < 10; ++s) {
            // The solve asked about is a Newton one, which is why "pgs" selects nothing. Names
            // match in any letter case, and " , " holds no name, so it acts as no filter.
            if (dump_selected(config, s, SolverType::Newton)) selected.push_back(s);
        }
        EXPECT_EQ(selected, c.selected) << (c.limit ? c.limit : "-") << " | " << (c.sequences ? c.sequences : "-")
                                        << " | " << (c.solvers ? c.solvers : "-");
    }
    // A null directory turns dumping off: sequence 0 is refused although no filter is set.
    EXPECT_FALSE(dump_selected(parse_dump_config(nullptr, nullptr, nullptr, nullptr, nullptr), 0, SolverType::Newton));
    EXPECT_EQ(parse_dump_config("/d", nullptr, nullptr, nullptr, nullptr).scene, "unknown");
    // A lone 0xff byte is never valid UTF-8, which JSON text needs, so this scene gets the same
    // fallback as a null one.
    EXPECT_EQ(parse_dump_config("/d", "\xff", nullptr, nullptr, nullptr).scene, "unknown");
    EXPECT_EQ(parse_dump_config("/d", "arm", nullptr, nullptr, nullptr).scene, "arm");
}

TEST(SolverDumpConfig, FileName) {
    // Six digits are a minimum width: 42 is padded to 000042, while 1234567 keeps all seven
    // digits.
    EXPECT_EQ(dump_file_name(42, kBackendDense), "solver_dump_000042_primal_newton.json");
    EXPECT_EQ(dump_file_name(1234567, kBackendSparse), "solver_dump_1234567_primal_newton_sparse.json");
}

struct Island {
    // One dof block of 2 and one of 1; a normal row and its friction row; no equality rows.
    std::vector<float> inverse_values{0.5f, 0.1f, 0.1f, 0.5f, 2.0f};
    // Offsets hold one entry more than there are blocks. Block 1 spans dofs 2 to 3 and values 4 to
    // 5, end excluded, so it is the single value 2.0.
    std::vector<uint64_t> block_rows{0, 2, 3};
    std::vector<uint64_t> block_elements{0, 4, 5};
    std::vector<uint64_t> row_to_block{0, 0, 1};
    // Read through the offsets, row 0 is +1 on dof 2, and row 1 is +1 on dof 0 and -1 on dof 1.
    std::vector<uint64_t> uni_indices{2, 0, 1};
    std::vector<uint64_t> uni_offsets{0, 1, 3};
    std::vector<float> uni_values{1.0f, 1.0f, -1.0f};
    // Even with zero rows the leading offset is there, and the record is expected to show it as
    // [0].
    std::vector<uint64_t> eq_offsets{0};
    std::vector<float> bounciness{0.5f, 0.0f};
    std::vector<float> zeros{0.0f, 0.0f};
    std::vector<float> ones{1.0f, 1.0f};
    std::vector<float> lower{0.0f, -1.0f};
    std::vector<float> upper{10.0f, 1.0f};
    // In the record, row 0 comes out as a normal row with null friction, and row 1 as a tangent
    // row bound to row 0.
    std::vector<constraint::FrictionLink> links{{0, 0, 0.0f}, {1, 0, 0.4f}};
    std::vector<float> velocity{1.0f, 2.0f, -2.0f};

    algebra_sparse::DiagonalBlockMatrixView inverse() const {
        return {inverse_values, block_rows, block_elements, row_to_block};
    }
    constraint::ConstraintViews views() const {
        return {{{uni_indices, uni_offsets, uni_values, 3}, bounciness, zeros, ones, zeros, lower, upper, links, zeros},
                {{{}, eq_offsets, {}, 3}, {}, {}, {}}};
    }
};

TEST(SolverDump, RecordKeysInOrderAndFileWritten) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "velorin_dump_test" / "nested";
    // An ASSERT that fails returns before the cleanup at the end, so leftovers are cleared here
    // too. Starting without either directory level also proves that the dump creates both.
    std::filesystem::remove_all(dir.parent_path());
    const DumpConfig config = parse_dump_config(dir.c_str(), "scene-a", nullptr, nullptr, nullptr);
    const Island island;
    const std::vector<float> v_free{0.5f, 0.5f, 0.5f};
    const std::vector<float> lambda{0.0f, 0.0f};
    std::optional<SolverDump> dump =
        prepare_solver_dump_with(config, 7, kBackendDense, {10, 1e-6f, 1.0f, SolverType::Newton}, v_free,
                                 island.velocity, island.inverse(), island.views(), lambda, 0.01f, {});
    ASSERT_TRUE(dump.has_value());
    EXPECT_EQ(dump->file, dir / "solver_dump_000007_primal_newton.json");

    const std::vector<float> new_velocity{0.1f, 0.2f, 0.0f};
    const std::vector<float> new_lambda{2.0f, -0.5f};
    // The last argument gives iteration count, residual and flag in that order; the record lists
    // the same three the other way round.
    finish_solver_dump(dump, new_velocity, new_lambda, {}, {}, {3, 1e-8f, false});
    std::ifstream file(dir / "solver_dump_000007_primal_newton.json");
    ASSERT_TRUE(file.good());
    // The ordered variant keeps keys as they stand in the file. Plain nlohmann::json would sort
    // them, and the order checks below would mean nothing.
    const nlohmann::ordered_json read = nlohmann::ordered_json::parse(file);

    std::vector<std::string> keys;
    for (const auto& item : read.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"schema_version", "sequence", "scene", "backend", "solver_type",
                                              "options", "input", "output", "row_labels"}));
    std::vector<std::string> input_keys;
    for (const auto& item : read["input"].items()) input_keys.push_back(item.key());
    EXPECT_EQ(input_keys,
              (std::vector<std::string>{"v", "inv_h", "J_uni", "J_eq", "lambda", "eq_lambda", "uni_bounciness",
                                        "uni_velocity_bias", "uni_position_error", "uni_inv_eff_mass_scale",
                                        "uni_inv_eff_mass_add", "uni_lambda_lower_bound", "uni_lambda_upper_bound",
                                        "uni_tangent_friction", "eq_position_error", "eq_inv_eff_mass_scale",
                                        "eq_inv_eff_mass_add"}));
    EXPECT_EQ(read["scene"], "scene-a");
    EXPECT_EQ(read["solver_type"], "Newton");
    EXPECT_EQ(read["options"]["max_iterations"], 10);
    EXPECT_EQ(read["input"]["inv_h"]["block_row_offsets"], nlohmann::json::parse("[0, 2, 3]"));
    EXPECT_EQ(read["input"]["inv_h"]["block_element_offsets"], nlohmann::json::parse("[0, 4, 5]"));
    EXPECT_EQ(read["input"]["J_uni"]["row_offsets"], nlohmann::json::parse("[0, 1, 3]"));
    EXPECT_EQ(read["input"]["J_eq"]["row_offsets"], nlohmann::json::parse("[0]"));
    // Equality impulses that were not passed are recorded as null, while the per-row equality
    // arrays are present but empty.
    EXPECT_TRUE(read["input"]["eq_lambda"].is_null());
    EXPECT_TRUE(read["input"]["eq_position_error"].empty());
    // This also tells the two velocities apart: row 0 reads dof 2, which is -2 in island.velocity
    // but 0.5 in v_free, and the latter would give 0.25.
    EXPECT_FLOAT_EQ(read["input"]["uni_velocity_bias"][0].get<float>(), -1.0f);  // 0.5 · (J_0 · v₀ = -2)
    EXPECT_EQ(read["input"]["uni_tangent_friction"][0], nullptr);
    EXPECT_EQ(read["input"]["uni_tangent_friction"][1]["normal_jacobi_index"], 0);
    EXPECT_TRUE(read["output"]["eq_lambda"].is_null());
    std::vector<std::string> result_keys;
    for (const auto& item : read["output"]["unilateral_iter_result"].items()) result_keys.push_back(item.key());
    EXPECT_EQ(result_keys, (std::vector<std::string>{"discoverage", "residual", "num_iter"}));
    EXPECT_EQ(read["output"]["unilateral_iter_result"]["num_iter"], 3);
    EXPECT_EQ(read["row_labels"]["unilateral"][1]["label"], "uni[1] coulomb_tangent");
    EXPECT_EQ(read["row_labels"]["unilateral"][1]["global_index"], 1);
    EXPECT_EQ(read["row_labels"]["unilateral"][1]["normal_jacobi_index"], 0);
    EXPECT_EQ(read["row_labels"]["unilateral"][0]["kind"], "normal");
    std::filesystem::remove_all(dir.parent_path());
}

TEST(SolverDump, UncreatableDirectoryIsReportedAndIgnored) {
    const std::filesystem::path blocker = std::filesystem::temp_directory_path() / "velorin_dump_blocker";
    // A regular file stands where a parent directory is needed, so creation fails whatever the
    // user's permissions. The temporary stream closes at the end of this statement, leaving the
    // file on disk.
    std::ofstream(blocker) << "x";
    const DumpConfig config = parse_dump_config((blocker / "sub").c_str(), nullptr, nullptr, nullptr, nullptr);
    const Island island;
    std::optional<SolverDump> dump =
        prepare_solver_dump_with(config, 0, kBackendDense, {}, island.velocity, island.velocity, island.inverse(),
                                 island.views(), std::vector<float>{0.0f, 0.0f}, 0.01f, {});
    // Preparing succeeds despite the unusable path. Capture starts only after this point, so the
    // message checked below must come from finish_solver_dump.
    ASSERT_TRUE(dump.has_value());
    ::testing::internal::CaptureStderr();
    EXPECT_NO_THROW(finish_solver_dump(dump, island.velocity, std::vector<float>{0.0f, 0.0f}, {}, {}, {}));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("failed to create solver dump directory"), std::string::npos) << err;
    std::filesystem::remove(blocker);
}

TEST(SolverDump, EmptyDirectoryWritesIntoTheCurrentOne) {
    const std::filesystem::path here = std::filesystem::current_path();
    const std::filesystem::path work = std::filesystem::temp_directory_path() / "velorin_dump_empty_dir";
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(work);
    // The current path belongs to the whole process, so it is saved above and put back once the
    // file is written.
    std::filesystem::current_path(work);
    const DumpConfig config = parse_dump_config("", nullptr, nullptr, nullptr, nullptr);
    const Island island;
    std::optional<SolverDump> dump =
        prepare_solver_dump_with(config, 3, kBackendSparse, {}, island.velocity, island.velocity, island.inverse(),
                                 island.views(), std::vector<float>{0.0f, 0.0f}, 0.01f, {});
    ASSERT_TRUE(dump.has_value());
    ::testing::internal::CaptureStderr();
    finish_solver_dump(dump, island.velocity, std::vector<float>{0.0f, 0.0f}, {}, {}, {});
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Restored before the work directory is deleted, since some platforms refuse to remove the
    // current directory.
    std::filesystem::current_path(here);
    // A file in the right place is not enough: the write must also report no directory error on
    // the way.
    EXPECT_EQ(err, "");
    EXPECT_TRUE(std::filesystem::exists(work / "solver_dump_000003_primal_newton_sparse.json"));
    std::filesystem::remove_all(work);
}

}  // namespace
}  // namespace velorin_core::algorithm::impulse_method::solver::dump
