#pragma once
// The error of a document read while it travels up through the readers: a
// message and, once some reader has placed it, the position it belongs to
// (JSON only). Thrown where it arises and caught at the document entry,
// which turns it into the loader's error value.

#include <cstdint>
#include <string>

namespace kvr_loader {

struct ReadError {
    std::string message;
    std::uint64_t line = 0;
    std::uint64_t column = 0;
    bool positioned = false;
};

}  // namespace kvr_loader
