// The remote texture cache. Unlike a shared world-writable folder, the cache
// is one folder per user (mode 0700, refused when it is a symbolic link,
// owned by someone else or writable by others, checked before any cached
// file is served), partial files are created exclusively (mode 0600,
// never through a link), and a cache entry that is not a regular file is
// refused: another local user can plant nothing that a stage then loads.

#include "usd2kvr/remote.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "velor_log/log.hpp"

namespace usd2kvr::remote {

inline constexpr const char kWorkerPanicked[] = "Remote USD asset download worker panicked";

namespace fs = std::filesystem;
using korvane_usd_scene::fail;
using korvane_usd_scene::Result;

namespace {

// Shared by all threads of the process; together with the process id it gives each partial file
// its own name.
std::atomic<std::uint64_t> PARTIAL_FILE_SEQUENCE{0};

std::string errno_text(const fs::path& path, std::string_view what) {
    return fmt::format("{}: {}: {}", what, path.string(), std::strerror(errno));
}

// Writes two hex digits per digest byte, so MD5 gives 32 characters, of which cached_file_name
// uses the first 16.
std::string md5_hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    std::string out;
    for (unsigned int i = 0; i < length; ++i) out += fmt::format("{:02x}", digest[i]);
    return out;
}

// A folder of ours: created 0700 when missing; a link, a non-folder, a
// folder of another user or one that others may write to is refused (in
// such a folder another user could have swapped or renamed the entries).
// Read and search bits for others are taken away.
Result<void> own_folder(const fs::path& path) {
    // An existing folder is no failure here, but it has to pass every check below. mkdir makes a
    // single level, so the parent must exist already.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return fail(errno_text(path, "cannot create folder"));
    struct stat st {};
    // lstat looks at the link itself; stat would follow it and the link check below could never
    // match.
    if (::lstat(path.c_str(), &st) != 0) return fail(errno_text(path, "cannot inspect folder"));
    if (S_ISLNK(st.st_mode)) return fail(fmt::format(kUnsafeCacheFolder, path.string(), "it is a symbolic link"));
    if (!S_ISDIR(st.st_mode)) return fail(fmt::format(kUnsafeCacheFolder, path.string(), "it is not a folder"));
    if (st.st_uid != ::geteuid()) return fail(fmt::format(kUnsafeCacheFolder, path.string(), "it belongs to another user"));
    // Tests the write bits of group and others: 0775 leaves 020 and is refused, while 0755 leaves
    // 0 and is narrowed to 0700 below.
    if ((st.st_mode & 022) != 0)
        return fail(fmt::format(kUnsafeCacheFolder, path.string(), "other users may write to it"));
    if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) return fail(errno_text(path, "cannot restrict folder"));
    return {};
}

enum class Entry { Missing, File, Unsafe };

// Classifies a cache path without following links. A link, a folder or a file of another user is
// Unsafe, and any lstat failure counts as Missing, which leads the caller on to download.
Entry cache_entry(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return Entry::Missing;
    return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() ? Entry::File : Entry::Unsafe;
}

Result<fs::path> canonical_path(const fs::path& path) {
    std::error_code failure;
    fs::path out = fs::canonical(path, failure);
    if (failure) return fail(fmt::format("cannot resolve {}: {}", path.string(), failure.message()));
    return out;
}

Result<fs::path> serve_cached(const fs::path& path, const char* message) {
    KORVANE_USD_TRY(resolved, canonical_path(path));
    velor_log::info(kLogTarget, fmt::runtime(message), resolved.string());
    return resolved;
}

// State shared between http_get and its write callback. The two flags record why the callback
// stopped, which curl itself reports only as a general write error.
struct Download {
    int fd = -1;
    std::uint64_t bytes = 0;
    bool too_large = false;
    bool write_failed = false;
};

// Called by curl for each piece of the body. Returning fewer bytes than were offered makes curl
// abort the transfer, which is how both failures below end it.
std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& d = *static_cast<Download*>(user);
    const std::size_t n = size * count;
    // bytes never exceeds the limit, so the subtraction cannot wrap, whereas adding n to bytes
    // first could. With a limit of 100 and 90 stored, a piece of 10 passes and one of 11 is
    // refused.
    if (n > kMaxBodyBytes - d.bytes) {
        d.too_large = true;
        return 0;
    }
    std::size_t written = 0;
    // write may take only part of the data, so it is repeated from where it stopped; an
    // interrupted call is simply tried again.
    while (written < n) {
        const ssize_t w = ::write(d.fd, data + written, n - written);
        if (w < 0) {
            if (errno == EINTR) continue;
            d.write_failed = true;
            return 0;
        }
        written += std::size_t(w);
    }
    d.bytes += n;
    return n;
}

