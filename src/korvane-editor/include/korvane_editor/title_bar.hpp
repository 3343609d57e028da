#pragma once
// The title bar drawn inside the window: a fixed-height strip with a centred
// label (the window title, then the document path elided at the front), a
// background that moves the window when dragged and toggles maximize on a
// double click, and, for a frameless window, three drawn window buttons.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "korvane_editor/rect.hpp"
#include "korvane_editor/style.hpp"
#include "velor_app/app.hpp"

namespace korvane_editor::title_bar {

inline constexpr std::string_view kSeparator = " - ";
inline constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

enum class WindowButtonKind : uint8_t { Close = 0, Restore = 1, Maximize = 2, Minimize = 3 };

struct TitleBarContext {
    std::string title;
    bool maximized = false;
    bool focused = true;
    bool frameless = false;
    bool windowed = true;
};

// The document label's horizontal band inside the content rectangle.
struct Band {
    float left = 0.0f, right = 0.0f;
    float width() const { return right - left; }
};
Band label_band(const Rect& content, const style::EditorStyle& style, bool frameless, bool windowed);

// Where the label's pieces go: the title and separator at title_x, the
// document at document_x, or an ellipsis there and the document's tail
// right-aligned to the band's right edge.
struct LabelLayout {
    float title_x = 0.0f;
    bool document_shown = false;
    float document_x = 0.0f;
    bool ellipsis = false;
    bool tail = false;  // false: the ellipsis alone
};
using TextWidth = std::function<float(std::string_view)>;
LabelLayout layout_label(std::string_view title, const std::optional<std::string>& document, const Band& band,
                         const TextWidth& width);

// The frameless window's buttons from the content's right edge leftwards:
// close, maximize or restore, minimize.
struct WindowButton {
    WindowButtonKind kind;
    Rect rect;
};
std::array<WindowButton, 3> window_buttons(const Rect& content, const style::EditorStyle& style, bool maximized);

struct TitleBar {
    // Draws the bar across the top of `area` when the window chrome asks for
    // one and there is exactly one primary window; the height it took.
    static float draw(const Rect& area, velor_app::World& world, const std::optional<std::string>& document);
};

}  // namespace korvane_editor::title_bar
