#pragma once
// The client's error: a closed service, a bad argument, a capture that lost
// its answer, or another failure with its text.

#include <string>
#include <string_view>

namespace velor_render {

inline constexpr std::string_view kRenderClosed = "Render app is closed";

struct RenderError {
    enum class Kind { Closed, InvalidArgument, InvalidFile, Capture, Other };
    Kind kind = Kind::Other;
    std::string message;

    static RenderError closed() { return {Kind::Closed, std::string(kRenderClosed)}; }
    static RenderError other(std::string text) { return {Kind::Other, std::move(text)}; }
    static RenderError capture(std::string text) { return {Kind::Capture, std::move(text)}; }
};

}  // namespace velor_render
