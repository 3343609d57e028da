#pragma once
// The MJCF reader's entry: document bytes (with their file, when they came
// from one) become the element model, or one ParseError.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "common_compiler/load_buf.hpp"
#include "common_compiler/utils/cycle_include_checker.hpp"
#include "vazo_vivaru/de_wrap/de.hpp"
#include "vazo_vivaru/error.hpp"
#include "vazo_vivaru/model/mujoco.hpp"
#include "velor_utils/result.hpp"

namespace vazo_vivaru {

inline constexpr const char kLogTarget[] = "vazo_vivaru";

// Reads an expanded document into the element model. What the model does
// not read is returned, not logged.
velor_utils::Result<de_wrap::Deserialized, error::ParseError> parse_extended(const pre_parse::Document& document);

// Enters source_path into the include checker for the whole expansion and
// read, expands the includes, reads the model, logs what it ignored as one
// warning (target "vazo_vivaru"), applies the default classes and validates.
// A caller that entered source_path itself and holds it (an include of a
// scene document) says so with source_entered.
velor_utils::Result<model::Mujoco, error::ParseError> extend_include_and_info(
    std::span<const uint8_t> buf, const std::optional<std::filesystem::path>& source_path,
    const common_compiler::Load2Buf& byte_source, common_compiler::utils::CycleIncludeChecker& include_checker,
    bool source_entered = false);

// The entry: the above, then every asset file located (post_parse.hpp)
// against the directory of source_path. Without an include checker a fresh
// one serves this load.
velor_utils::Result<model::Mujoco, error::ParseError> from_buf(
    std::span<const uint8_t> buf, const std::optional<std::filesystem::path>& source_path,
    const common_compiler::Load2Buf& byte_source,
    common_compiler::utils::CycleIncludeChecker* include_checker = nullptr, bool source_entered = false);

// MJCF text without a file; it cannot include other files.
velor_utils::Result<model::Mujoco, error::ParseError> from_str(std::string_view text);

}  // namespace vazo_vivaru
