// The user guide in the desktop's browser: the page in the language of
// LANG, opened by the desktop's opener, which the frame waits for.

#include "velor_viewer/platform/native.hpp"

#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace velor_viewer::viewer::platform::native {

std::string guide_url(std::optional<std::string_view> lang) {
    // Only the first two letters count, in either case: "ZH" and "zh_CN.UTF-8" give the Chinese
    // page, while "z", an empty string and an unset LANG give the English one. The size test must
    // come before the indexing, and the casts keep tolower defined for bytes above 127.
    const bool chinese = lang && lang->size() >= 2 && std::tolower(static_cast<unsigned char>((*lang)[0])) == 'z' &&
                         std::tolower(static_cast<unsigned char>((*lang)[1])) == 'h';
    return std::string(kGuideSite) + std::string(chinese ? kGuidePathZh : kGuidePathEn);
}

velor_utils::Result<void, std::string> open_web_viewer_guide() {
    const char* lang = std::getenv("LANG");
    return open_url(guide_url(lang != nullptr ? std::optional<std::string_view>(lang) : std::nullopt));
}

velor_utils::Result<void, std::string> open_url(const std::string& url) {
    std::string command(kOpenCommand);
    // argv needs mutable char pointers, so the address is copied into a local that outlives the
    // spawn call.
    std::string address = url;
    char* argv[] = {command.data(), address.data(), nullptr};
    pid_t child = 0;
    // posix_spawnp returns the error number instead of setting errno, so strerror gets the result
    // itself.
    if (const int failed = posix_spawnp(&child, command.c_str(), nullptr, nullptr, argv, environ); failed != 0) {
        return velor_utils::error(fmt::format(fmt::runtime(kLaunchFailed), std::strerror(failed)));
    }
    int status = 0;
    // A signal can interrupt the wait; EINTR retries, so the child is still reaped and its status
    // read.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return velor_utils::error(fmt::format(fmt::runtime(kLaunchFailed), std::strerror(errno)));
    }
    // WEXITSTATUS means something only after a normal exit, so WIFEXITED is tested first; an
    // opener killed by a signal gives the same error.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return velor_utils::error(std::string(kOpenFailed));
    return {};
}

}  // namespace velor_viewer::viewer::platform::native
