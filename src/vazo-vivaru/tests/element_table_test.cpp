// The table of what the MJCF reader reads, walked from its own schema tables
// (every element under <mujoco>, its attributes, the words of each keyword
// attribute), against the copy in the page for users of other MJCF readers.
// A key outside these tables is warned of and dropped; a keyword outside its
// words is refused. On a difference the walked table is written beside the
// test binary, to be pasted between the page's markers.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <variant>

#include "member_item.hpp"
#include "vazo_vivaru/model/mujoco.hpp"

namespace vazo_vivaru::de_wrap {
namespace {

constexpr std::string_view kBegin = "<!-- mjcf-reader-table:begin -->";
constexpr std::string_view kEnd = "<!-- mjcf-reader-table:end -->";

using vazo_vivaru::test::ItemOf;

struct Row {
    std::string tag;
    std::set<std::string> parents;
    std::vector<std::string> attributes;
};
// Keyed by tag and record: <joint> in a body and in <equality> are two elements.
using Table = std::map<std::pair<std::string, std::type_index>, Row>;

template <class Keyword>
std::string words() {
    std::string out;
    for (const auto& keyword : Keywords<Keyword>::words) {
        if (!out.empty()) out += " \\| ";
        out += keyword.word;
    }
    return out;
}

template <class Record>
void walk(std::string_view tag, std::string_view parent, Table& table);

template <class Item>
void walk_item(std::string_view key, std::string_view parent, Table& table) {
    if constexpr (IsNewtype<Item>) {
        using Member = std::decay_t<decltype(std::declval<Item>().*Newtype<Item>::member)>;
        walk<Member>(key, parent, table);
    } else if constexpr (HasSchema<Item>) {
        walk<Item>(key, parent, table);
    } else if constexpr (IsChoice<Item>) {
        using Variant = decltype(Item::value);
        [&]<size_t... I>(std::index_sequence<I...>) {
            ((walk_item<std::variant_alternative_t<I, Variant>>(ChoiceTags<Item>::tags[I], parent, table)), ...);
        }(std::make_index_sequence<std::variant_size_v<Variant>>());
    }
}

template <class Record>
void walk(std::string_view tag, std::string_view parent, Table& table) {
    const auto key = std::pair{std::string(tag), std::type_index(typeid(Record))};
    const bool seen = table.contains(key);
    Row& row = table[key];
    if (!parent.empty()) row.parents.insert(std::string(parent));
    if (seen) return;
    row.tag = std::string(tag);
    constexpr auto& fields = Schema<Record>::fields;
    [&]<size_t... I>(std::index_sequence<I...>) {
        (
            [&] {
                constexpr auto field = std::get<I>(fields);
                using Member = typename decltype(field)::member_type;
                using Item = ItemOf<Member>;
                if (field.key == kInfoKey) return;
                if (field.key.front() == '@') {
                    std::string attribute(field.key.substr(1));
                    if constexpr (IsKeyword<Item>) attribute += " (" + words<Item>() + ")";
                    row.attributes.push_back(std::move(attribute));
                } else if (field.key == kValueKey) {
                    walk_item<Item>(field.key, tag, table);
                } else if (field.key.front() != '$') {
                    walk_item<Item>(field.key, tag, table);
                }
            }(),
            ...);
    }(std::make_index_sequence<std::tuple_size_v<std::decay_t<decltype(fields)>>>());
}

std::string markdown(const Table& table) {
    std::ostringstream out;
    out << "| Element | Inside | Attributes read (keyword words) |\n|---|---|---|\n";
    // In the order of the tags, then of where they stand: the same whatever the types' order.
    std::vector<const Row*> rows;
    for (const auto& entry : table) rows.push_back(&entry.second);
    std::sort(rows.begin(), rows.end(), [](const Row* a, const Row* b) {
        return std::tie(a->tag, a->parents, a->attributes) < std::tie(b->tag, b->parents, b->attributes);
    });
    for (const Row* each : rows) {
        const Row& row = *each;
        std::string parents;
        for (const std::string& parent : row.parents) parents += (parents.empty() ? "" : ", ") + ("`" + parent + "`");
        std::string attributes;
        for (const std::string& attribute : row.attributes) attributes += (attributes.empty() ? "" : ", ") + attribute;
        out << "| `" << row.tag << "` | " << (parents.empty() ? "-" : parents) << " | "
            << (attributes.empty() ? "-" : attributes) << " |\n";
    }
    return out.str();
}

TEST(ElementTableTest, ThePageListsWhatTheReaderReads) {
    Table table;
    walk<model::Mujoco>("mujoco", "", table);
    const std::string walked = markdown(table);
    EXPECT_GT(table.size(), 50u);

    std::ifstream file(VELORIN_DOCS_DIR "/coming-from-mujoco.md");
    ASSERT_TRUE(file) << VELORIN_DOCS_DIR "/coming-from-mujoco.md";
    const std::string page((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const size_t begin = page.find(kBegin);
    const size_t end = page.find(kEnd);
    ASSERT_NE(begin, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    const std::string held = page.substr(begin + kBegin.size() + 1, end - begin - kBegin.size() - 1);
    if (held != walked) std::ofstream("coming-from-mujoco.table.md") << walked;
    EXPECT_EQ(held, walked) << "the walked table is in coming-from-mujoco.table.md beside the test binary";
}

}  // namespace
}  // namespace vazo_vivaru::de_wrap
