#pragma once
// Reading a whole file that a model or an asset names. Only a regular file is
// read (a device such as /dev/zero would never end, a FIFO would block its
// opener, a folder has no bytes), and none larger than a limit, refused
// before reading and held while reading, as the file may grow meanwhile.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "velor_utils/result.hpp"

namespace velor_utils::file {

inline constexpr const char kNotARegularFile[] = "filesystem-backed file source is not a file";
inline constexpr const char kFileTooLarge[] = "file of {} bytes is larger than the limit of {} bytes ({})";
// The limit's setting, in bytes; 2 GiB when unset.
inline constexpr const char kMaxFileBytesVariable[] = "VELORIN_MAX_FILE_BYTES";
inline constexpr uint64_t kDefaultMaxFileBytes = uint64_t{2} << 30;

// The process's file-size limit: VELORIN_MAX_FILE_BYTES when it holds a
// positive decimal number, otherwise 2 GiB. Read once.
uint64_t max_file_bytes();

struct ReadError {
    std::string cause;     // the system's text, kNotARegularFile or kFileTooLarge filled in
    bool missing = false;  // the path names nothing
};

// The file's bytes. The descriptor is checked, not the path, which may
// change between a check and the open.
Result<std::vector<uint8_t>, ReadError> read_regular_file(const std::filesystem::path& path,
                                                          uint64_t max_bytes = max_file_bytes());

// kNotARegularFile when the path (links followed) names something that is no
// regular file; nothing for a regular file or a path that names nothing.
std::optional<std::string> not_a_regular_file(const std::filesystem::path& path);

}  // namespace velor_utils::file
