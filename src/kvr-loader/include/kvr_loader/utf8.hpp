#pragma once
// UTF-8 checking with the position and length of the first bad sequence
// (its maximal valid prefix), as MessagePack readers report it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "velor_utils/result.hpp"

namespace kvr_loader::utf8 {

struct Utf8Error {
    std::size_t valid_up_to = 0;              // index of the first bad byte
    std::optional<std::size_t> error_length;  // none: the text ends inside a sequence
};

velor_utils::Result<void, Utf8Error> validate(std::string_view bytes);

// "invalid utf-8 sequence of {} bytes from index {}" or
// "incomplete utf-8 byte sequence from index {}".
std::string describe(const Utf8Error& error);

}  // namespace kvr_loader::utf8
