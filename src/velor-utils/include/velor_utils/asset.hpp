#pragma once
// A model's assets of one kind (height fields, ...) in load order, each
// reachable by its index and, when it has one, by its name. The set is a
// model component, so it answers the dynamically typed view as itself.

#include <cstddef>
#include <ranges>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "velor_utils/any.hpp"
#include "velor_utils/detail/consume.hpp"
#include "velor_utils/fatal.hpp"
#include "velor_utils/type_id.hpp"

namespace velor_utils::asset {

// The set is built from a table keyed by these names, so a duplicate is a bug.
inline constexpr const char kAssetNameExists[] = "asset name already exists: {}";

// An asset exposes an optional name: name() gives something that tests as set
// or unset and, when set, dereferences to text.
template <class T>
concept Asset = requires(const T& asset) {
    static_cast<bool>(asset.name());
    std::string(*asset.name());
};

template <Asset T>
class AssetSet : public any::AsAny {
public:
    AssetSet() = default;

    // The assets in the order given; an rvalue container is consumed.
    template <std::ranges::input_range Sequence>
    explicit AssetSet(Sequence&& sequence) {
        if constexpr (std::ranges::sized_range<Sequence>) assets.reserve(std::ranges::size(sequence));
        for (auto&& asset : sequence) {
            push(T(velor_utils::detail::consume_element<Sequence>(std::forward<decltype(asset)>(asset))));
        }
    }

    TypeId type_key() const override { return type_id<AssetSet>(); }

    // In load order; an asset's position here is its index.
    std::vector<T> assets;
    // Every named asset's index; unnamed assets have no entry.
    std::unordered_map<std::string, std::size_t> names;

private:
    void push(T asset) {
        if (const auto& name = asset.name()) {
            auto [it, inserted] = names.try_emplace(std::string(*name), assets.size());
            if (!inserted) fatal(fmt::format(kAssetNameExists, it->first));
        }
        assets.push_back(std::move(asset));
    }
};

}  // namespace velor_utils::asset