// Streams the body into fd, which the caller opened and has to close, and returns the number of
// bytes written. On failure, part of the body may already be in the file.
Result<std::uint64_t> http_get(const std::string& url, int fd) {
    static std::once_flag init;
    // Download threads can arrive here at the same time, and curl's global setup must run once
    // before any handle is made.
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* curl = curl_easy_init();
    if (!curl) return fail("cannot start an HTTP client");
    Download d;
    d.fd = fd;
    char message[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, message);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    // Both the first request and its redirects are limited to HTTP and HTTPS, so a server cannot
    // redirect the download to a local file or another protocol.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Turns an HTTP status of 400 or above into an error; otherwise the server's error page would
    // be stored as the asset.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    // Downloads run on several threads, where curl's use of signals for timeouts would be unsafe.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    // Lets curl refuse a body whose announced length is too large before it arrives; write_body
    // counts the bytes that really come in.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxBodyBytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &d);
    const CURLcode code = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    // The flags are tested before the curl code, because an abort by the callback would otherwise
    // appear as a plain write error without its cause.
    if (d.too_large || code == CURLE_FILESIZE_EXCEEDED) return fail(fmt::format(kBodyTooLarge, url, kMaxBodyBytes));
    if (d.write_failed) return fail(fmt::format("cannot write the download of {}: {}", url, std::strerror(errno)));
    if (code != CURLE_OK) return fail(message[0] ? std::string(message) : std::string(curl_easy_strerror(code)));
    return d.bytes;
}

// The exclusive lock of one cached name, held for the whole fetch.
class LockFile {
public:
    // Takes ownership of an open descriptor but does not lock it; the caller does that. The
    // destructor unlocks and closes on every way out, and copying is disabled so that this happens
    // once.
    explicit LockFile(int fd) : fd_(fd) {}
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;
    ~LockFile() {
        if (fd_ >= 0) {
            ::flock(fd_, LOCK_UN);
            ::close(fd_);
        }
    }

private:
    int fd_;
};

}  // namespace

// Builds a readable name that is distinct per URL. For a URL ending in wood.png?v=2 it is wood_,
// 16 hash digits and .png. The hash covers the whole URL, query included, so v=3 gets a file of
// its own.
std::string cached_file_name(const std::string& url) {
    const std::string base = url.substr(0, url.find_first_of("?#"));
    const std::size_t slash = base.rfind('/');
    const std::string segment = slash == std::string::npos ? base : base.substr(slash + 1);
    const std::size_t dot = segment.rfind('.');
    // A leading dot does not start an extension, so a segment named .data keeps its name as the
    // stem and gets .bin.
    const bool has_extension = dot != std::string::npos && dot != 0;
    const std::string stem = has_extension ? segment.substr(0, dot) : segment;
    const std::string extension = has_extension ? segment.substr(dot) : std::string(".bin");
    return fmt::format("{}_{}{}", stem, md5_hex(url).substr(0, 16), extension);
}

fs::path cache_folder() {
    std::error_code failure;
    fs::path tmp = fs::temp_directory_path(failure);
    if (failure) tmp = "/tmp";
    return tmp / fmt::format("korvane-usd-{}", ::geteuid()) / "remote_assets";
}

