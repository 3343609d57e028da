#pragma once
// Byte sources: where a loader gets the bytes of the files a model names
// (included documents, package manifests). The loaders never open files
// themselves, so the same code serves plain files and bytes held in memory.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string_view>
#include <vector>

#include "velor_utils/file_read.hpp"
#include "velor_utils/path.hpp"
#include "velor_utils/result.hpp"

namespace common_compiler {

inline constexpr const char kReadToBufFailed[] = "read_to_buf failed";

class Load2Buf {
public:
    virtual ~Load2Buf() = default;
    // The file's whole content.
    virtual velor_utils::Result<std::vector<uint8_t>, velor_utils::path::PathError> try_load(
        const std::filesystem::path& path) const = 0;
    virtual bool exists(const std::filesystem::path& path) const = 0;
};

// The guard of every file read (velor_utils/file_read.hpp).
using velor_utils::file::kDefaultMaxFileBytes;
using velor_utils::file::kFileTooLarge;
using velor_utils::file::kMaxFileBytesVariable;
using velor_utils::file::kNotARegularFile;
using velor_utils::file::max_file_bytes;

// The file system. Every file a model names is read here, so this is where
// files are guarded: only regular files are read (a device such as /dev/zero
// would never end, a FIFO would block), and none larger than `max_bytes`,
// refused before reading. A failed read is the PathError "read_to_buf
// failed" with the path and the cause; a path exists when its metadata can be
// read.
class FileLoader final : public Load2Buf {
public:
    FileLoader() = default;
    explicit FileLoader(uint64_t max_bytes) : max_bytes_(max_bytes) {}

    velor_utils::Result<std::vector<uint8_t>, velor_utils::path::PathError> try_load(
        const std::filesystem::path& path) const override;
    bool exists(const std::filesystem::path& path) const override;

private:
    uint64_t max_bytes_ = max_file_bytes();
};

// Files held in memory under their lexically normalised paths, so that
// "a/./b" and "a/c/../b" name one file as on disk (no links). A missing file
// fails like a missing file on disk.
class MemoryLoader final : public Load2Buf {
public:
    void insert(std::filesystem::path path, std::vector<uint8_t> bytes);
    void insert(std::filesystem::path path, std::string_view text);

    velor_utils::Result<std::vector<uint8_t>, velor_utils::path::PathError> try_load(
        const std::filesystem::path& path) const override;
    bool exists(const std::filesystem::path& path) const override;

private:
    std::map<std::filesystem::path, std::vector<uint8_t>> files_;
};

}  // namespace common_compiler
