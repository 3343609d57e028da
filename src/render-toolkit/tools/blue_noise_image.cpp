// Writes the tracers' blue-noise image to the PNG file named on the command line.
#include <cstdio>

#include "render_toolkit/ssgi/blue_noise.hpp"
#include "velor_pbr/png_file.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: blue-noise-image OUTPUT.png\n");
        return 2;
    }
    const auto written = velor_pbr::write_png(argv[1], render_toolkit::ssgi::blue_noise_image());
    if (!written) {
        std::fprintf(stderr, "%s\n", written.error().c_str());
        return 1;
    }
    return 0;
}
