#pragma once
// Combining two values of one settings type: repeated scene-file sections
// folded into the first, default classes filled into elements, one scene
// merged into another.
//
// merge(receiver, incoming, strategy) changes the receiver in place and
// consumes the incoming value. Optionals, lists and string-keyed maps have
// fixed rules below; a record type merges its fields one by one from its
// field table (merge_record), so that each record lists its fields once.
// A failed merge is not rolled back: what was merged before it stays.

#include <cstdint>
#include <iterator>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <tsl/ordered_map.h>

#include "velor_utils/detail/consume.hpp"
#include "velor_utils/fatal.hpp"
#include "velor_utils/result.hpp"

namespace velor_utils::merge {

enum class MergeStrategy : std::uint8_t {
    KeepExisting = 0,  // the receiving value stays
    Overwrite = 1,     // the incoming value replaces it
    NoConflict = 2,    // two values present is an error
};

using MergeResult = Result<void, std::string>;

inline constexpr std::string_view kOptionConflict = "Conflict found during merge_no_conflict for Option";
inline constexpr const char kKeyConflict[] = "Conflict key found during merge_no_conflict: {}";
inline constexpr std::string_view kFieldConflict = "Conflict found during merge_no_conflict for field ";
// KeepExisting and Overwrite cannot fail on optionals, lists, maps and records.
inline constexpr std::string_view kUnreachable = "unreachable";

// Settings tables keyed by name keep their insertion order, so that a merged
// table prints and iterates the same way every run.
template <class Value>
using StringMap = tsl::ordered_map<std::string, Value>;

template <class Map>
concept StringKeyedMap = std::same_as<typename Map::key_type, std::string> &&
    requires(Map map, std::string key, typename Map::mapped_type value) {
    map.find(key);
    map.try_emplace(std::move(key), std::move(value));
    map.insert_or_assign(std::move(key), std::move(value));
};

// A record type: merges itself from another value of its type.
template <class Record>
concept MergeRecord = requires(Record& receiver, Record&& incoming, MergeStrategy strategy) {
    { receiver.merge(std::move(incoming), strategy) } -> std::same_as<MergeResult>;
};

// An optional is merged as a whole: the contained value is never merged inside.
template <class T>
MergeResult merge(std::optional<T>& receiver, std::optional<T>&& incoming, MergeStrategy strategy) {
    if (!incoming.has_value()) return {};
    if (!receiver.has_value()) {
        receiver = std::move(incoming);
        return {};
    }
    switch (strategy) {
        case MergeStrategy::KeepExisting:
            break;
        case MergeStrategy::Overwrite:
            receiver = std::move(incoming);
            break;
        case MergeStrategy::NoConflict:
            return error(std::string(kOptionConflict));
    }
    incoming.reset();
    return {};
}

// Lists concatenate under every strategy; equal elements are not detected.
template <class T, class Allocator>
MergeResult merge(std::vector<T, Allocator>& receiver, std::vector<T, Allocator>&& incoming,
                  MergeStrategy /*strategy*/) {
    // insert grows the storage geometrically; a reserve to the exact size
    // would copy the whole list on every merge of a long run of them.
    receiver.insert(receiver.end(), std::make_move_iterator(incoming.begin()), std::make_move_iterator(incoming.end()));
    incoming.clear();
    return {};
}

namespace detail {
// The mutable value of a map entry (ordered maps hand it out through value()).
template <class Iterator>
auto& mapped_value(Iterator& it) {
    if constexpr (requires { it.value(); }) {
        return it.value();
    } else {
        return it->second;
    }
}
}  // namespace detail

// Map values are never merged inside: a key present on both sides is kept,
// replaced as a whole, or a conflict that stops the merge.
template <StringKeyedMap Map>
MergeResult merge(Map& receiver, Map&& incoming, MergeStrategy strategy) {
    MergeResult result;
    for (auto it = incoming.begin(); it != incoming.end(); ++it) {
        const std::string& key = it->first;
        auto& value = detail::mapped_value(it);
        if (strategy == MergeStrategy::Overwrite) {
            receiver.insert_or_assign(key, std::move(value));
            continue;
        }
        if (receiver.find(key) == receiver.end()) {
            receiver.try_emplace(key, std::move(value));
        } else if (strategy == MergeStrategy::NoConflict) {
            result = error(fmt::format(kKeyConflict, key));
            break;
        }
    }
    incoming.clear();
    return result;
}

template <MergeRecord Record>
MergeResult merge(Record& receiver, std::type_identity_t<Record>&& incoming, MergeStrategy strategy) {
    return receiver.merge(std::move(incoming), strategy);
}

// A type with a merge rule: an optional, a list, a string-keyed map or a record.
template <class T>
concept Merge = requires(T& receiver, T&& incoming, MergeStrategy strategy) {
    { merge(receiver, std::move(incoming), strategy) } -> std::same_as<MergeResult>;
};

// A plain field (neither optional nor collection nor record): kept, replaced,
// or always a conflict named after the field.
template <class T>
MergeResult merge_plain(T& receiver, T&& incoming, MergeStrategy strategy, std::string_view field_name) {
    switch (strategy) {
        case MergeStrategy::KeepExisting:
            break;
        case MergeStrategy::Overwrite:
            receiver = std::move(incoming);
            break;
        case MergeStrategy::NoConflict:
            return error(std::string(kFieldConflict) + std::string(field_name));
    }
    return {};
}

// One field of a record, by the rule of its type.
template <class T>
MergeResult merge_field(T& receiver, T&& incoming, MergeStrategy strategy, std::string_view field_name) {
    if constexpr (Merge<T>) {
        return merge(receiver, std::move(incoming), strategy);
    } else {
        return merge_plain(receiver, std::move(incoming), strategy, field_name);
    }
}

// An entry of a record's field table: the field's name and its member pointer.
// merge_record accepts any descriptor with these two members, so a record's
// richer field table (defaults, readers, docs) serves merging as it is.
template <class Record, class T>
struct Field {
    std::string_view name;
    T Record::*member;
};

template <class Record, class T>
constexpr Field<Record, T> field(std::string_view name, T Record::*member) {
    return {name, member};
}

// The record convention: every field in table order, all with the given
// strategy, stopping at the first error.
template <class Record, class... Fields>
MergeResult merge_record(Record& receiver, Record&& incoming, MergeStrategy strategy,
                         const std::tuple<Fields...>& fields) {
    MergeResult result;
    std::apply(
        [&](const auto&... entry) {
            (void)((result = merge_field(receiver.*(entry.member), std::move(incoming.*(entry.member)), strategy,
                                         entry.name),
                    result.has_value()) &&
                   ...);
        },
        fields);
    return result;
}

// Fills what the receiver leaves unset from the defaults.
template <Merge T>
void merge_missing(T& receiver, T defaults) {
    if (!merge(receiver, std::move(defaults), MergeStrategy::KeepExisting)) fatal(kUnreachable);
}

// Folds a sequence into its first element, later elements winning field by
// field; nothing for an empty sequence. An rvalue container is consumed.
template <std::ranges::input_range Sequence>
requires Merge<std::ranges::range_value_t<Sequence>> std::optional<std::ranges::range_value_t<Sequence>> merge_all(
    Sequence&& sequence) {
    using T = std::ranges::range_value_t<Sequence>;
    std::optional<T> folded;
    for (auto&& element : sequence) {
        T value(velor_utils::detail::consume_element<Sequence>(std::forward<decltype(element)>(element)));
        if (!folded) {
            folded.emplace(std::move(value));
        } else if (!merge(*folded, std::move(value), MergeStrategy::Overwrite)) {
            fatal(kUnreachable);
        }
    }
    return folded;
}

}  // namespace velor_utils::merge
