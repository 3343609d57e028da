#!/usr/bin/env bash
# Configures (once) and builds one build tree: build/ by default, build-sanitize/ with --sanitize.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=build
cmake_args=(-G Ninja -DCMAKE_BUILD_TYPE=Release)
if [ "${1:-}" = "--sanitize" ]; then
  build_dir=build-sanitize
  cmake_args=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELORIN_SANITIZE=ON -DVELORIN_BUILD_BENCH=OFF)
fi

if [ ! -f "$build_dir/build.ninja" ]; then
  cmake -S . -B "$build_dir" "${cmake_args[@]}"
fi
cmake --build "$build_dir" --parallel "$(nproc)"
