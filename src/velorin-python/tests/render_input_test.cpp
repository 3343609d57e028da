// The Input snapshot filled from the client's input record: key and button
// names, clicked controls and the mouse ray.
#include <gtest/gtest.h>

#include <span>

#include "render_toolkit/input.hpp"
#include "velor_render/input.hpp"
#include "velorin_py/render/input_names.hpp"
#include "velorin_py/render/render_app.hpp"

namespace {

using render_toolkit::KeyCode;
using render_toolkit::MouseButton;
using velorin_py::render_app::PyInput;
namespace names_check = velorin_py::render_app;

// The record holds raw integers, so key enumerators are cast before they are stored.
uint32_t code(KeyCode key) { return static_cast<uint32_t>(key); }

TEST(RenderInput, NamesKeysButtonsAndTheRay) {
    velor_render::input::Input record;
    // Four held keys give three names below: ShiftLeft and ControlRight both read "null", and the
    // set keeps one.
    record.keyboard.pressed = {code(KeyCode::Escape), code(KeyCode::ShiftLeft), code(KeyCode::ControlRight),
                               code(KeyCode::F12)};
    record.keyboard.just_pressed = {code(KeyCode::A), code(KeyCode::Enter)};
    // Button 7 has no name and reads "null" beside "right"; it is not dropped.
    record.mouse.just_pressed = {static_cast<uint32_t>(MouseButton::Right), 7};
    record.control_events.clicked = {3, 9};
    record.mouse_ray = velor_render::input::Ray{{1.0f, 2.0f, 3.0f}, {0.0f, 0.0f, -1.0f}};

    PyInput input;
    input.just_pressed_keys.insert("w");  // a previous sync's content goes
    // Refilling replaces the sets and does not merge into them, so the "w" inserted above must be
    // gone from the result.
    input.refill(record);
    EXPECT_EQ(input.pressed_keys, (std::unordered_set<std::string_view>{"esc", "null", "f12"}));
    EXPECT_EQ(input.just_pressed_keys, (std::unordered_set<std::string_view>{"a", "enter"}));
    EXPECT_EQ(input.just_pressed_mouse, (std::unordered_set<std::string_view>{"right", "null"}));
    EXPECT_EQ(input.clicked, (std::unordered_set<uint64_t>{3, 9}));
    // The ray's two triples are laid out one after the other in a flat array of six floats.
    EXPECT_EQ(input.mouse_ray, (std::array<float, 6>{1.0f, 2.0f, 3.0f, 0.0f, 0.0f, -1.0f}));

    // A record without a ray leaves zeros; every set is emptied.
    input.refill(velor_render::input::Input{});
    EXPECT_EQ(input.mouse_ray, (std::array<float, 6>{}));
    EXPECT_TRUE(input.pressed_keys.empty() && input.just_pressed_keys.empty() && input.clicked.empty());
}

TEST(RenderInput, EveryKeyCodeHasAName) {
    velor_render::input::Input record;
    // Count is one past the last key code, so the loop holds down every key at once.
    for (uint32_t k = 0; k < static_cast<uint32_t>(KeyCode::Count); ++k) record.keyboard.pressed.insert(k);
    record.keyboard.pressed.insert(1000);  // beyond the table
    PyInput input;
    input.refill(record);
    // The names expected in full: these 10, then 10 digits, 26 letters and 12 function keys, 58 in
    // all.
    std::unordered_set<std::string_view> named{"=", "-", "enter", "space", "down", "left", "right", "up", "esc",
                                               "null"};
    static constexpr std::string_view kDigits[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
    static constexpr std::string_view kLetters[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m",
                                                    "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z"};
    static constexpr std::string_view kFunctions[] = {"f1", "f2", "f3", "f4",  "f5",  "f6",
                                                      "f7", "f8", "f9", "f10", "f11", "f12"};
    for (const auto& names : {std::span<const std::string_view>(kDigits), std::span<const std::string_view>(kLetters),
                              std::span<const std::string_view>(kFunctions)}) {
        named.insert(names.begin(), names.end());
    }
    // Set equality works in both directions: a name missing from the table fails, and so does one
    // that is not listed here.
    EXPECT_EQ(input.pressed_keys, named);
}

// Keys without a name all read "null": held together, the name stays while one of them is down.
TEST(RenderInput, UnnamedKeysAndButtonsReadNull) {
    const KeyCode unnamed[] = {KeyCode::Numpad5,  KeyCode::NumpadEnter, KeyCode::ShiftLeft, KeyCode::AltRight,
                               KeyCode::Tab,      KeyCode::Backspace,   KeyCode::F13,       KeyCode::F25,
                               KeyCode::Semicolon, KeyCode::Unidentified};
    for (const KeyCode key : unnamed) {
        velor_render::input::Input record;
        // Two different unnamed keys are held, yet one "null" is expected, because the names are
        // kept in a set.
        record.keyboard.pressed = {code(key), code(KeyCode::Numpad0)};
        record.keyboard.just_pressed = {code(key)};
        record.mouse.just_pressed = {static_cast<uint32_t>(MouseButton::Fourth)};
        PyInput input;
        input.refill(record);
        EXPECT_EQ(input.pressed_keys, (std::unordered_set<std::string_view>{"null"})) << code(key);
        EXPECT_EQ(input.just_pressed_keys, (std::unordered_set<std::string_view>{"null"})) << code(key);
        EXPECT_EQ(input.just_pressed_mouse, (std::unordered_set<std::string_view>{"null"}));
    }
}

TEST(RenderInput, EachCodeReadsTheNameItsTableEntryGives) {
    namespace names = velorin_py::render_app;
    // Reads one key and one button through a fresh PyInput. The sets are copied out, but their
    // string views are not deep copies, so the names must live in storage that outlasts the local
    // input.
    const auto pressed_alone = [](uint32_t key, uint32_t button) {
        velor_render::input::Input record;
        record.keyboard.pressed = {key};
        record.mouse.just_pressed = {button};
        PyInput input;
        input.refill(record);
        return std::pair{input.pressed_keys, input.just_pressed_mouse};
    };
    // The expectation comes from the table itself, so this checks the lookup and not the choice of
    // names. The button code 0 is a filler, since only the key set is compared.
    for (const auto& entry : names::kKeyNames) {
        // A table entry may have an empty name; such a key is expected to read as kNoInputName.
        const std::string_view name = entry.name.empty() ? names::kNoInputName : entry.name;
        EXPECT_EQ(pressed_alone(code(entry.code), 0).first, (std::unordered_set<std::string_view>{name})) << name;
    }
    // Button names are compared as they stand, without the fallback used for keys.
    for (const auto& entry : names::kMouseNames) {
        EXPECT_EQ(pressed_alone(0, static_cast<uint32_t>(entry.code)).second,
                  (std::unordered_set<std::string_view>{entry.name}))
            << entry.name;
    }
    // Fixes the modifiers to "null" independently of the table. The loop over kKeyNames would
    // simply follow if one of them were given a name.
    for (const KeyCode modifier : {KeyCode::ShiftLeft, KeyCode::ShiftRight, KeyCode::ControlLeft, KeyCode::ControlRight}) {
        EXPECT_EQ(pressed_alone(code(modifier), 0).first, (std::unordered_set<std::string_view>{"null"}));
    }
}

// The table check refuses what would make a name lookup ambiguous.
constexpr names_check::InputName<KeyCode> kTwiceW[] = {{KeyCode::W, "w"}, {KeyCode::W, "up"}};
// Two codes under one name: looking up "up" could not tell W from S.
constexpr names_check::InputName<KeyCode> kTwoNamedUp[] = {{KeyCode::W, "up"}, {KeyCode::S, "up"}};
// "null" is what unnamed keys read as, so no entry may claim it as its own name.
constexpr names_check::InputName<KeyCode> kNamedNull[] = {{KeyCode::W, "null"}};
// Count is the end marker and not a key, so an entry for it lies outside the range of codes.
constexpr names_check::InputName<KeyCode> kBeyond[] = {{KeyCode::Count, "count"}};
// These checks run at compile time, so a change that lets a bad table through stops the build.
static_assert(!names_check::names_codes_once(kTwiceW));
static_assert(!names_check::names_codes_once(kTwoNamedUp));
static_assert(!names_check::names_codes_once(kNamedNull));
static_assert(!names_check::names_codes_once(kBeyond));
// Empty names are exempt from the rule against repeats, so many keys can be listed without one.
constexpr names_check::InputName<KeyCode> kTwoUnnamed[] = {{KeyCode::W, ""}, {KeyCode::S, ""}};
static_assert(names_check::names_codes_once(kTwoUnnamed));

}  // namespace
