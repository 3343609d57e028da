#pragma once
// The text of a Collada file as the document checks and the platform's
// Collada reader take it: UTF-8 without a byte-order mark. A UTF-16 file, in
// either byte order, told by its byte-order mark or by the '<' it opens with,
// is re-encoded; any other file is taken as UTF-8.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "velor_utils/result.hpp"

namespace common_compiler::mesh::collada {

inline constexpr const char kUtf16OddLength[] = "UTF-16 text of {} bytes ends inside a code unit";
inline constexpr const char kUtf16LoneSurrogate[] = "UTF-16 text holds an unpaired surrogate U+{:04X} at byte {}";

// The UTF-8 text of `bytes`: a view of them past a UTF-8 byte-order mark, or
// the re-encoded text of a UTF-16 file, held in `storage`. The error is the
// fault's text.
velor_utils::Result<std::span<const uint8_t>, std::string> utf8_text(std::span<const uint8_t> bytes,
                                                                     std::vector<uint8_t>& storage);

}  // namespace common_compiler::mesh::collada
