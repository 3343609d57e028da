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
# readers or drafts for every record take up to about 2 GiB each (4 GiB under
# the sanitizers): they run in a pool of their own (velorin_heavy_compile),
# given six tenths of the memory. The other units take a third of a GiB at the
# median, but a test unit reaches 1.2 GiB (1.3 under the sanitizers) and the
# tests of a library are built together, so they are counted at their high end.
heavy_kib=2097152  # 2 GiB
light_kib=1258291  # 1.2 GiB
if [ "${1:-}" = "--sanitize" ]; then
  heavy_kib=4194304  # 4 GiB
  light_kib=1363149  # 1.3 GiB
fi
available_kib=$(awk '/MemAvailable/ {print $2}' /proc/meminfo)
heavy_jobs=$(( available_kib * 6 / 10 / heavy_kib ))
[ "$heavy_jobs" -lt 1 ] && heavy_jobs=1
light_left_kib=$(( available_kib - heavy_jobs * heavy_kib ))
[ "$light_left_kib" -lt 0 ] && light_left_kib=0
jobs=$(( heavy_jobs + light_left_kib / light_kib ))
[ "$jobs" -gt "$(nproc)" ] && jobs=$(nproc)
[ "$heavy_jobs" -gt "$jobs" ] && heavy_jobs=$jobs

configure() {
  cmake -S . -B "$build_dir" "${cmake_args[@]}" -DVELORIN_HEAVY_COMPILE_JOBS="$1" > /dev/null
}
# Configured every time: the pool's size follows the memory of this run (a
# reconfigure with nothing else changed takes seconds and rebuilds nothing).
configure "$heavy_jobs"
if ! cmake --build "$build_dir" --parallel "$jobs"; then
  # Another program may have taken the memory the estimate counted on, and the
  # kernel then kills a compiler: build what is left with a quarter of the jobs
  # and one heavy unit at a time. A real compile error stops this run as well.
  retry_jobs=$(( jobs / 4 ))
  [ "$retry_jobs" -lt 1 ] && retry_jobs=1
  echo "build.sh: the build stopped; building what is left with $retry_jobs jobs" \
    "in case a compiler ran out of memory" >&2
  configure 1
  cmake --build "$build_dir" --parallel "$retry_jobs"
fi
