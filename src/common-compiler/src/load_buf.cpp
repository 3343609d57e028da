/*
 * Loads whole files as bytes, from disk or from a map filled through insert. Both loaders report
 * failure as a PathError holding the caller's path as given. The map's keys are normalised on
 * insertion and on look-up alike; changing one side alone would make entries unreachable.
 */
#include "common_compiler/load_buf.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace common_compiler {

velor_utils::Result<std::vector<uint8_t>, velor_utils::path::PathError> FileLoader::try_load(
    const std::filesystem::path& path) const {
    auto bytes = velor_utils::file::read_regular_file(path, max_bytes_);
    if (!bytes) {
        return velor_utils::error(velor_utils::path::PathError{path, std::move(bytes.error().cause), kReadToBufFailed});
    }
    return std::move(*bytes);
}

bool FileLoader::exists(const std::filesystem::path& path) const {
    struct stat info {};
    // stat follows symbolic links and succeeds on directories too, so true means only that
    // something is there.
    return ::stat(path.c_str(), &info) == 0;
}

void MemoryLoader::insert(std::filesystem::path path, std::vector<uint8_t> bytes) {
    files_.insert_or_assign(velor_utils::path::normalize_path(path), std::move(bytes));
}

void MemoryLoader::insert(std::filesystem::path path, std::string_view text) {
    insert(std::move(path), std::vector<uint8_t>(text.begin(), text.end()));
}

velor_utils::Result<std::vector<uint8_t>, velor_utils::path::PathError> MemoryLoader::try_load(
    const std::filesystem::path& path) const {
    auto found = files_.find(velor_utils::path::normalize_path(path));
    if (found == files_.end()) {
        // ENOENT's system text makes a missing entry read like a missing file on disk.
        return velor_utils::error(velor_utils::path::PathError{
            path, std::error_code(ENOENT, std::system_category()).message(), kReadToBufFailed});
    }
    // Returns a copy, so the entry stays for later loads.
    return found->second;
}

bool MemoryLoader::exists(const std::filesystem::path& path) const {
    return files_.contains(velor_utils::path::normalize_path(path));
}

}  // namespace common_compiler
