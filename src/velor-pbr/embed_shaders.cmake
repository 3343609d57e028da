# Writes OUTPUT: a C++ unit defining velor_pbr::add_embedded_shaders with the
# text of every file of SHADERS (a |-list), named by its file name.
string(REPLACE "|" ";" SHADERS "${SHADERS}")
set(body "")
foreach(shader IN LISTS SHADERS)
  get_filename_component(name "${shader}" NAME)
  file(READ "${shader}" text)
  string(APPEND body "    library.add(\"${name}\", R\"velorin_shader(${text})velorin_shader\");\n")
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Generated from src/velor-pbr/shaders by embed_shaders.cmake.\n#include \"velor_pbr/embedded_shaders.hpp\"\n\nnamespace velor_pbr {\n\nvoid add_embedded_shaders(velor_gpu::ShaderLibrary& library) {\n${body}}\n\n}  // namespace velor_pbr\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
