// The PNM header check: 16-bit images and header numbers past an int are
// found through white space and comments; 8-bit images and other bytes pass.

#include "velor_utils/pnm_check.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::optional<std::string> fault_of(const std::string& text) {
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    return velor_utils::pnm::header_fault(bytes);
}

TEST(PnmCheck, SixteenBitImagesAndHugeNumbersAreFound) {
    EXPECT_EQ(fault_of("P6 2 1 255\n" + std::string(6, 'x')), std::nullopt);
    EXPECT_EQ(fault_of("P5\n# a comment 99999\n2 1\n255\nxx"), std::nullopt);
    EXPECT_EQ(fault_of("P56\v71 0454#FORT="), "16-bit PNM images (maximum value 454) are not read");
    EXPECT_EQ(fault_of("P6 2 1 #\n65535\n"), "16-bit PNM images (maximum value 65535) are not read");
    EXPECT_EQ(fault_of("P5 2 1999999999999 255"), "PNM header number above 2147483647");
    EXPECT_EQ(fault_of("P3 2 1 65535"), std::nullopt);  // text PNM: not the decoder's
    EXPECT_EQ(fault_of("\x89PNG"), std::nullopt);
}

}  // namespace
