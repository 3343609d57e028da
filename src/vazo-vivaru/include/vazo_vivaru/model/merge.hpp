#pragma once
// Merging element records, field by field from their schema tables.
//
// merge (keep existing, overwrite, no conflict): the foundation's rules per
// field (optionals whole, lists appended, plain fields by strategy); a list
// marked `completed` keeps the receiver's items and takes the incoming items
// beyond them under keep-existing.
//
// merge_to (inheritance between default classes): the target keeps what it
// sets and takes what it leaves unset; lists are appended; plain fields (the
// position, a pair's geoms) take the source's value; an optional record held
// on both sides is merged into recursively.

#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "vazo_vivaru/de_wrap/schema.hpp"
#include "velor_utils/merge.hpp"

namespace vazo_vivaru::model {

namespace detail {

// The field's name in messages: the key without '@' and leading '_'.
constexpr std::string_view field_name(std::string_view key) {
    while (!key.empty() && (key.front() == '@' || key.front() == '_')) key.remove_prefix(1);
    return key;
}

template <class T>
void complete_items(std::optional<std::vector<T>>& receiver, std::optional<std::vector<T>>&& incoming) {
    if (!incoming) return;
    if (!receiver) {
        receiver = std::move(incoming);
        return;
    }
    for (size_t i = receiver->size(); i < incoming->size(); ++i) receiver->push_back((*incoming)[i]);
}

}  // namespace detail

template <de_wrap::HasSchema R>
velor_utils::merge::MergeResult merge(R& receiver, R&& incoming, velor_utils::merge::MergeStrategy strategy) {
    velor_utils::merge::MergeResult result;
    std::apply(
        [&](const auto&... field) {
            (void)(([&] {
                if (field.alias) return true;
                auto& mine = receiver.*(field.member);
                auto&& theirs = std::move(incoming.*(field.member));
                if constexpr (requires { detail::complete_items(mine, std::move(theirs)); }) {
                    if (field.completes_items && strategy == velor_utils::merge::MergeStrategy::KeepExisting) {
                        detail::complete_items(mine, std::move(theirs));
                        return true;
                    }
                }
                result =
                    velor_utils::merge::merge_field(mine, std::move(theirs), strategy, detail::field_name(field.key));
                return result.has_value();
            }() && ...));
        },
        de_wrap::Schema<R>::fields);
    return result;
}

// Fills what receiver leaves unset from the class record; cannot fail.
template <de_wrap::HasSchema R>
void merge_keep_existing(R& receiver, R incoming) {
    (void)merge(receiver, std::move(incoming), velor_utils::merge::MergeStrategy::KeepExisting);
}

// The fields of Source's table that Target has (Target may derive from the
// records that declare them).
template <de_wrap::HasSchema Source, class Target>
void merge_to(Source&& source, Target& target) {
    std::apply(
        [&](const auto&... field) {
            (
                [&] {
                    using Declaring = typename std::decay_t<decltype(field)>::record_type;
                    using Member = typename std::decay_t<decltype(field)>::member_type;
                    if constexpr (std::is_base_of_v<Declaring, Target>) {
                        if (field.alias) return;
                        auto& mine = target.*(field.member);
                        auto&& theirs = std::move(source.*(field.member));
                        if constexpr (de_wrap::IsOptional<Member>::value) {
                            using Inner = typename Member::value_type;
                            if constexpr (de_wrap::HasSchema<Inner>) {
                                if (mine && theirs) {
                                    merge_to(std::move(*theirs), *mine);
                                } else if (!mine) {
                                    mine = std::move(theirs);
                                }
                            } else if constexpr (de_wrap::IsVector<Inner>::value) {
                                if (field.completes_items) {
                                    detail::complete_items(mine, std::move(theirs));
                                } else if (!mine) {
                                    mine = std::move(theirs);
                                }
                            } else if (!mine) {
                                mine = std::move(theirs);
                            }
                        } else if constexpr (de_wrap::IsVector<Member>::value) {
                            for (auto& item : theirs) mine.push_back(std::move(item));
                        } else {
                            mine = std::move(theirs);
                        }
                    }
                }(),
                ...);
        },
        de_wrap::Schema<std::decay_t<Source>>::fields);
}

}  // namespace vazo_vivaru::model
