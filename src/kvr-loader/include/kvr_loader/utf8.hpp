#pragma once
// UTF-8 checking with the position and length of the first bad sequence, as
// MessagePack readers report it.

#include "velor_utils/utf8.hpp"

namespace kvr_loader {
namespace utf8 = velor_utils::utf8;
}  // namespace kvr_loader
