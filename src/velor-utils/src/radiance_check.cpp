#include "velor_utils/radiance_check.hpp"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include <fmt/format.h>

namespace velor_utils::radiance {

namespace {

// The decoder's own limit of a side; a larger one it refuses by itself.
constexpr int64_t kMaxSide = int64_t(1) << 24;

bool starts_with(std::span<const uint8_t> bytes, std::string_view prefix) {
    return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

// Reads "-Y <height> +X <width>" as the decoder does; false for any other layout.
bool read_size(std::string_view line, int64_t& width, int64_t& height) {
    const auto number = [&](std::string_view& text, int64_t& out) {
        size_t at = 0;
        while (at < text.size() && text[at] == ' ') ++at;
        const size_t start = at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 12) ++at;
        out = std::strtoll(std::string(text.substr(start, at - start)).c_str(), nullptr, 10);
        text.remove_prefix(at);
    };
    if (!line.starts_with("-Y ")) return false;
    line.remove_prefix(3);
    number(line, height);
    while (line.starts_with(' ')) line.remove_prefix(1);
    if (!line.starts_with("+X ")) return false;
    line.remove_prefix(3);
    number(line, width);
    return true;
}

// The rows whose every byte lies inside the file, walking the scanlines as
// the decoder does: flat RGBE quadruples when the width is outside 8..32767,
// otherwise run-length rows, where a row that does not start with its marker
// makes the decoder read the whole image flat from its first texel on.
// `whole` is set when the last row is complete.
uint64_t complete_rows(std::span<const uint8_t> pixels, uint64_t width, uint64_t height, bool& whole) {
    const uint64_t row_bytes = 4 * width;
    whole = false;
    if (width < 8 || width >= 32768) {
        const uint64_t rows = pixels.size() / row_bytes;
        whole = rows >= height;
        return whole ? height : rows;
    }
    uint64_t at = 0;
    for (uint64_t row = 0; row < height; ++row) {
        if (pixels.size() - at < 4) return row;
        const bool marked = pixels[at] == 2 && pixels[at + 1] == 2 && (pixels[at + 2] & 0x80) == 0;
        if (!marked) {
            // The decoder starts over in flat form at the first texel.
            const uint64_t texels = (pixels.size() - at) / 4;
            whole = texels >= width * height;
            return whole ? height : texels / width;
        }
        // A length other than the width the decoder refuses itself.
        if ((uint64_t(pixels[at + 2]) << 8 | pixels[at + 3]) != width) {
            whole = true;
            return height;
        }
        at += 4;
        for (int channel = 0; channel < 4; ++channel) {
            for (uint64_t filled = 0; filled < width;) {
                if (at >= pixels.size()) return row;
                const uint8_t count = pixels[at++];
                const uint64_t run = count > 128 ? count - 128u : count;
                // Too long a run the decoder refuses itself.
                if (run > width - filled) {
                    whole = true;
                    return height;
                }
                const uint64_t stored = count > 128 ? 1 : run;
                if (pixels.size() - at < stored) return row;
                at += stored;
                filled += run;
            }
        }
    }
    whole = true;
    return height;
}

}  // namespace

std::optional<std::string> cut_fault(std::span<const uint8_t> bytes) {
    if (!starts_with(bytes, "#?RADIANCE\n") && !starts_with(bytes, "#?RGBE\n")) return std::nullopt;
    // Header lines up to the blank one, then the size line; each ends in a line feed.
    size_t at = 0;
    bool blank = false;
    std::string_view size_line;
    while (true) {
        const auto* end = static_cast<const uint8_t*>(std::memchr(bytes.data() + at, '\n', bytes.size() - at));
        if (end == nullptr) return std::string(kHeaderCut);
        const size_t next = size_t(end - bytes.data());
        const std::string_view line(reinterpret_cast<const char*>(bytes.data() + at), next - at);
        at = next + 1;
        if (blank) {
            size_line = line;
            break;
        }
        blank = line.empty();
    }
    int64_t width = 0, height = 0;
    if (!read_size(size_line, width, height)) return std::nullopt;
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return std::nullopt;
    bool whole = false;
    const uint64_t rows = complete_rows(bytes.subspan(at), uint64_t(width), uint64_t(height), whole);
    if (whole) return std::nullopt;
    return fmt::format(kPixelsCut, rows, height);
}

}  // namespace velor_utils::radiance
