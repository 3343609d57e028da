/*
 * Records solver calls as JSON files, chosen by environment variables that are read once per
 * process. A record is built in two steps around a solve: the prepare functions copy the inputs
 * into JSON, and finish_solver_dump adds the results and writes the file. An empty optional from
 * the first step means the call was not selected, and the second step then does nothing. Calls are
 * numbered by a counter shared by the process, and the filters and file names use that number.
 */
#include "velorin_core/algorithm/impulse_method/solver/dump.hpp"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>

#include <fmt/format.h>

namespace velorin_core::algorithm::impulse_method::solver::dump {

namespace {

using nlohmann::ordered_json;

// Counts calls across all threads. It starts at 0 in each process, so file names repeat from one
// run to the next.
std::atomic<uint64_t> g_sequence{0};

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\n\r\f\v");
    // Text of nothing but whitespace ends here, so the second search below always finds a
    // character. For "  PGS " first is 2 and last is 4, which gives a length of 3.
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\n\r\f\v");
    return text.substr(first, last - first + 1);
}

// Decimal digits with one optional leading "+", no spaces, no overflow.
std::optional<uint64_t> parse_u64(std::string_view text) {
    // std::from_chars does not accept a leading plus, so it is removed by hand. A lone "+" becomes
    // empty and is refused, and "++5" fails in the parse.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses trailing text: "12x" parses 12 but stops before the x. A value above
    // the 64-bit range sets the error instead.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Calls item once per comma-separated piece, trimmed, and passes empty pieces on as well: "a,,b"
// gives "a", "" and "b", and an empty list gives one empty piece. The callers decide what to do
// with those.
template <class Item>
void for_each_item(std::string_view list, Item item) {
    while (true) {
        const auto comma = list.find(',');
        item(trim(list.substr(0, comma)));
        if (comma == std::string_view::npos) return;
        list.remove_prefix(comma + 1);
    }
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Folds only A to Z, so the result does not depend on the locale and other bytes must
        // match exactly.
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Valid UTF-8 check for the scene text.
bool valid_utf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Number of continuation bytes that must follow, read from the high bits of the lead byte.
        // For 0xC3 the top three bits are 110, so one more byte is expected.
        size_t extra = 0;
        if (c < 0x80)
            extra = 0;
        else if ((c >> 5) == 0x6)
            extra = 1;
        else if ((c >> 4) == 0xE)
            extra = 2;
        else if ((c >> 3) == 0x1E)
            extra = 3;
        else
            return false;
        // Stops a sequence cut off by the end of the text before the loop below reads past it.
        // With size 3, i at 2 and one extra byte, 2 + 1 reaches the size and the text is refused.
        if (i + extra >= text.size() && extra > 0) return false;
        for (size_t k = 1; k <= extra; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return false;
        }
        i += extra + 1;
    }
    return true;
}

const DumpConfig& process_config() {
    // Built on the first call, with initialization that is thread-safe in C++. Later changes to
    // the environment have no effect.
    static const DumpConfig config =
        parse_dump_config(std::getenv(kDirVariable), std::getenv(kSceneVariable), std::getenv(kLimitVariable),
                          std::getenv(kSequencesVariable), std::getenv(kSolversVariable));
    return config;
}

// JSON numbers are held as double, so each float is widened without loss: 0.1f appears as
// 0.10000000149011612. An empty span gives an empty array, not null.
ordered_json floats(std::span<const float> values) {
    ordered_json array = ordered_json::array();
    for (const float value : values) array.push_back(value);
    return array;
}

ordered_json iteration_dump(const common::IterationResult& result) {
    ordered_json out = ordered_json::object();
    out["discoverage"] = result.discoverage;
    out["residual"] = result.residual;
    out["num_iter"] = result.num_iter;
    return out;
}

ordered_json row_label(uint64_t index, uint64_t global_index, std::string_view kind, std::string label,
                       std::optional<uint64_t> normal) {
    ordered_json out = ordered_json::object();
    out["index"] = index;
    out["global_index"] = global_index;
    out["kind"] = kind;
    out["label"] = std::move(label);
    out["normal_jacobi_index"] = normal ? ordered_json(*normal) : ordered_json(nullptr);
    return out;
}

}  // namespace

