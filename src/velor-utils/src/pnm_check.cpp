/*
 * Scans the header of a binary PNM (P5 or P6) and returns a message for the first number it
 * rejects, or nullopt, as for bytes of any other format.
 */
#include "velor_utils/pnm_check.hpp"

#include <limits>

#include <fmt/format.h>

namespace velor_utils::pnm {

namespace {

bool is_space(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<std::string> header_fault(std::span<const uint8_t> bytes) {
    if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != '5' && bytes[1] != '6')) return std::nullopt;
    uint64_t at = 2;
    // White space and comments ("#" to the line's end) before each number.
    auto skip = [&] {
        while (at < bytes.size()) {
            if (is_space(bytes[at])) {
                ++at;
            } else if (bytes[at] == '#') {
                while (at < bytes.size() && bytes[at] != '\n' && bytes[at] != '\r') ++at;
            } else {
                return;
            }
        }
    };
    int64_t numbers[3] = {};  // width, height, maximum value
    for (int64_t& number : numbers) {
        skip();
        // Missing digits leave the number 0, which is no fault here: "P6 4" reads as 4, 0, 0 and
        // gives nullopt.
        while (at < bytes.size() && is_digit(bytes[at])) {
            number = number * 10 + (bytes[at++] - '0');
            // Tested after each digit, so the 64-bit number cannot overflow: it is at most
            // 2147483647 before the next one.
            if (number > std::numeric_limits<int32_t>::max()) return std::string(kNumberTooLarge);
        }
    }
    if (numbers[2] > 255) return fmt::format(kSixteenBits, numbers[2]);
    return std::nullopt;
}

}  // namespace velor_utils::pnm
