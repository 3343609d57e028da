// Every schema table checked against its record: the keys the element model
// declares (counted from the element tables of the format), each member bound
// once, the key forms, and the position key where the record keeps one.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "member_item.hpp"
#include "vazo_vivaru/model/mujoco.hpp"

namespace vazo_vivaru::de_wrap {
namespace {

// The flags start out true and are only ever cleared, so one bad field is enough to fail its table
// and no later field can hide it. The counts cover the whole table: keys includes the alias
// entries, and aliases tells how many of them there are.
struct TableFacts {
    size_t keys = 0;
    size_t aliases = 0;
    bool keys_unique = true;
    bool key_forms_valid = true;  // "@attr" for values, tags for records, "$value" for choices
    bool members_bound_once = true;
    bool info_key_matches = true;  // "@__info" exactly when the member is a SourceInfo
    bool aliases_follow_their_key = true;
};

// Walks the field table of R at compile time and gathers the outcome in one record, without
// asserting anything itself. Fields are visited in table order, which the alias rule depends on.
template <class R>
TableFacts facts() {
    constexpr auto& fields = Schema<R>::fields;
    constexpr size_t count = std::tuple_size_v<std::decay_t<decltype(fields)>>;
    TableFacts out;
    out.keys = count;
    std::set<std::string_view> keys;
    // The entries of the tuple have different types, so a run-time loop cannot visit them. The
    // index pack is expanded into one immediately called lambda per field, and the comma fold runs
    // them from left to right.
    [&]<size_t... I>(std::index_sequence<I...>) {
        (
            [&] {
                // A constexpr copy lets the field's type, and with it the member type, drive the
                // compile-time branches below.
                constexpr auto field = std::get<I>(fields);
                using Member = typename decltype(field)::member_type;
                using Item = test::ItemOf<Member>;
                if (!keys.insert(field.key).second) out.keys_unique = false;
                const bool is_info = std::is_same_v<Member, SourceInfo>;
                // Cleared in both directions: by a SourceInfo member under another key, and by the
                // info key on a member of another type.
                if (is_info != (field.key == kInfoKey)) out.info_key_matches = false;
                // Reading the first character requires that no key in a table is empty.
                const bool attribute = field.key.front() == '@';
                const bool record = HasSchema<Item> || IsNewtype<Item>;
                const bool choice = IsChoice<Item>;
                // A choice and the "$value" key must come together, so either one without the
                // other clears the flag.
                if (choice != (field.key == kValueKey)) out.key_forms_valid = false;
                // Exactly one of attribute and record may hold. A record under "@pos" makes both
                // true and a plain number under a tag makes both false, and equality catches the
                // two cases at once. Choices are settled above, and the info member by its own
                // flag.
                if (!choice && !is_info && attribute == record) out.key_forms_valid = false;
                // An alias has to stand directly behind an entry for the same member. Several
                // aliases in a row pass, since each is compared with the entry just before it,
                // while an alias in first place has nothing to follow and fails.
                if (field.alias) {
                    ++out.aliases;
                    if constexpr (I > 0) {
                        constexpr auto before = std::get<I - 1>(fields);
                        // Pointers to members of different types cannot be compared, so the types
                        // must match before the comparison is even compiled. A different type
                        // already means a different member.
                        if constexpr (std::is_same_v<typename decltype(before)::member_type, Member>) {
                            if (before.member != field.member) out.aliases_follow_their_key = false;
                        } else {
                            out.aliases_follow_their_key = false;
                        }
                    } else {
                        out.aliases_follow_their_key = false;
                    }
                }
                // No two keys fill one member, aliases aside.
                [&]<size_t... J>(std::index_sequence<J...>) {
                    (
                        [&] {
                            // Only earlier entries are visited (J < I), so each pair of fields is
                            // compared once. For the first field the pack is empty and nothing
                            // runs.
                            constexpr auto other = std::get<J>(fields);
                            if constexpr (std::is_same_v<typename decltype(other)::member_type, Member>) {
                                if (other.member == field.member && !field.alias) out.members_bound_once = false;
                            }
                        }(),
                        ...);
                }
                (std::make_index_sequence<I>());
            }(),
            ...);
    }
    (std::make_index_sequence<count>());
    return out;
}

// Takes the number of keys without aliases. The subtraction cannot wrap, because every alias was
// also counted as a key. The trace puts the table's name on each failure, which would otherwise
// not tell which of the many calls it came from.
template <class R>
void check(size_t expected_keys, size_t expected_aliases = 0) {
    const TableFacts f = facts<R>();
    SCOPED_TRACE(std::string(Schema<R>::name));
    EXPECT_EQ(f.keys - f.aliases, expected_keys);
    EXPECT_EQ(f.aliases, expected_aliases);
    EXPECT_TRUE(f.keys_unique);
    EXPECT_TRUE(f.key_forms_valid);
    EXPECT_TRUE(f.members_bound_once);
    EXPECT_TRUE(f.info_key_matches);
    EXPECT_TRUE(f.aliases_follow_their_key);
}

// A key added to or removed from a schema needs its number changed here. The checks do not abort,
// so one run reports every table that is off.
TEST(SchemaTest, EveryTableMatchesItsRecord) {
    using namespace model;
    check<Mujoco>(16);
    check<Compiler>(9);
    check<MjcfOption>(12);
    check<Flag>(10);
    check<SceneStatistic>(3);
    check<Custom>(2);
    check<Numeric>(4);
    check<Text>(3);
    check<Extension>(1);
    check<PluginDeclear>(2);
    check<PluginInstance>(3);
    check<PluginConfig>(2);
    check<Keyframe>(1);
    check<keyframe::Key>(6);
    check<DefaultClass>(18);
    check<Equality>(6);
    check<Body>(15);
    check<Frame>(10);
    check<Replicate>(6);
    check<Attach>(4);
    check<Inertia>(10);
    check<Joint>(24);
    check<FreeJoint>(3);
    check<Geom>(32);
    // The table holds 16 entries: 15 keys and one further spelling of one of them.
    check<Site>(15, 1);
    check<Light>(20);
    check<Camera>(19);
    check<GaussianSplat>(13);
    check<Asset>(7);
    check<Mesh>(12);
    check<HField>(8);
    check<Texture>(16);
    check<Material>(16);
    check<Layer>(2);
    check<asset::Model>(3);
    check<GaussianCloud>(4);
    check<LidarAsset>(11);
    check<Actuator>(1);
    check<General>(20);
    check<Motor>(11);
    check<Position>(17);
    check<Velocity>(12);
    check<Adhesion>(13);
    check<Contact>(2);
    check<Pair>(12);
    check<Exclude>(4);
    check<EqualitySet>(3);
    check<EqualityConnect>(11);
    check<EqualityJoint>(9);
    check<EqualityWeld>(13);
    check<Tendon>(1);
    check<Fixed>(19);
    check<TendonAttrs>(16);
    // Qualified because plain Joint names the body's joint, which is checked above with 24 keys.
    check<tendon::Joint>(2);
    check<Visual>(10);
    check<HeadLight>(5);
    check<VisualGlobal>(7);
    check<Quality>(3);
    check<Mapping>(6);
    check<VisualColor>(6);
    check<Probe>(3);
    check<Ssao>(1);
    check<Ssgi>(9);
    check<Tonemapping>(1);
    check<SensorSet>(39);
    check<SensorSite>(6);
    check<SensorJoint>(6);
    check<SensorTendon>(6);
    check<SensorActuator>(6);
    check<SensorBody>(6);
    check<SensorGeom>(9);
    check<SensorFrame>(9);
    check<SensorContact>(12);
    check<SensorLidar>(6);
}

// Needs both sets because a table can fail either way: the same word listed for two values, or two
// words listed for one value. insert reports a repeat through its second result, and the word is
// printed to point at the entry.
template <class E>
void check_keywords(size_t expected_words) {
    SCOPED_TRACE(std::string(Keywords<E>::name));
    const auto& words = Keywords<E>::words;
    EXPECT_EQ(words.size(), expected_words);
    std::set<std::string_view> texts;
    std::set<E> values;
    for (const auto& keyword : words) {
        EXPECT_TRUE(texts.insert(keyword.word).second) << keyword.word;
        EXPECT_TRUE(values.insert(keyword.value).second) << keyword.word;
        EXPECT_FALSE(keyword.name.empty());
    }
}

TEST(SchemaTest, KeywordSetsListEachWordAndValueOnce) {
    using namespace model;
    check_keywords<AngleUnit>(2);
    check_keywords<EulerSeq>(6);
    check_keywords<FlagState>(2);
    check_keywords<LimitedType>(3);
    check_keywords<JointType>(4);
    check_keywords<GeomType>(9);
    check_keywords<SiteType>(4);
    check_keywords<LightType>(3);
    check_keywords<TrackMode>(5);
    check_keywords<TextureType>(7);
    check_keywords<Builtin>(5);
    check_keywords<BuiltInMark>(4);
    check_keywords<TextureColorSpace>(2);
    check_keywords<MaterialRole>(7);
    check_keywords<DynType>(6);
    check_keywords<GainType>(4);
    check_keywords<BiasType>(4);
    check_keywords<ObjectType>(5);
    check_keywords<LidarExclude>(3);
    check_keywords<ContactSensorData>(7);
    check_keywords<ContactSensorReduce>(4);
    check_keywords<LidarAssetPattern>(2);
    check_keywords<ToneMappingMethod>(2);
    // The two lookups give different texts: one the C++ name of the enumerator, the other the word
    // written in MJCF. They have to differ for D2, as a C++ name cannot begin with a digit.
    EXPECT_EQ(enumerator_name(TrackMode::TargetBodyCom), "TargetBodyCom");
    EXPECT_EQ(keyword_of(TextureType::D2), "2d");
}

}  // namespace
}  // namespace vazo_vivaru::de_wrap
