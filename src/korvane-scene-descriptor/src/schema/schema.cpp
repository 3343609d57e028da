#include "korvane_scene_descriptor/schema/schema.hpp"

#include <fmt/format.h>

namespace korvane_scene_descriptor::schema {

std::string expectation(RecordForm form, std::string_view name) {
    switch (form) {
        case RecordForm::Struct:
            return fmt::format("struct {}", name);
        case RecordForm::StructVariant:
            return fmt::format("struct variant {}", name);
        case RecordForm::TupleStruct:
            return fmt::format("tuple struct {}", name);
    }
    return std::string(name);
}

std::string length_expectation(RecordForm form, std::string_view name, std::size_t count) {
    return fmt::format("{} with {} element{}", expectation(form, name), count, count == 1 ? "" : "s");
}

std::string enum_expectation(std::string_view name) { return fmt::format("enum {}", name); }

std::string expected_names_text(const std::string_view* names, std::size_t count) {
    if (count == 0) return "no variants";
    if (count == 1) return fmt::format("`{}`", names[0]);
    if (count == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
    std::string text = "one of ";
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) text += ", ";
        text += fmt::format("`{}`", names[i]);
    }
    return text;
}

}  // namespace korvane_scene_descriptor::schema
