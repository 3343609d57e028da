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
# Some test units (the schema-driven readers instantiated for every record)
# take several GiB to compile under the sanitizers: run no more jobs than the
# memory holds, about 1.5 GiB a job (3 GiB in the sanitizer build).
per_job_kib=1572864
[ "${1:-}" = "--sanitize" ] && per_job_kib=3145728
available_kib=$(awk '/MemAvailable/ {print $2}' /proc/meminfo)
jobs=$(( available_kib / per_job_kib ))
[ "$jobs" -lt 1 ] && jobs=1
[ "$jobs" -gt "$(nproc)" ] && jobs=$(nproc)
cmake --build "$build_dir" --parallel "$jobs"
