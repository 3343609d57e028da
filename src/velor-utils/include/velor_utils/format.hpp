#pragma once
// Text forms of values as the system prints them in messages.
//
//  display: shortest text that reads back to the same float32, never in
//           exponent form ("1", "0.5", "100000000000000000000", "NaN", "inf").
//  debug:   the same digits with a fractional part always shown ("1.0"), in
//           exponent form for very small or large magnitudes ("1e-7", "1e16").
//  quoted:  a string in double quotes with escapes ("a\"b\n"); the bytes of
//           invalid UTF-8 as \xNN ("Rend\xffr"), so the result is always UTF-8.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velor_utils::format {

std::string display(float value);
std::string display(double value);
std::string debug(float value);
std::string debug(double value);
std::string quoted(std::string_view text);

// "[0.0, 0.0, 1.01]"
std::string debug(std::span<const float> values);

// "Some(1.0)" / "None"
std::string debug(const std::optional<float>& value);

// "Some(\"name\")" / "None": an optional name as messages show it.
std::string debug_name(const std::optional<std::string>& name);

}  // namespace velor_utils::format
