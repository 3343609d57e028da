// The Radiance HDR cut check: files cut inside their header or pixels, flat or
// run-length, are found with the rows they still hold; whole files, files
// the decoder refuses by itself and other bytes pass.

#include "velor_utils/radiance_check.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string kHeader = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n";

std::string size_line(int width, int height) {
    return "-Y " + std::to_string(height) + " +X " + std::to_string(width) + "\n";
}

// Flat RGBE quadruples (the first not a run-length marker).
std::string flat(int width, int height) {
    std::string out;
    for (int i = 0; i < width * height; ++i) out += std::string("\xc8\xc8\xc8\x82", 4);
    return out;
}

// Run-length rows of 16 texels: one run a channel, with a zero count before
// the last channel's run (the decoder skips it).
std::string run_length(int height) {
    std::string row = std::string("\x02\x02\x00\x10", 4);
    for (int channel = 0; channel < 4; ++channel) {
        if (channel == 3) row += '\0';
        row += std::string{char(128 + 16), char(100 + channel)};
    }
    std::string out;
    for (int y = 0; y < height; ++y) out += row;
    return out;
}

std::optional<std::string> fault_of(const std::string& text) {
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    return velor_utils::radiance::cut_fault(bytes);
}

std::string holds(int rows, int of) {
    return "Radiance HDR file too short: its pixel data holds " + std::to_string(rows) + " of its " +
           std::to_string(of) + " rows";
}

struct CutCase {
    std::string name;
    std::string bytes;
    std::optional<std::string> fault;
};

TEST(RadianceCheck, CutFilesAreFoundWithTheRowsTheyHold) {
    const std::string wide = kHeader + size_line(64, 32);
    const std::string narrow = kHeader + size_line(4, 3);
    const std::string coded = kHeader + size_line(16, 5);
    const CutCase cases[] = {
        {"whole, rows not run-length coded", wide + flat(64, 32), std::nullopt},
        {"whole with bytes after it", wide + flat(64, 32) + "xyz", std::nullopt},
        {"three quarters", wide + flat(64, 32).substr(0, 64 * 32 * 3), holds(24, 32)},
        {"a tenth", wide + flat(64, 32).substr(0, 64 * 32 * 4 / 10), holds(3, 32)},
        {"a byte short", wide + flat(64, 32).substr(0, 64 * 32 * 4 - 1), holds(31, 32)},
        {"header only", wide, holds(0, 32)},
        {"cut in the size line", wide.substr(0, wide.size() - 3), std::string(velor_utils::radiance::kHeaderCut)},
        {"cut before the blank line", kHeader.substr(0, 27), std::string(velor_utils::radiance::kHeaderCut)},
        {"narrow whole", narrow + flat(4, 3), std::nullopt},
        {"narrow cut", narrow + flat(4, 3).substr(0, 20), holds(1, 3)},
        {"magic #?RGBE", "#?RGBE\nFORMAT=32-bit_rle_rgbe\n\n" + size_line(4, 3) + "x", holds(0, 3)},
        {"run-length whole", coded + run_length(5), std::nullopt},
        {"run-length cut inside a run", coded + run_length(5).substr(0, run_length(1).size() * 3 + 7), holds(3, 5)},
        {"run-length cut after a marker", coded + run_length(5).substr(0, run_length(1).size() + 4), holds(1, 5)},
        // The decoder refuses these itself, with its own reason.
        {"run-length row of another length", coded + std::string("\x02\x02\x00\x11", 4), std::nullopt},
        {"run longer than the row", coded + std::string("\x02\x02\x00\x10\xff\x01", 6), std::nullopt},
        {"another layout", kHeader + "+Y 3 +X 4\n", std::nullopt},
        {"empty size", kHeader + "-Y 0 +X 4\n", std::nullopt},
        {"no Radiance magic", "#?RADIANCE", std::nullopt},
        {"a PNG", "\x89PNG\r\n\x1a\n", std::nullopt},
    };
    for (const CutCase& c : cases) EXPECT_EQ(fault_of(c.bytes), c.fault) << c.name;
}

}  // namespace
