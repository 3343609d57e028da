#pragma once
// Collects the bytes of many files from an asset server that loads in the
// background: start every load at once, then poll without blocking until
// none is pending. A failed file does not stop the others; it is reported
// next to the loaded ones. The loaded bytes form a byte map ready for
// BufAssetLoader.

#include <filesystem>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "velorin/loader/asset.hpp"

namespace velorin::loader {

// Starts loading files as raw bytes.
template <typename AssetId>
class RemoteAssetServer {
public:
    virtual ~RemoteAssetServer() = default;
    virtual AssetId load(const std::filesystem::path& path) = 0;
};

// The not-yet-finished answer of AssetOwner::take.
struct NotFinished {};

// Holds the loads an asset server finished.
template <typename AssetId, typename Error>
class AssetOwner {
public:
    using Answer = std::variant<std::vector<uint8_t>, NotFinished, Error>;
    virtual ~AssetOwner() = default;
    // The bytes (the owner gives up its copy), not finished yet, or the load error.
    virtual Answer take(const AssetId& id) = 0;
};

template <typename AssetId, typename Error>
class BatchBinaryRequester {
public:
    using Pending = std::unordered_map<AssetId, std::filesystem::path>;
    using Failed = std::map<std::filesystem::path, Error>;
    using Finished = std::pair<ByteMap, Failed>;

    static BatchBinaryRequester start_load(RemoteAssetServer<AssetId>& server,
                                           const std::vector<std::filesystem::path>& paths) {
        BatchBinaryRequester requester;
        for (const std::filesystem::path& path : paths) requester.pending_.emplace(server.load(path), path);
        return requester;
    }

    // Nothing while any load is pending, else (loaded, failed); the answer
    // moves out, so a further poll answers two empty maps.
    std::optional<Finished> poll(AssetOwner<AssetId, Error>& owner) {
        for (auto& [id, path] : pending_) {
            auto answer = owner.take(id);
            if (auto* bytes = std::get_if<std::vector<uint8_t>>(&answer)) {
                loaded_.insert_or_assign(std::move(path), std::move(*bytes));
            } else if (std::holds_alternative<NotFinished>(answer)) {
                still_pending_.emplace(id, std::move(path));
            } else {
                failed_.insert_or_assign(std::move(path), std::move(std::get<Error>(answer)));
            }
        }
        pending_.clear();
        std::swap(pending_, still_pending_);  // the emptied map is reused as the spare
        if (!pending_.empty()) return std::nullopt;
        return Finished{std::exchange(loaded_, {}), std::exchange(failed_, {})};
    }

private:
    BatchBinaryRequester() = default;

    Pending pending_;
    Pending still_pending_;
    ByteMap loaded_;
    Failed failed_;
};

}  // namespace velorin::loader
