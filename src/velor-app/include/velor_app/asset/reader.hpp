#pragma once
// Where asset bytes come from: a directory on disk (paths may not leave it)
// or a table in memory. Readers are called from load tasks at once.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "velor_utils/result.hpp"

namespace velor_app::asset {

class AssetReader {
public:
    virtual ~AssetReader() = default;
    virtual velor_utils::Result<std::vector<uint8_t>, std::string> read(const std::string& path) const = 0;
    virtual bool exists(const std::string& path) const = 0;
    // As exists(), but a failure other than "not found" is an error with its cause.
    virtual velor_utils::Result<bool, std::string> check_exists(const std::string& path) const { return exists(path); }
};

class DirectoryReader final : public AssetReader {
public:
    // Paths stay inside the root unless any path is approved: then absolute
    // paths and paths that leave the root are read as they stand.
    enum class Paths : uint8_t { InsideRoot, Any };
    explicit DirectoryReader(std::string root, Paths paths = Paths::InsideRoot)
        : root_(std::move(root)), paths_(paths) {}
    velor_utils::Result<std::vector<uint8_t>, std::string> read(const std::string& path) const override;
    bool exists(const std::string& path) const override;
    velor_utils::Result<bool, std::string> check_exists(const std::string& path) const override;

private:
    velor_utils::Result<std::string, std::string> resolve(const std::string& path) const;
    std::string root_;
    Paths paths_;
};

class MemoryReader final : public AssetReader {
public:
    void insert(std::string path, std::vector<uint8_t> bytes);
    void insert_text(std::string path, std::string_view text) {
        insert(std::move(path), std::vector<uint8_t>(text.begin(), text.end()));
    }
    velor_utils::Result<std::vector<uint8_t>, std::string> read(const std::string& path) const override;
    bool exists(const std::string& path) const override;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<uint8_t>> files_;
};

}  // namespace velor_app::asset
