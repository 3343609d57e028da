/*
 * Writes the bytes to a fresh file beside the target and renames it over the target only when
 * complete, so a reader opening the target never finds a half-written one. Every failure after
 * creation closes and unlinks the temporary and leaves the target as it was.
 */
#include "velor_utils/atomic_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <random>

namespace velor_utils::atomic_file {

namespace {

// A name nobody could have planted: O_EXCL refuses anything already there.
int create_temporary(const std::filesystem::path& target, mode_t mode, std::string& name) {
    static std::atomic<uint64_t> counter{0};
    std::random_device entropy;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const uint64_t tag = (uint64_t(entropy()) << 32) ^ entropy() ^ (counter++ << 48);
        // In the target's own directory, since rename cannot cross file systems.
        name = (target.parent_path() / fmt::format(".{}.{:016x}.tmp", target.filename().native(), tag)).native();
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        // Only a taken name earns another tag; any other error returns at once, with errno still
        // set for the caller.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

Result<void, WriteError> write(const std::filesystem::path& target, std::span<const std::byte> bytes, mode_t mode) {
    std::string temporary;
    const int fd = create_temporary(target, mode, temporary);
    if (fd < 0) return error(WriteError{false, temporary, errno});
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Saved before close and unlink can overwrite errno; a write of zero bytes sets none,
            // so EIO stands in.
            const int code = n < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(temporary.c_str());
            return error(WriteError{true, temporary, code});
        }
        written += size_t(n);
    }
    if (::close(fd) != 0 || std::rename(temporary.c_str(), target.c_str()) != 0) {
        const int code = errno;
        ::unlink(temporary.c_str());
        return error(WriteError{true, temporary, code});
    }
    return {};
}

}  // namespace velor_utils::atomic_file
