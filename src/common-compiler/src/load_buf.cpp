#include "common_compiler/load_buf.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace common_compiler {

namespace {

velor_utils::path::PathError read_failed(const std::filesystem::path& path, int error_number) {
    return {path, std::error_code(error_number, std::system_category()).message(), kReadToBufFailed};
}

// Closes the descriptor on every way out.
struct FileDescriptor {
    int fd;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

velor_utils::Result<std::vector<uint8_t>, velor_utils::path::PathError> FileLoader::try_load(
    const std::filesystem::path& path) const {
    FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) return velor_utils::error(read_failed(path, errno));
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) return velor_utils::error(read_failed(path, errno));

    // The size is only a hint: the file may change while it is read.
    std::vector<uint8_t> bytes;
    if (S_ISREG(info.st_mode) && info.st_size > 0) bytes.reserve(static_cast<size_t>(info.st_size));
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