// Turns the raw variable texts into filters, where a null pointer means the variable is not set. A
// filter whose text holds nothing usable stays unset and so excludes nothing; a bad number in one
// list does not discard the good ones beside it.
DumpConfig parse_dump_config(const char* dir, const char* scene, const char* limit, const char* sequences,
                             const char* solvers) {
    DumpConfig config;
    if (dir != nullptr) config.dir = std::filesystem::path(dir);
    // Text that fails the check leaves the scene at its default, because the scene later goes into
    // a JSON string.
    if (scene != nullptr && valid_utf8(scene)) config.scene = scene;
    if (limit != nullptr) config.limit = parse_u64(limit);
    if (sequences != nullptr) {
        std::set<uint64_t> items;
        for_each_item(sequences, [&](std::string_view item) {
            // Pieces that are not numbers are skipped and duplicates collapse in the set:
            // "3,x,3,7" gives 3 and 7.
            if (const auto value = parse_u64(item)) items.insert(*value);
        });
        if (!items.empty()) config.sequences = std::move(items);
    }
    if (solvers != nullptr) {
        std::vector<std::string> names;
        for_each_item(solvers, [&](std::string_view item) {
            if (!item.empty()) names.emplace_back(item);
        });
        if (!names.empty()) config.solvers = std::move(names);
    }
    return config;
}

// All filters that are set must agree. The limit is exclusive, so limit 3 allows 0, 1 and 2;
// together with sequences 1 and 5 only call 1 is selected. A limit of 0 selects nothing.
bool dump_selected(const DumpConfig& config, uint64_t sequence, common::SolverType type) {
    if (!config.dir) return false;
    if (config.limit && sequence >= *config.limit) return false;
    if (config.sequences && !config.sequences->contains(sequence)) return false;
    if (config.solvers) {
        const std::string_view name = common::solver_type_name(type);
        bool any = false;
        for (const std::string& wanted : *config.solvers) any = any || equal_ignoring_ascii_case(wanted, name);
        if (!any) return false;
    }
    return true;
}

std::string dump_file_name(uint64_t sequence, std::string_view backend) {
    // Six digits is a minimum width that keeps names in numeric order when sorted as text: 42
    // becomes 000042, while 1234567 keeps all seven digits.
    return fmt::format("solver_dump_{:06}_{}.json", sequence, backend);
}

ordered_json csr_dump(const algebra_sparse::CsrMatrixView& view) {
    // Offsets are counted afresh from 0 and have one more entry than there are rows. Rows with 2,
    // 0 and 3 stored values give 0, 2, 2, 5, so an empty row shows as a repeated offset.
    ordered_json offsets = ordered_json::array({0});
    ordered_json columns = ordered_json::array();
    ordered_json values = ordered_json::array();
    uint64_t count = 0;
    for (uint64_t i = 0; i < view.nrows(); ++i) {
        const algebra_sparse::CsVecView row = view.row(i);
        for (uint64_t k = 0; k < row.nnz(); ++k) {
            columns.push_back(row.indices[k]);
            values.push_back(row.values[k]);
        }
        count += row.nnz();
        offsets.push_back(count);
    }
    ordered_json out = ordered_json::object();
    out["row_offsets"] = std::move(offsets);
    out["col_indices"] = std::move(columns);
    out["values"] = std::move(values);
    out["n_cols"] = view.ncols;
    return out;
}

ordered_json block_diagonal_dump(const algebra_sparse::DiagonalBlockMatrixView& view) {
    ordered_json values = ordered_json::array();
    ordered_json rows = ordered_json::array({0});
    ordered_json elements = ordered_json::array({0});
    uint64_t count = 0;
    for (uint64_t b = 0; b < view.num_blocks(); ++b) {
        const algebra_sparse::DenseMatrixView block = view.view_block(b);
        // Values go out column by column: a block with rows (1, 2) and (3, 4) is written as 1, 3,
        // 2, 4. A reader must rebuild blocks in that order.
        for (Eigen::Index c = 0; c < block.cols(); ++c) {
            for (Eigen::Index r = 0; r < block.rows(); ++r) values.push_back(block(r, c));
        }
        count += static_cast<uint64_t>(block.size());
        // Row offsets come from the view, while element offsets are summed here. Blocks of 6x6 and
        // 3x3 give row offsets 0, 6, 9 and element offsets 0, 36, 45.
        rows.push_back(view.row_offsets[b + 1]);
        elements.push_back(count);
    }
    ordered_json out = ordered_json::object();
    out["values"] = std::move(values);
    out["block_row_offsets"] = std::move(rows);
    out["block_element_offsets"] = std::move(elements);
    return out;
}

bool dumps_configured() { return process_config().dir.has_value(); }

