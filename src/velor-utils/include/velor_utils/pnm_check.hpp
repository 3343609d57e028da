#pragma once
// The check of PNM (binary PGM and PPM) bytes that Debian's stb decoder
// lacks: it reads 16-bit images (a maximum value above 255) into a buffer
// sized for 8 bits whenever a channel count is asked for, and its header
// numbers overflow an int. Callers of stb on outside bytes check them here
// first.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace velor_utils::pnm {

inline constexpr const char kNumberTooLarge[] = "PNM header number above 2147483647";
inline constexpr const char kSixteenBits[] = "16-bit PNM images (maximum value {}) are not read";

// The fault, or nothing (bytes that are no binary PNM included).
std::optional<std::string> header_fault(std::span<const uint8_t> bytes);

}  // namespace velor_utils::pnm
