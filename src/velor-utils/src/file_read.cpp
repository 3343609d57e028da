/*
 * Reads a whole regular file into memory under a byte limit and returns failures as a ReadError.
 * Type and size are checked on the open descriptor, so they concern the very file that is read,
 * even if the path is replaced meanwhile. The limit is tested again as bytes arrive, because the
 * file may grow after the first check.
 */
#include "velor_utils/file_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

namespace velor_utils::file {
namespace {

ReadError system_error(int error_number) {
    return {std::error_code(error_number, std::system_category()).message(), error_number == ENOENT};
}

ReadError too_large(uint64_t size, uint64_t limit) {
    return {fmt::format(kFileTooLarge, size, limit, kMaxFileBytesVariable)};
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
    // The environment is consulted on the first call only; later changes to the variable have no
    // effect.
    static const uint64_t limit = [] {
        const char* text = std::getenv(kMaxFileBytesVariable);
        if (text == nullptr) return kDefaultMaxFileBytes;
        uint64_t value = 0;
        const char* end = text + std::strlen(text);
        const auto [at, failure] = std::from_chars(text, end, value);
        // The whole text must be a positive decimal number: "64k", "0", an empty text and an
        // overflowing number all give the default.
        return failure == std::errc{} && at == end && value > 0 ? value : kDefaultMaxFileBytes;
    }();
    return limit;
}

Result<std::vector<uint8_t>, ReadError> read_regular_file(const std::filesystem::path& path, uint64_t max_bytes) {
    // Non-blocking, so that opening a FIFO returns at once.
    FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (file.fd < 0) return error(system_error(errno));
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) return error(system_error(errno));
    if (!S_ISREG(info.st_mode)) return error(ReadError{kNotARegularFile});
    const auto size = static_cast<uint64_t>(info.st_size);
    if (size > max_bytes) return error(too_large(size, max_bytes));

    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(size));
    constexpr size_t kChunk = 64 * 1024;
    size_t filled = 0;
    while (true) {
        // Keeps a full chunk writable past filled: after a first read of 100 bytes the vector
        // grows from 65536 to 65636.
        if (bytes.size() - filled < kChunk) bytes.resize(filled + kChunk);
        const ssize_t count = ::read(file.fd, bytes.data() + filled, kChunk);
        if (count < 0) {
            if (errno == EINTR) continue;
            return error(system_error(errno));
        }
        if (count == 0) break;
        filled += static_cast<size_t>(count);
        if (filled > max_bytes) return error(too_large(filled, max_bytes));
    }
    // Drops the unfilled tail of the last chunk.
    bytes.resize(filled);
    return bytes;
}

std::optional<std::string> not_a_regular_file(const std::filesystem::path& path) {
    struct stat info {};
    // A path that cannot be examined also gives none, so a missing file is not reported here.
    if (::stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return std::nullopt;
    return std::string(kNotARegularFile);
}

}  // namespace velor_utils::file