std::optional<SolverDump> prepare_solver_dump(std::string_view backend, const SolverDumpOptions& options,
                                              std::span<const float> v_free, std::span<const float> velocity,
                                              const algebra_sparse::DiagonalBlockMatrixView& inverse_mass,
                                              const std::optional<constraint::ConstraintViews>& views,
                                              std::span<const float> lambda, float timestep,
                                              std::span<const float> eq_lambda) {
    // Without a directory (fixed for the process) nothing is recorded, and no sequence number is taken.
    const DumpConfig& config = process_config();
    if (!config.dir) return std::nullopt;
    // The number is taken before the filters run, so unselected calls use one up too and a
    // sequence is the position of the call, not of the file. Relaxed order is enough because only
    // distinct numbers are needed.
    const uint64_t sequence = g_sequence.fetch_add(1, std::memory_order_relaxed);
    return prepare_solver_dump_with(config, sequence, backend, options, v_free, velocity, inverse_mass, views, lambda,
                                    timestep, eq_lambda);
}

// Copies the inputs into the record, so it must run before the solve overwrites any of the spans;
// later changes to them do not reach the record. Null views mean there are no constraints, which
// gives zero rows of both kinds.
std::optional<SolverDump> prepare_solver_dump_with(const DumpConfig& config, uint64_t sequence,
                                                   std::string_view backend, const SolverDumpOptions& options,
                                                   std::span<const float> v_free, std::span<const float> velocity,
                                                   const algebra_sparse::DiagonalBlockMatrixView& inverse_mass,
                                                   const std::optional<constraint::ConstraintViews>& views,
                                                   std::span<const float> lambda, float timestep,
                                                   std::span<const float> eq_lambda) {
    if (!dump_selected(config, sequence, options.solver_type)) return std::nullopt;
    SolverDump dump;
    // The directory has a value here, since dump_selected refuses a config without one.
    dump.file = *config.dir / dump_file_name(sequence, backend);
    ordered_json& record = dump.record;
    record["schema_version"] = 1;
    record["sequence"] = sequence;
    record["scene"] = config.scene;
    record["backend"] = backend;
    record["solver_type"] = common::solver_type_name(options.solver_type);
    ordered_json opts = ordered_json::object();
    opts["dt"] = timestep;
    opts["max_iterations"] = options.max_iterations;
    opts["tolerance"] = options.tolerance;
    opts["relaxation"] = options.relaxation;
    record["options"] = std::move(opts);

    ordered_json input = ordered_json::object();
    input["v"] = floats(v_free);
    input["inv_h"] = block_diagonal_dump(inverse_mass);
    const uint64_t m_u = views ? views->unilateral.nrows() : 0;
    const uint64_t m_e = views ? views->equality.nrows() : 0;
    // Without views J_uni is still an object, built from a default view, while J_eq is null. With
    // views but no equality rows, J_eq stays an object and only eq_lambda becomes null.
    input["J_uni"] = views ? csr_dump(views->unilateral.jacobian) : csr_dump(algebra_sparse::CsrMatrixView{});
    input["J_eq"] = views ? csr_dump(views->equality.jacobian) : ordered_json(nullptr);
    input["lambda"] = floats(lambda);
    input["eq_lambda"] = m_e > 0 ? floats(eq_lambda) : ordered_json(nullptr);
    const constraint::UnilateralConstraintsView* uni = views ? &views->unilateral : nullptr;
    // Takes a pointer to member so that one helper serves every float column of the unilateral
    // view, with an empty array when there are no views.
    auto uni_array = [&](std::span<const float> constraint::UnilateralConstraintsView::*field) {
        return uni != nullptr ? floats(uni->*field) : ordered_json::array();
    };
    ordered_json velocity_bias = ordered_json::array();
    for (uint64_t i = 0; i < m_u; ++i) {
        // Uses velocity, not v_free, which is recorded as v. A bounciness of 0.5 and a row product
        // of -4 give a bias of -2.
        velocity_bias.push_back(uni->bounciness[i] * uni->jacobian.row_dot(i, velocity));
    }
    input["uni_bounciness"] = uni_array(&constraint::UnilateralConstraintsView::bounciness);
    input["uni_velocity_bias"] = std::move(velocity_bias);
    input["uni_position_error"] = uni_array(&constraint::UnilateralConstraintsView::position_error);
    input["uni_inv_eff_mass_scale"] = uni_array(&constraint::UnilateralConstraintsView::inv_eff_mass_scale);
    input["uni_inv_eff_mass_add"] = uni_array(&constraint::UnilateralConstraintsView::inv_eff_mass_add);
    input["uni_lambda_lower_bound"] = uni_array(&constraint::UnilateralConstraintsView::lambda_lower_bound);
    input["uni_lambda_upper_bound"] = uni_array(&constraint::UnilateralConstraintsView::lambda_upper_bound);
    ordered_json tangent = ordered_json::array();
    ordered_json unilateral_labels = ordered_json::array();
    for (uint64_t i = 0; i < m_u; ++i) {
        const constraint::FrictionLink& link = uni->friction[i];
        const bool has_link = link.present != 0;
        if (has_link) {
            ordered_json friction = ordered_json::object();
            friction["friction"] = link.friction;
            friction["normal_jacobi_index"] = link.normal_jacobi_index;
            tangent.push_back(std::move(friction));
        } else {
            // Rows without a link get a null so that the array keeps one entry per unilateral row
            // and its index still matches the other columns.
            tangent.push_back(nullptr);
        }
        const std::string_view kind = has_link ? "coulomb_tangent" : "normal";
        // Global indices place the equality rows first: with 4 equality rows, unilateral row 2 has
        // global index 6.
        unilateral_labels.push_back(
            row_label(i, m_e + i, kind, fmt::format("uni[{}] {}", i, kind),
                      has_link ? std::optional<uint64_t>(link.normal_jacobi_index) : std::nullopt));
    }
    input["uni_tangent_friction"] = std::move(tangent);
    if (views) {
        input["eq_position_error"] = floats(views->equality.position_error);
        input["eq_inv_eff_mass_scale"] = floats(views->equality.inv_eff_mass_scale);
        input["eq_inv_eff_mass_add"] = floats(views->equality.inv_eff_mass_add);
    } else {
        input["eq_position_error"] = nullptr;
        input["eq_inv_eff_mass_scale"] = nullptr;
        input["eq_inv_eff_mass_add"] = nullptr;
    }
    record["input"] = std::move(input);
    // Holds the place of the output between input and row_labels, because ordered_json keeps keys
    // in insertion order. finish_solver_dump replaces the value later.
    record["output"] = ordered_json::object();

    ordered_json equality_labels = ordered_json::array();
    for (uint64_t i = 0; i < m_e; ++i) {
        equality_labels.push_back(row_label(i, i, "equality", fmt::format("eq[{}]", i), std::nullopt));
    }
    ordered_json labels = ordered_json::object();
    labels["equality"] = std::move(equality_labels);
    labels["unilateral"] = std::move(unilateral_labels);
    record["row_labels"] = std::move(labels);
    return dump;
}

