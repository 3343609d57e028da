#pragma once
// The bytes of a text, as the readers take files.

#include <cstdint>
#include <string>
#include <vector>

namespace common_compiler::mesh::testing {

inline std::vector<uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace common_compiler::mesh::testing