// Returns the canonical path of the cached copy and downloads it if needed. A file already in the
// cache is served without a lock or a network request; otherwise one caller per name downloads
// while the others wait.
Result<fs::path> fetch_remote_asset(const std::string& url) {
    if (!url.starts_with("http://") && !url.starts_with("https://")) return fail(fmt::format(kNotRemote, url));
    const fs::path folder = cache_folder();
    const std::string name = cached_file_name(url);
    const fs::path cached = folder / name;
    // The folders are checked before any entry in them is looked at: a cached
    // file is only as trustworthy as the folders that hold it.
    if (auto ok = own_folder(folder.parent_path()); !ok) return velor_utils::error(ok.error());
    // The parent has to be handled first, both because this folder is created inside it and
    // because its owner could replace this one.
    if (auto ok = own_folder(folder); !ok) return velor_utils::error(ok.error());
    switch (cache_entry(cached)) {
        case Entry::File: return serve_cached(cached, kUsingCached);
        case Entry::Unsafe: return fail(fmt::format(kUnsafeCacheEntry, cached.string()));
        case Entry::Missing: break;
    }
    const fs::path lock_path = folder / (name + ".lock");
    // The lock file stays in the folder after use, so later callers lock the same file. O_NOFOLLOW
    // makes the open fail if its name is a link.
    const int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock_fd < 0) return fail(errno_text(lock_path, "cannot open lock file"));
    // Takes the descriptor before locking, so it is also closed when flock fails.
    const LockFile lock(lock_fd);
    while (::flock(lock_fd, LOCK_EX) != 0) {
        if (errno != EINTR) return fail(errno_text(lock_path, "cannot lock"));
    }
    // Looks again now that the lock is held: another thread or process may have finished this file
    // while this one waited, and a second download would be wasted.
    switch (cache_entry(cached)) {
        case Entry::File: return serve_cached(cached, kUsingCached);
        case Entry::Unsafe: return fail(fmt::format(kUnsafeCacheEntry, cached.string()));
        case Entry::Missing: break;
    }
    velor_log::info(kLogTarget, kDownloading, url);
    const std::uint64_t sequence = PARTIAL_FILE_SEQUENCE.fetch_add(1);
    // Downloading under a separate name keeps an incomplete file from being served, because the
    // lookup before the lock accepts any regular file under the final name.
    const fs::path partial = folder / fmt::format("{}.part-{}-{}", name, ::getpid(), sequence);
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail(errno_text(partial, "cannot create partial file"));
    auto bytes = http_get(url, fd);
    // The data is flushed before the rename, so the final name does not appear ahead of its
    // contents.
    const bool synced = bytes && ::fsync(fd) == 0;
    // The error text is built here because close can overwrite errno.
    const std::string sync_error = synced || !bytes ? std::string() : errno_text(partial, "cannot flush");
    const bool closed = ::close(fd) == 0;
    if (!bytes || !synced || !closed) {
        ::unlink(partial.c_str());
        if (!bytes) return velor_utils::error(bytes.error());
        return fail(!synced ? sync_error : errno_text(partial, "cannot close"));
    }
    // The rename replaces the name in one step within the same folder, so readers see either no
    // entry or the complete file.
    if (::rename(partial.c_str(), cached.c_str()) != 0) {
        const std::string rename_error = errno_text(partial, "cannot rename");
        ::unlink(partial.c_str());
        // If the rename failed but a regular file now stands under the final name, that file is
        // served and the error is dropped.
        if (cache_entry(cached) == Entry::File) return serve_cached(cached, kUsingConcurrent);
        return fail(rename_error);
    }
    KORVANE_USD_TRY(resolved, canonical_path(cached));
    velor_log::info(kLogTarget, kDownloaded, url, resolved.string(), *bytes);
    return resolved;
}

// Turns a failed download into a warning and an empty result, so that one missing asset does not
// stop the caller.
std::optional<fs::path> resolve_asset_path(const std::string& url) {
    auto path = fetch_remote_asset(url);
    if (!path) {
        velor_log::warn(kLogTarget, kFailedDownload, url, path.error().message);
        return std::nullopt;
    }
    return *path;
}

// Downloads all URLs in parallel and returns once every worker is done. A failed download maps to
// an empty path, while a URL whose worker threw has no entry at all.
std::map<std::string, std::optional<fs::path>> prefetch_assets(const std::set<std::string>& urls) {
    std::map<std::string, std::optional<fs::path>> out;
    if (urls.empty()) return out;
    const std::vector<std::string> list(urls.begin(), urls.end());
    std::vector<std::optional<fs::path>> results(list.size());
    // One char per URL rather than vector<bool>, whose packed bits could not be written by several
    // threads at once.
    std::vector<char> finished(list.size(), 0);
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        // fetch_add hands each index to exactly one worker, so the result slots need no lock.
        // Workers stop once the counter passes the end of the list.
        for (std::size_t i = next.fetch_add(1); i < list.size(); i = next.fetch_add(1)) {
            try {
                results[i] = resolve_asset_path(list[i]);
                finished[i] = 1;
            } catch (...) {
                // An exception leaving a thread would terminate the program; here it costs only
                // this URL, and the worker goes on to the next.
                velor_log::warn(kLogTarget, kWorkerPanicked);
            }
        }
    };
    std::vector<std::thread> workers;
    const std::size_t count = std::min(kMaxParallelDownloads, list.size());
    for (std::size_t w = 0; w < count; ++w) {
        try {
            workers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // the threads started (or this one) take the rest
        }
    }
    // When no thread could be started, the calling thread does all the downloads itself.
    if (workers.empty()) work();
    // The workers use the local vectors by reference, so all of them must end before the results
    // are read or the function returns.
    for (std::thread& t : workers) t.join();
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (finished[i]) out.emplace(list[i], results[i]);
    }
    return out;
}

}  // namespace usd2kvr::remote
