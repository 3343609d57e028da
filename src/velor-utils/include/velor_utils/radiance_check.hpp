#pragma once
// The check of Radiance HDR bytes that Debian's stb decoder lacks: it reads
// past the end of a cut file as zeros, so a panorama cut inside its pixels
// loads with made-up texels, and a run-length scanline cut inside its runs
// never ends. Callers of stb on outside bytes check them here first.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace velor_utils::radiance {

inline constexpr const char kHeaderCut[] = "Radiance HDR file too short: it ends inside its header";
inline constexpr const char kPixelsCut[] = "Radiance HDR file too short: its pixel data holds {} of its {} rows";

// The fault of a Radiance file whose bytes end before its last pixel, or
// nothing (whole files, other bytes, and headers the decoder refuses itself).
std::optional<std::string> cut_fault(std::span<const uint8_t> bytes);

}  // namespace velor_utils::radiance
