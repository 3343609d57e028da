/*
 * Turns a gizmo line style into text, with the two scales spelled out for the dashed kind only.
 */
#include "render_toolkit/gizmo_config.hpp"

#include <fmt/format.h>

namespace render_toolkit {

namespace {

// The shortest text that reads back as `v`, always with a fraction ("5.0", "0.25").
std::string number_text(float v) {
    std::string text = fmt::format("{}", v);
    // Searching for e, n and i as well spares exponents, nan and inf: 5 prints as "5" and becomes
    // "5.0", while 1e+20 is left alone.
    if (text.find_first_of(".eni") == std::string::npos) text += ".0";
    return text;
}

}  // namespace

std::string line_style_text(const GizmoLineStyle& style) {
    switch (style.kind) {
        case GizmoLineStyle::Kind::Solid:
            return "Solid";
        case GizmoLineStyle::Kind::Dotted:
            return "Dotted";
        case GizmoLineStyle::Kind::Dashed:
            break;
    }
    return fmt::format("Dashed {{ gap_scale: {}, line_scale: {} }}", number_text(style.gap_scale),
                       number_text(style.line_scale));
}

}  // namespace render_toolkit
