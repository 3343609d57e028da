#pragma once
// The prefiltering programs as GLSL 450 text: a fullscreen triangle, and one
// fragment source with two entry points, panoramaToCubeMap and filterCubeMap.

namespace IBLLib::shaders {

extern const char* const kFullscreenVertex;
extern const char* const kFilter;

}  // namespace IBLLib::shaders
