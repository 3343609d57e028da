#!/usr/bin/env bash
# Configures and builds one build tree: build/ by default, build-sanitize/ with --sanitize.
set -euo pipefail
case "${1:-}" in
  -h | --help)
    echo "usage: scripts/build.sh [--sanitize]"
    echo "Configures and builds build/ (Release), or build-sanitize/ (the sanitizers) with --sanitize."
    exit 0 ;;
esac
cd "$(dirname "$0")/.."

build_dir=build
cmake_args=(-G Ninja -DCMAKE_BUILD_TYPE=Release)
if [ "${1:-}" = "--sanitize" ]; then
  build_dir=build-sanitize
  cmake_args=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELORIN_SANITIZE=ON -DVELORIN_BUILD_BENCH=OFF)
fi

# Jobs from the free memory. The units that instantiate the schema-driven
# readers or drafts for every record take up to about 2 GiB each (3 GiB under
# the sanitizers): they run in a pool of their own (velorin_heavy_compile),
# given six tenths of the memory; the other units take about half a GiB.
heavy_kib=2097152
light_kib=629146
if [ "${1:-}" = "--sanitize" ]; then
  heavy_kib=3145728
  light_kib=786432
fi
available_kib=$(awk '/MemAvailable/ {print $2}' /proc/meminfo)
heavy_jobs=$(( available_kib * 6 / 10 / heavy_kib ))
[ "$heavy_jobs" -lt 1 ] && heavy_jobs=1
light_left_kib=$(( available_kib - heavy_jobs * heavy_kib ))
[ "$light_left_kib" -lt 0 ] && light_left_kib=0
jobs=$(( heavy_jobs + light_left_kib / light_kib ))
[ "$jobs" -gt "$(nproc)" ] && jobs=$(nproc)
[ "$heavy_jobs" -gt "$jobs" ] && heavy_jobs=$jobs

# Configured every time: the pool's size follows the memory of this run (a
# reconfigure with nothing else changed takes seconds and rebuilds nothing).
cmake -S . -B "$build_dir" "${cmake_args[@]}" -DVELORIN_HEAVY_COMPILE_JOBS="$heavy_jobs" > /dev/null
cmake --build "$build_dir" --parallel "$jobs"
