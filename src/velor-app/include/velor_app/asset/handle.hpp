#pragma once
// Asset ids and handles. An id names a stored asset by slot index and
// generation (or by a fixed UUID); a strong handle also keeps the asset alive:
// when its last copy goes, the store hears of it and frees the slot. A weak
// handle is an id only.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "velor_utils/type_id.hpp"

namespace velor_app::asset {

struct AssetIndex {
    uint32_t index = 0;
    uint32_t generation = 0;
    bool operator==(const AssetIndex&) const = default;
    auto operator<=>(const AssetIndex&) const = default;
};

struct Uuid {
    uint64_t high = 0, low = 0;
    bool operator==(const Uuid&) const = default;
    auto operator<=>(const Uuid&) const = default;
};

// The default image and other fixed assets are named by UUID.
inline constexpr Uuid kDefaultImageUuid{0x0d5a9a7c6f1e4a3bULL, 0x8c2e9f0b7d6a5e41ULL};

using AssetKey = std::variant<AssetIndex, Uuid>;

template <class A>
struct AssetId {
    AssetKey key;
    bool operator==(const AssetId&) const = default;
    auto operator<=>(const AssetId&) const = default;
};

struct UntypedAssetId {
    velor_utils::TypeId type = nullptr;
    AssetKey key;
    bool operator==(const UntypedAssetId&) const = default;
    template <class A>
    static UntypedAssetId of(AssetId<A> id) {
        return {velor_utils::type_id<A>(), id.key};
    }
};

// Slots whose last strong handle went; the store drains it once per frame.
class DropQueue {
public:
    void push(AssetIndex index) {
        std::lock_guard lock(mutex_);
        dropped_.push_back(index);
    }
    std::vector<AssetIndex> drain() {
        std::lock_guard lock(mutex_);
        return std::exchange(dropped_, {});
    }

private:
    std::mutex mutex_;
    std::vector<AssetIndex> dropped_;
};

class StrongReference {
public:
    StrongReference(AssetIndex index, std::shared_ptr<DropQueue> queue, std::optional<std::string> path)
        : index_(index), queue_(std::move(queue)), path_(std::move(path)) {}
    StrongReference(const StrongReference&) = delete;
    StrongReference& operator=(const StrongReference&) = delete;
    ~StrongReference() { queue_->push(index_); }
    AssetIndex index() const { return index_; }
    const std::optional<std::string>& path() const { return path_; }

private:
    AssetIndex index_;
    std::shared_ptr<DropQueue> queue_;
    std::optional<std::string> path_;
};

template <class A>
class Handle {
public:
    Handle() : value_(AssetId<A>{Uuid{}}) {}
    explicit Handle(std::shared_ptr<StrongReference> strong) : value_(std::move(strong)) {}
    explicit Handle(AssetId<A> weak) : value_(weak) {}

    AssetId<A> id() const {
        if (const auto* strong = std::get_if<std::shared_ptr<StrongReference>>(&value_)) return {(*strong)->index()};
        return std::get<AssetId<A>>(value_);
    }
    UntypedAssetId untyped_id() const { return UntypedAssetId::of(id()); }
    bool is_strong() const { return std::holds_alternative<std::shared_ptr<StrongReference>>(value_); }
    Handle weak() const { return Handle(id()); }
    std::optional<std::string> path() const {
        if (const auto* strong = std::get_if<std::shared_ptr<StrongReference>>(&value_)) return (*strong)->path();
        return std::nullopt;
    }
    bool operator==(const Handle& other) const { return id() == other.id(); }
    // The shared reference of a strong handle (null for a weak one).
    std::shared_ptr<StrongReference> strong_reference() const {
        const auto* strong = std::get_if<std::shared_ptr<StrongReference>>(&value_);
        return strong ? *strong : nullptr;
    }

private:
    std::variant<std::shared_ptr<StrongReference>, AssetId<A>> value_;
};

}  // namespace velor_app::asset
