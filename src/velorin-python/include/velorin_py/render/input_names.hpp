#pragma once
// What Input calls the window's keys and mouse buttons: one table a kind,
// each name beside its code, from which the names by code are laid out.
// Codes the tables leave out (the modifier keys) read "null".

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "render_toolkit/input.hpp"

namespace velorin_py::render_app {

inline constexpr std::string_view kNoInputName = "null";

template <class Code>
struct InputName {
    Code code;
    std::string_view name;
};

inline constexpr InputName<render_toolkit::KeyCode> kKeyNames[] = {
    {render_toolkit::KeyCode::W, "w"},         {render_toolkit::KeyCode::A, "a"},
    {render_toolkit::KeyCode::S, "s"},         {render_toolkit::KeyCode::D, "d"},
    {render_toolkit::KeyCode::E, "e"},         {render_toolkit::KeyCode::Q, "q"},
    {render_toolkit::KeyCode::F, "f"},         {render_toolkit::KeyCode::C, "c"},
    {render_toolkit::KeyCode::F12, "f12"},     {render_toolkit::KeyCode::Enter, "enter"},
    {render_toolkit::KeyCode::Escape, "esc"},  {render_toolkit::KeyCode::F11, "f11"},
    {render_toolkit::KeyCode::Space, "space"}, {render_toolkit::KeyCode::F10, "f10"},
    {render_toolkit::KeyCode::P, "p"},         {render_toolkit::KeyCode::R, "r"},
};

inline constexpr InputName<render_toolkit::MouseButton> kMouseNames[] = {
    {render_toolkit::MouseButton::Left, "left"},
    {render_toolkit::MouseButton::Right, "right"},
    {render_toolkit::MouseButton::Middle, "middle"},
};

// A table fit to look names up by: every code a real one and named once,
// no name given twice (a script asks by name), and none the "null" of
// unnamed codes.
template <class Code, size_t N>
constexpr bool names_codes_once(const InputName<Code> (&table)[N]) {
    for (size_t i = 0; i < N; ++i) {
        if (static_cast<size_t>(table[i].code) >= static_cast<size_t>(Code::Count)) return false;
        if (table[i].name.empty() || table[i].name == kNoInputName) return false;
        for (size_t j = 0; j < i; ++j) {
            if (table[j].code == table[i].code || table[j].name == table[i].name) return false;
        }
    }
    return true;
}
static_assert(names_codes_once(kKeyNames));
static_assert(names_codes_once(kMouseNames));

// The names by code, "null" where the table names none.
template <class Code, size_t N>
constexpr std::array<std::string_view, static_cast<size_t>(Code::Count)> names_by_code(
    const InputName<Code> (&table)[N]) {
    std::array<std::string_view, static_cast<size_t>(Code::Count)> out{};
    out.fill(kNoInputName);
    for (const InputName<Code>& entry : table) out[static_cast<size_t>(entry.code)] = entry.name;
    return out;
}

inline constexpr auto kKeyNamesByCode = names_by_code(kKeyNames);
inline constexpr auto kMouseNamesByCode = names_by_code(kMouseNames);

// A reported code's name; codes beyond the window's read "null" too.
template <size_t N>
constexpr std::string_view name_of_code(const std::array<std::string_view, N>& by_code, uint32_t code) {
    return code < N ? by_code[code] : kNoInputName;
}

}  // namespace velorin_py::render_app
