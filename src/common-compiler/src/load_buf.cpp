#include "common_compiler/load_buf.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

namespace common_compiler {

namespace {

velor_utils::path::PathError read_failed(const std::filesystem::path& path, int error_number) {
    return {path, std::error_code(error_number, std::system_category()).message(), kReadToBufFailed};
}

velor_utils::path::PathError too_large(const std::filesystem::path& path, uint64_t size, uint64_t limit) {
    return {path, fmt::format(kFileTooLarge, size, limit, kMaxFileBytesVariable), kReadToBufFailed};
}

// Closes the descriptor on every way out.
struct FileDescriptor {
    int fd;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

uint64_t max_file_bytes() {
    static const uint64_t limit = [] {
        const char* text = std::getenv(kMaxFileBytesVariable);
        if (text == nullptr) return kDefaultMaxFileBytes;
        uint64_t value = 0;
        const char* end = text + std::strlen(text);
        const auto [at, failure] = std::from_chars(text, end, value);
        return failure == std::errc{} && at == end && value > 0 ? value : kDefaultMaxFileBytes;
    }();
    return limit;
}

velor_utils::Result<std::vector<uint8_t>, velor_utils::path::PathError> FileLoader::try_load(
    const std::filesystem::path& path) const {
    // Non-blocking, so that opening a FIFO returns at once; the descriptor is
    // then checked, not the path, which may have changed in between.
    FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (file.fd < 0) return velor_utils::error(read_failed(path, errno));
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) return velor_utils::error(read_failed(path, errno));
    if (!S_ISREG(info.st_mode)) return velor_utils::error(velor_utils::path::PathError{path, kNotARegularFile, kReadToBufFailed});
    const auto size = static_cast<uint64_t>(info.st_size);
    if (size > max_bytes_) return velor_utils::error(too_large(path, size, max_bytes_));

    // The size is only a hint: the file may change while it is read, so the
    // limit holds for what is read too.
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(size));
    constexpr size_t kChunk = 64 * 1024;
    size_t filled = 0;
    while (true) {
        if (bytes.size() - filled < kChunk) bytes.resize(filled + kChunk);
        const ssize_t count = ::read(file.fd, bytes.data() + filled, kChunk);
        if (count < 0) {
            if (errno == EINTR) continue;
            return velor_utils::error(read_failed(path, errno));
        }
        if (count == 0) break;
        filled += static_cast<size_t>(count);
        if (filled > max_bytes_) return velor_utils::error(too_large(path, filled, max_bytes_));
    }
    bytes.resize(filled);
    return bytes;
}

bool FileLoader::exists(const std::filesystem::path& path) const {
    struct stat info {};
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
    if (found == files_.end()) return velor_utils::error(read_failed(path, ENOENT));
    return found->second;
}

bool MemoryLoader::exists(const std::filesystem::path& path) const {
    return files_.contains(velor_utils::path::normalize_path(path));
}

}  // namespace common_compiler
