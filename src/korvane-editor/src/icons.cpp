#include "korvane_editor/icons.hpp"

#include <array>
#include <utility>

namespace korvane_editor::icons {

namespace {

// Icon (UTF-8) -> stand-in within 16 bits that the symbol font draws.
constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kStandIns = {{
    {"\U0001F537", "\u25C6"},  // large blue diamond -> black diamond
    {"\U0001F539", "\u2B25"},  // small blue diamond -> black medium diamond
    {"\U0001F517", "\u26D3"},  // link -> chains
    {"\U0001F536", "\u25C8"},  // large orange diamond -> diamond containing a small one
    {"\U0001F504", "\u27F2"},  // anticlockwise arrows -> anticlockwise gapped circle arrow
    {"\U0001F501", "\u21BB"},  // repeat -> clockwise open circle arrow
    {"\U0001F4F7", "\u25D9"},  // camera -> inverse white circle
    {"\U0001F4C2", "\u25AD"},  // open folder -> white rectangle
    {"\U0001F4C4", "\u25A4"},  // page -> square with horizontal fill
    {"\U0001F50D", "\u2315"},  // magnifying glass -> telephone recorder
}};

}  // namespace

std::string drawable_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        bool replaced = false;
        if (static_cast<unsigned char>(text[i]) == 0xF0) {
            for (const auto& [icon, stand_in] : kStandIns) {
                if (text.substr(i, icon.size()) == icon) {
                    out += stand_in;
                    i += icon.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) out.push_back(text[i++]);
    }
    return out;
}

}  // namespace korvane_editor::icons
