#pragma once
// Files that appear whole or not at all: the bytes go to a fresh temporary
// file beside the target (created exclusively, never through a link or a
// file someone planted), which is then renamed onto the target. On any
// failure the temporary file is removed and the target is left as it was.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>

#include "velor_utils/result.hpp"

namespace velor_utils::atomic_file {

struct WriteError {
    bool created = false;   // false: the temporary file could not be created
    std::string temporary;  // its path, when one was tried
    int code = 0;           // errno of the failing call
};

// `mode` is the new file's permission bits before the process's umask.
Result<void, WriteError> write(const std::filesystem::path& target, std::span<const std::byte> bytes, mode_t mode);

}  // namespace velor_utils::atomic_file