// Call after the solve with the final values. Failures to create the directory, serialize or write
// are reported on stderr and end the dump, without an error returned to the solver.
void finish_solver_dump(std::optional<SolverDump>& dump, std::span<const float> velocity, std::span<const float> lambda,
                        std::span<const float> eq_lambda, const common::IterationResult& equality,
                        const common::IterationResult& unilateral) {
    if (!dump) return;
    ordered_json output = ordered_json::object();
    output["velocity"] = floats(velocity);
    output["lambda"] = floats(lambda);
    // Null stands for no equality rows, in the same way as for the input.
    output["eq_lambda"] = eq_lambda.empty() ? ordered_json(nullptr) : floats(eq_lambda);
    output["equality_iter_result"] = iteration_dump(equality);
    output["unilateral_iter_result"] = iteration_dump(unilateral);
    dump->record["output"] = std::move(output);

    const std::filesystem::path dir = dump->file.parent_path();
    std::error_code error;
    // An empty directory names the current one, which exists; creating "" fails.
    if (!dir.empty()) std::filesystem::create_directories(dir, error);
    // Still clear when the directory was skipped above or already exists, so neither case stops
    // the dump.
    if (error) {
        fmt::print(stderr, "{}\n", fmt::format(fmt::runtime(kCreateDirFailed), dir.string(), error.message()));
        return;
    }
    std::string text;
    // The replace handler turns invalid UTF-8 in strings into the replacement character instead of
    // throwing. Serializing fully into memory first means that a failure here leaves no partly
    // written file.
    try {
        // Non-finite floats have no JSON form; they are written as null.
        text = dump->record.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    } catch (const std::exception& e) {
        fmt::print(stderr, "{}\n", fmt::format(fmt::runtime(kSerializeFailed), e.what()));
        return;
    }
    // Truncation replaces a file of the same name, such as one from an earlier run into the same
    // directory. Binary mode keeps line ends the same on each platform.
    std::ofstream file(dump->file, std::ios::binary | std::ios::trunc);
    if (file) file.write(text.data(), static_cast<std::streamsize>(text.size()));
    // A failed open skips the write and reaches the same message.
    if (!file) {
        fmt::print(stderr, "{}\n", fmt::format(fmt::runtime(kWriteFailed), dump->file.string(), std::strerror(errno)));
    }
}

}  // namespace velorin_core::algorithm::impulse_method::solver::dump
