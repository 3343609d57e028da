#pragma once
// The fuzz entries' check of every error text they get: a user reads it, so
// it must say something, and in valid UTF-8 (Python raises an exception with
// an empty text for bytes that are not). A text that fails aborts, which the
// fuzzer reports as a crash with its input.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "velor_utils/utf8.hpp"

namespace velorin_fuzz {

inline void require_message(std::string_view text, const char* what) {
    if (!text.empty() && velor_utils::utf8::is_valid(text)) return;
    std::fprintf(stderr, "%s: error text is %s: \"", what, text.empty() ? "empty" : "not valid UTF-8");
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
            std::fputc(byte, stderr);
        } else {
            std::fprintf(stderr, "\\x%02x", byte);
        }
    }
    std::fputs("\"\n", stderr);
    std::abort();
}

}  // namespace velorin_fuzz
