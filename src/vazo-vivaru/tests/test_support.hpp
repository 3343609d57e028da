#pragma once
// Reading MJCF in tests: text or files held in memory.

#include <string>
#include <string_view>

#include "common_compiler/load_buf.hpp"
#include "vazo_vivaru/load.hpp"

namespace vazo_vivaru::testing {

inline std::span<const uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The display text of the failure of reading text, or "" when it reads.
inline std::string read_error(std::string_view mjcf) {
    auto read = from_str(mjcf);
    return read ? std::string() : error::display(read.error());
}

// Expands and reads, keeping what was ignored.
inline velor_utils::Result<de_wrap::Deserialized, error::ParseError> read_file(
    const common_compiler::MemoryLoader& files, const std::filesystem::path& path) {
    auto bytes = files.try_load(path);
    if (!bytes) return velor_utils::error(error::ParseError::io(bytes.error()));
    common_compiler::utils::CycleIncludeChecker checker;
    auto document = pre_parse::expand(*bytes, path, files, checker);
    if (!document) return velor_utils::error(document.error());
    return parse_extended(*document);
}

inline velor_utils::Result<de_wrap::Deserialized, error::ParseError> read_text(std::string_view mjcf) {
    common_compiler::MemoryLoader no_files;
    common_compiler::utils::CycleIncludeChecker checker;
    auto document = pre_parse::expand(bytes_of(mjcf), std::nullopt, no_files, checker);
    if (!document) return velor_utils::error(document.error());
    return parse_extended(*document);
}

}  // namespace vazo_vivaru::testing
