# Project-wide compile settings and the helpers every library folder uses.

add_library(velorin_compile_options INTERFACE)
target_compile_options(velorin_compile_options INTERFACE
  -Wall -Wextra -Werror
  # g++ 12 reports false positives for std::optional members at -O3.
  $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>
  # Designated initialisers leave members with defaults out on purpose; g++ 12 warns about them.
  -Wno-missing-field-initializers
  # Results and error texts depend on exact float32 behaviour.
  -ffp-contract=off -fno-fast-math)
if(CMAKE_BUILD_TYPE STREQUAL "Release")
  target_compile_options(velorin_compile_options INTERFACE -O3)
endif()
if(VELORIN_NATIVE AND NOT VELORIN_SANITIZE)
  target_compile_options(velorin_compile_options INTERFACE -march=native)
endif()
# Coverage for libFuzzer targets (clang only; the fuzz targets link -fsanitize=fuzzer).
option(VELORIN_FUZZ "Build the libFuzzer targets and instrument every library for them (clang)" OFF)
if(VELORIN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VELORIN_FUZZ needs clang (libFuzzer)")
  endif()
  target_compile_options(velorin_compile_options INTERFACE -fsanitize=fuzzer-no-link)
endif()
if(VELORIN_SANITIZE)
  target_compile_options(velorin_compile_options INTERFACE
    # Line tables are all a sanitizer report needs; full debug information would
    # double the time and memory of the template-heavy units.
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -O1 -g1
    # Objects keep their line tables compressed too.
    -gz)
  # Every test executable links the static libraries' line tables again: the
  # linker compresses them, which keeps the tree at a fraction of its size.
  # The checks' static records hold pointers: packed relocations take a
  # third off every executable, which as plain entries would outweigh its code.
  target_link_options(velorin_compile_options INTERFACE -fsanitize=address,undefined
    -Wl,--compress-debug-sections=zlib -Wl,-z,pack-relative-relocs)
  # Archives list their members' paths instead of holding copies of them.
  foreach(lang C CXX)
    set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
    set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>")
  endforeach()
endif()

# The units that instantiate schema walks for every record (the MJCF reader,
# the scene document reader, the Python drafts, their tests) take several GiB
# each to compile; their targets share a job pool of their own, so
# that a build can run many more of the light units beside them.
# scripts/build.sh sizes the pool and the build's jobs from the free memory.
set(VELORIN_HEAVY_COMPILE_JOBS 0 CACHE STRING
    "Compile jobs at once in the memory-heavy targets (0: no pool of their own)")
if(VELORIN_HEAVY_COMPILE_JOBS GREATER 0)
  set_property(GLOBAL PROPERTY JOB_POOLS heavy_compile=${VELORIN_HEAVY_COMPILE_JOBS})
endif()

# velorin_heavy_compile(<target>...)
# Puts the targets' compile jobs into the pool of memory-heavy units.
function(velorin_heavy_compile)
  if(VELORIN_HEAVY_COMPILE_JOBS GREATER 0)
    set_target_properties(${ARGN} PROPERTIES JOB_POOL_COMPILE heavy_compile)
  endif()
endfunction()

# Test runs in the sanitizer build detect leaks; the suppressions file lists
# the few that third-party code makes on purpose, each with its reason.
set(VELORIN_TEST_ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/lsan.supp:print_suppressions=0")

# velorin_fuzz_target(<name> ENTRY <file> [SOURCES <file>...] LINK <targets>... CORPUS <dir>...)
# One fuzz entry (a file defining LLVMFuzzerTestOneInput): the libFuzzer
# executable <name> when VELORIN_FUZZ is on, and in every build with tests a
# replay of its seed corpora, registered with ctest as <folder>.FuzzReplay.<name>.
# SOURCES are compiled into both (a Debian library's code built with the
# target's instrumentation, say). Entries check error texts with fuzz_message.hpp.
set(VELORIN_FUZZ_REPLAY_MAIN "${CMAKE_CURRENT_LIST_DIR}/fuzz_replay_main.cpp")
set(VELORIN_FUZZ_INCLUDE_DIR "${CMAKE_CURRENT_LIST_DIR}")
function(velorin_fuzz_target name)
  cmake_parse_arguments(ARG "" "ENTRY" "SOURCES;LINK;CORPUS" ${ARGN})
  get_filename_component(folder "${CMAKE_CURRENT_SOURCE_DIR}" NAME)
  if(VELORIN_FUZZ)
    add_executable(${name} ${ARG_ENTRY} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LINK} velor-utils velorin_compile_options)
    target_include_directories(${name} PRIVATE ${VELORIN_FUZZ_INCLUDE_DIR})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  endif()
  if(VELORIN_BUILD_TESTS)
    add_executable(${name}-replay ${ARG_ENTRY} ${ARG_SOURCES} ${VELORIN_FUZZ_REPLAY_MAIN})
    target_link_libraries(${name}-replay PRIVATE ${ARG_LINK} velor-utils velorin_compile_options)
    target_include_directories(${name}-replay PRIVATE ${VELORIN_FUZZ_INCLUDE_DIR})
    add_test(NAME ${folder}.FuzzReplay.${name} COMMAND ${name}-replay ${ARG_CORPUS})
    # Leaks are the fuzzer's to find: the replay checks that no input crashes.
    set_tests_properties(${folder}.FuzzReplay.${name} PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
  endif()
endfunction()

# velorin_library(<folder-name> [SOURCES ...] [DEPENDS ...])
# Declares the library of one folder under src/: public headers in include/,
# sources in src/, tests in tests/. The target is named after the folder.
function(velorin_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;PRIVATE_DEPENDS" ${ARGN})
  if(ARG_SOURCES)
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${name} PUBLIC ${ARG_DEPENDS} PRIVATE velorin_compile_options ${ARG_PRIVATE_DEPENDS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${name} INTERFACE ${ARG_DEPENDS})
  endif()
  if(VELORIN_BUILD_TESTS AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/CMakeLists.txt)
    add_subdirectory(tests)
  endif()
endfunction()

# velorin_tests(<library> SOURCES ... [DEPENDS ...])
# One GoogleTest executable per library; every case is registered with ctest
# under "<library>." so that `ctest -R '^<library>'` selects one library.
# Parameterised suites name their cases with a name generator; NO_PRETTY_VALUES
# keeps gtest's printed parameter (raw bytes for a struct) out of the ctest name.
function(velorin_tests library)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  set(target ${library}-tests)
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${library} ${ARG_DEPENDS} velorin_compile_options
                        GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${target} TEST_PREFIX "${library}." DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                       PROPERTIES ENVIRONMENT "${VELORIN_TEST_ENVIRONMENT}")
endfunction()

# velorin_xvfb_test(<name> <screen> <command> [args...])
# A test run under a virtual X server of <screen> (e.g. 1024x768x24), when
# xvfb-run is installed, in the tests' environment. The servers run one at a time: `xvfb-run -a` picks a
# free display number, and two starting together can pick the same one. The
# server does not reset when its last client leaves, so a test that closes one
# window and opens the next does not find it restarting.
function(velorin_xvfb_test name screen)
  find_program(XVFB_RUN xvfb-run)
  if(NOT XVFB_RUN)
    return()
  endif()
  add_test(NAME ${name} COMMAND ${XVFB_RUN} -a -s "-screen 0 ${screen} -noreset" ${ARGN})
  set_tests_properties(${name} PROPERTIES RESOURCE_LOCK virtual_x_server ENVIRONMENT "${VELORIN_TEST_ENVIRONMENT}")
endfunction()
