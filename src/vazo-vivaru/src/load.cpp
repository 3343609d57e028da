/*
 * Loads a model from bytes or text in a fixed order: expand the source, parse it, apply defaults,
 * validate, then resolve asset paths. extend_include_and_info does the work up to validation,
 * from_buf adds the path step, and from_str feeds in-memory text to from_buf. A failing step
 * returns its error at once, and the later steps do not run.
 */
#include "vazo_vivaru/load.hpp"

#include <optional>

#include "vazo_vivaru/model/default_.hpp"
#include "vazo_vivaru/model/validate.hpp"
#include "vazo_vivaru/post_parse.hpp"
#include "velor_log/log.hpp"

namespace vazo_vivaru {

velor_utils::Result<model::Mujoco, error::ParseError> extend_include_and_info(
    std::span<const uint8_t> buf, const std::optional<std::filesystem::path>& source_path,
    const common_compiler::Load2Buf& byte_source, common_compiler::utils::CycleIncludeChecker& include_checker,
    bool source_entered) {
    // The guard lives until this function returns, so it is still held while expand runs with the
    // same checker.
    auto guard = include_checker.enter_unless_held(source_path, source_entered);
    if (!guard) return velor_utils::error(error::ParseError::cycle_include(guard.error()));
    auto document = pre_parse::expand(buf, source_path, byte_source, include_checker);
    if (!document) return velor_utils::error(std::move(document.error()));
    auto read = parse_extended(*document);
    if (!read) return velor_utils::error(std::move(read.error()));
    // Ignored entries cause a warning and do not fail the load. The level is tested first so the
    // text is not built for nothing.
    if (!read->ignored.empty() && velor_log::enabled(velor_log::Level::Warn, kLogTarget)) {
        velor_log::warn(kLogTarget, de_wrap::kIgnoredWarning, de_wrap::display_ignored(read->ignored));
    }
    model::Mujoco& mujoco = read->model;
    // Classes are taken out of the model: they are applied, then dropped.
    std::vector<model::DefaultClass> classes = std::move(mujoco.default_);
    mujoco.default_.clear();
    auto defaults = model::default_::DefaultMap::create(std::move(classes));
    if (!defaults) return velor_utils::error(std::move(defaults.error()));
    if (auto applied = model::default_::apply_default(mujoco, *defaults); !applied) {
        return velor_utils::error(std::move(applied.error()));
    }
    // Validation comes after the defaults so that it judges the filled-in values, not just those
    // written in the source.
    if (auto valid = model::validate(mujoco); !valid) return velor_utils::error(std::move(valid.error()));
    // mujoco is a reference into read, so without std::move the model would be copied.
    return std::move(mujoco);
}

velor_utils::Result<model::Mujoco, error::ParseError> from_buf(
    std::span<const uint8_t> buf, const std::optional<std::filesystem::path>& source_path,
    const common_compiler::Load2Buf& byte_source, common_compiler::utils::CycleIncludeChecker* include_checker,
    bool source_entered) {
    // Used only when the caller passes a null checker.
    common_compiler::utils::CycleIncludeChecker own_checker;
    auto model = extend_include_and_info(buf, source_path, byte_source,
                                         include_checker != nullptr ? *include_checker : own_checker, source_entered);
    if (!model) return model;
    // Stays empty when there is no source path, as in a call from from_str.
    std::filesystem::path primary_directory;
    if (source_path) {
        auto directory = velor_utils::path::parent_path(*source_path);
        if (!directory) return velor_utils::error(error::ParseError::other(directory.error()));
        primary_directory = std::move(*directory);
    }
    if (auto resolved = post_parse::resolve_asset_paths(*model, primary_directory, byte_source); !resolved) {
        return velor_utils::error(std::move(resolved.error()));
    }
    return model;
}

velor_utils::Result<model::Mujoco, error::ParseError> from_str(std::string_view text) {
    const common_compiler::MemoryLoader no_files;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    return from_buf(std::span<const uint8_t>(bytes, text.size()), std::nullopt, no_files);
}

}  // namespace vazo_vivaru
