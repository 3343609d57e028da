// Debian's stb_image decoder, compiled with the fuzz target's own
// instrumentation so that the sanitizers and the coverage see inside it.
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
