#pragma once
// A map that keeps insertion order, looked up by key: the scene graph's
// records iterate in traversal order.

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace usd2kvr {

template <class T>
class OrderedMap {
public:
    // False (and no change) when the key is present.
    bool insert(std::string key, T value) {
        if (index_.contains(key)) return false;
        index_.emplace(key, entries_.size());
        entries_.emplace_back(std::move(key), std::move(value));
        return true;
    }
    const T* find(const std::string& key) const {
        const auto it = index_.find(key);
        return it == index_.end() ? nullptr : &entries_[it->second].second;
    }
    bool contains(const std::string& key) const { return index_.contains(key); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    std::vector<std::pair<std::string, T>> take() && {
        index_.clear();
        return std::move(entries_);
    }

private:
    std::vector<std::pair<std::string, T>> entries_;
    std::map<std::string, std::size_t, std::less<>> index_;
};

}  // namespace usd2kvr
