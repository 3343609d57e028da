// The Input snapshot filled from the client's input record: key and button
// names, clicked controls and the mouse ray.
#include <gtest/gtest.h>

#include "render_toolkit/input.hpp"
#include "velor_render/input.hpp"
#include "velorin_py/render/input_names.hpp"
#include "velorin_py/render/render_app.hpp"

namespace {

using render_toolkit::KeyCode;
using render_toolkit::MouseButton;
using velorin_py::render_app::PyInput;
namespace names_check = velorin_py::render_app;

uint32_t code(KeyCode key) { return static_cast<uint32_t>(key); }

TEST(RenderInput, NamesKeysButtonsAndTheRay) {
    velor_render::input::Input record;
    record.keyboard.pressed = {code(KeyCode::Escape), code(KeyCode::ShiftLeft), code(KeyCode::ControlRight),
                               code(KeyCode::F12)};
    record.keyboard.just_pressed = {code(KeyCode::A), code(KeyCode::Enter)};
    record.mouse.just_pressed = {static_cast<uint32_t>(MouseButton::Right), 7};
    record.control_events.clicked = {3, 9};
    record.mouse_ray = velor_render::input::Ray{{1.0f, 2.0f, 3.0f}, {0.0f, 0.0f, -1.0f}};

    PyInput input;
    input.just_pressed_keys.insert("w");  // a previous sync's content goes
    input.refill(record);
    EXPECT_EQ(input.pressed_keys, (std::unordered_set<std::string_view>{"esc", "null", "f12"}));
    EXPECT_EQ(input.just_pressed_keys, (std::unordered_set<std::string_view>{"a", "enter"}));
    EXPECT_EQ(input.just_pressed_mouse, (std::unordered_set<std::string_view>{"right", "null"}));
    EXPECT_EQ(input.clicked, (std::unordered_set<uint64_t>{3, 9}));
    EXPECT_EQ(input.mouse_ray, (std::array<float, 6>{1.0f, 2.0f, 3.0f, 0.0f, 0.0f, -1.0f}));

    // A record without a ray leaves zeros; every set is emptied.
    input.refill(velor_render::input::Input{});
    EXPECT_EQ(input.mouse_ray, (std::array<float, 6>{}));
    EXPECT_TRUE(input.pressed_keys.empty() && input.just_pressed_keys.empty() && input.clicked.empty());
}

TEST(RenderInput, EveryKeyCodeHasAName) {
    velor_render::input::Input record;
    for (uint32_t k = 0; k < static_cast<uint32_t>(KeyCode::Count); ++k) record.keyboard.pressed.insert(k);
    record.keyboard.pressed.insert(1000);  // beyond the table
    PyInput input;
    input.refill(record);
    EXPECT_EQ(input.pressed_keys,
              (std::unordered_set<std::string_view>{"w", "a", "s", "d", "e", "q", "f", "c", "f12", "enter", "esc",
                                                    "f11", "space", "f10", "p", "r", "null"}));
}

TEST(RenderInput, EachCodeReadsTheNameItsTableEntryGives) {
    namespace names = velorin_py::render_app;
    const auto pressed_alone = [](uint32_t key, uint32_t button) {
        velor_render::input::Input record;
        record.keyboard.pressed = {key};
        record.mouse.just_pressed = {button};
        PyInput input;
        input.refill(record);
        return std::pair{input.pressed_keys, input.just_pressed_mouse};
    };
    for (const auto& entry : names::kKeyNames) {
        EXPECT_EQ(pressed_alone(code(entry.code), 0).first, (std::unordered_set<std::string_view>{entry.name}))
            << entry.name;
    }
    for (const auto& entry : names::kMouseNames) {
        EXPECT_EQ(pressed_alone(0, static_cast<uint32_t>(entry.code)).second,
                  (std::unordered_set<std::string_view>{entry.name}))
            << entry.name;
    }
    for (const KeyCode modifier : {KeyCode::ShiftLeft, KeyCode::ShiftRight, KeyCode::ControlLeft, KeyCode::ControlRight}) {
        EXPECT_EQ(pressed_alone(code(modifier), 0).first, (std::unordered_set<std::string_view>{"null"}));
    }
}

// The table check refuses what would make a name lookup ambiguous.
constexpr names_check::InputName<KeyCode> kTwiceW[] = {{KeyCode::W, "w"}, {KeyCode::W, "up"}};
constexpr names_check::InputName<KeyCode> kTwoNamedUp[] = {{KeyCode::W, "up"}, {KeyCode::S, "up"}};
constexpr names_check::InputName<KeyCode> kNamedNull[] = {{KeyCode::W, "null"}};
constexpr names_check::InputName<KeyCode> kBeyond[] = {{KeyCode::Count, "count"}};
static_assert(!names_check::names_codes_once(kTwiceW));
static_assert(!names_check::names_codes_once(kTwoNamedUp));
static_assert(!names_check::names_codes_once(kNamedNull));
static_assert(!names_check::names_codes_once(kBeyond));

}  // namespace
