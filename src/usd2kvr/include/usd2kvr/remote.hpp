#pragma once
// Remote textures named by http:// or https:// URLs, fetched into a cache
// folder of the current user under the temporary directory. A cached file is
// complete by construction: it gets its name only by the rename of a fully
// written, synced partial file.

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "korvane_usd_scene/error.hpp"

namespace usd2kvr::remote {

inline constexpr std::string_view kLogTarget = "usd2kvr_rs::remote";
inline constexpr const char kNotRemote[] = "not a remote URL: {}";
inline constexpr const char kFailedDownload[] = "Failed to download remote USD asset {}: {}";
inline constexpr const char kUsingCached[] = "Using cached remote USD asset: {}";
inline constexpr const char kDownloading[] = "Downloading remote USD asset: {}";
inline constexpr const char kDownloaded[] = "Downloaded remote USD asset: {} -> {} ({} bytes)";
inline constexpr const char kUsingConcurrent[] = "Using concurrently cached remote USD asset: {}";
inline constexpr const char kBodyTooLarge[] = "response body of {} is larger than {} bytes";
inline constexpr const char kUnsafeCacheFolder[] = "refusing remote asset cache folder {}: {}";
inline constexpr const char kUnsafeCacheEntry[] = "refusing remote asset cache entry {}: it is not a regular file";
inline constexpr std::uint64_t kMaxBodyBytes = 536870912;  // 512 MiB
inline constexpr std::size_t kMaxParallelDownloads = 8;

// The file name a URL is cached under: stem, "_", 16 hex digits of its MD5, extension.
std::string cached_file_name(const std::string& url);
// The cache folder: korvane-usd-<uid>/remote_assets under the temporary directory.
std::filesystem::path cache_folder();

korvane_usd_scene::Result<std::filesystem::path> fetch_remote_asset(const std::string& url);
std::optional<std::filesystem::path> resolve_asset_path(const std::string& url);
// Every URL fetched, at most eight at a time; a failed one maps to none.
std::map<std::string, std::optional<std::filesystem::path>> prefetch_assets(const std::set<std::string>& urls);

}  // namespace usd2kvr::remote
