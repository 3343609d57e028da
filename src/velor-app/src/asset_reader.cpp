/*
 * Two sources of asset bytes: files below a root directory, and a map in memory. The directory
 * reader sends each request through resolve, which turns an asset path into a file path or refuses
 * it, before it touches the disk. The memory reader looks paths up exactly as they were inserted,
 * under a mutex that its methods share.
 */
#include "velor_app/asset/reader.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <filesystem>

#include "velor_utils/file_read.hpp"
#include "velor_utils/path.hpp"

namespace velor_app::asset {
namespace {

constexpr std::string_view kCannotRead = "cannot read asset \"{}\"";
constexpr std::string_view kCannotReadBecause = "cannot read asset \"{}\": {}";

// Readable, asked without opening: opening a FIFO would wait for a writer.
bool readable(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }

}  // namespace

// The checks look at the normalized path, not at the text passed in. A normal form of "../x" is
// refused, while "..x" is an ordinary name and passes. Paths::Any takes absolute paths as they are
// and joins the rest to the root unchecked; an empty path is refused in both modes.
velor_utils::Result<std::string, std::string> DirectoryReader::resolve(const std::string& path) const {
    const std::string normal = velor_utils::path::normalize_path(path).generic_string();
    if (paths_ == Paths::Any && !normal.empty()) return normal.front() == '/' ? normal : root_ + "/" + normal;
    if (normal.empty() || normal.front() == '/' || normal == ".." || normal.rfind("../", 0) == 0) {
        return velor_utils::error(fmt::format("asset path \"{}\" leaves the asset directory", path));
    }
    return root_ + "/" + normal;
}

velor_utils::Result<std::vector<uint8_t>, std::string> DirectoryReader::read(const std::string& path) const {
    auto full = resolve(path);
    if (!full) return velor_utils::error(full.error());
    auto bytes = velor_utils::file::read_regular_file(*full);
    if (bytes) return std::move(*bytes);
    // Both messages name the asset path as requested, not the resolved file; only a failure other
    // than a missing file adds its cause.
    if (bytes.error().missing) return velor_utils::error(fmt::format(fmt::runtime(kCannotRead), path));
    return velor_utils::error(fmt::format(fmt::runtime(kCannotReadBecause), path, bytes.error().cause));
}

bool DirectoryReader::exists(const std::string& path) const {
    auto full = resolve(path);
    return full && readable(*full);
}

velor_utils::Result<bool, std::string> DirectoryReader::check_exists(const std::string& path) const {
    auto full = resolve(path);
    // A path that resolve refuses counts as absent, not as an error.
    if (!full) return false;
    std::error_code error;
    const std::filesystem::file_status found = std::filesystem::status(*full, error);
    // A missing file is an answer; any other failure (a path through a file, no access) is not.
    if (error && error != std::errc::no_such_file_or_directory) {
        return velor_utils::error(fmt::format("{} (os error {})", error.message(), error.value()));
    }
    return std::filesystem::exists(found) && readable(*full);
}

void MemoryReader::insert(std::string path, std::vector<uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    files_[std::move(path)] = std::move(bytes);
}

velor_utils::Result<std::vector<uint8_t>, std::string> MemoryReader::read(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = files_.find(path);
    if (it == files_.end()) return velor_utils::error(fmt::format(fmt::runtime(kCannotRead), path));
    // The copy is made before the lock is released, so a later insert cannot change bytes already
    // handed out.
    return it->second;
}

bool MemoryReader::exists(const std::string& path) const {
    std::lock_guard lock(mutex_);
    return files_.count(path) != 0;
}

}  // namespace velor_app::asset
