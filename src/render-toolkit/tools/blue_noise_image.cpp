// Writes the tracers' blue-noise image to the PNG file named on the command line.
#include <cstdio>

#include "render_toolkit/ssgi/blue_noise.hpp"
#include "velor_pbr/png_file.hpp"
#include "velor_utils/command_line.hpp"

constexpr const char* kUsage =
    "usage: blue-noise-image OUTPUT.png\n"
    "Writes the tracers' blue-noise image to the PNG file OUTPUT.png.\n";

int main(int argc, char** argv) {
    // Tested before the argument count, so a request for help isn't answered as a usage error.
    if (velor_utils::command_line::asks_for_help(argc, argv)) return velor_utils::command_line::print_usage(kUsage);
    // The program name plus one path makes 2. Wrong usage exits with 2 and a failed write with 1,
    // so scripts can tell them apart.
    if (argc != 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const auto written = velor_pbr::write_png(argv[1], render_toolkit::ssgi::blue_noise_image());
    if (!written) {
        std::fprintf(stderr, "%s\n", written.error().c_str());
        return 1;
    }
    return 0;
}
