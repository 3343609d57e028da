#pragma once
// What Input calls the window's keys and mouse buttons: one table a kind,
// each name beside its code, from which the names by code are laid out.
// The keys' names come from the window layer's key table; keys it names
// none (the keypad, modifiers, Tab, F13 on) and buttons past the middle
// one read "null".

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
#define RENDER_TOOLKIT_KEY(code, window_key, name) {render_toolkit::KeyCode::code, name},
#include "render_toolkit/key_table.inc"
#undef RENDER_TOOLKIT_KEY
};

inline constexpr InputName<render_toolkit::MouseButton> kMouseNames[] = {
    {render_toolkit::MouseButton::Left, "left"},
    {render_toolkit::MouseButton::Right, "right"},
    {render_toolkit::MouseButton::Middle, "middle"},
};

// A table fit to look names up by: every code a real one and listed once,
// no name given twice (a script asks by name), and none the "null" of
// unnamed codes (an empty name: the code has none).
template <class Code, size_t N>
constexpr bool names_codes_once(const InputName<Code> (&table)[N]) {
    for (size_t i = 0; i < N; ++i) {
        if (static_cast<size_t>(table[i].code) >= static_cast<size_t>(Code::Count)) return false;
        if (table[i].name == kNoInputName) return false;
        for (size_t j = 0; j < i; ++j) {
            if (table[j].code == table[i].code) return false;
            if (!table[i].name.empty() && table[j].name == table[i].name) return false;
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
    for (const InputName<Code>& entry : table) {
        if (!entry.name.empty()) out[static_cast<size_t>(entry.code)] = entry.name;
    }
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
