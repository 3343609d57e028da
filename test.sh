#!/usr/bin/env bash
# Builds and runs every test: ctest, then pytest when the Python module is built.
# ./test.sh --sanitize runs the same in the address/undefined-behaviour sanitizer build.
set -euo pipefail
case "${1:-}" in
  -h | --help)
    echo "usage: ./test.sh [--sanitize]"
    echo "Installs what is missing, builds, checks the include layers and runs ctest, then pytest;"
    echo "--sanitize does the same in the address/undefined-behaviour sanitizer build (build-sanitize/)."
    exit 0 ;;
esac
cd "$(dirname "$0")"
scripts/install-deps.sh
# No file may include a header of a higher layer (libraries, and velorin-core's own layers).
/usr/bin/python3 scripts/check-include-layers.py

mode=${1:-}
build_dir=build
[ "$mode" = "--sanitize" ] && build_dir=build-sanitize
scripts/build.sh $mode

ctest --test-dir "$build_dir" --output-on-failure --parallel "$(nproc)" --timeout 300

python_module=$(find "$build_dir" -maxdepth 3 -name 'velorin*.so' -print -quit)
if [ -z "$python_module" ] && [ -f src/velorin-python/CMakeLists.txt ]; then
  echo "test.sh: the Python module target exists but no velorin*.so was built in $build_dir" >&2
  exit 1
fi
if [ -n "$python_module" ]; then
  python_env=(PYTHONPATH="$(dirname "$python_module")")
  pytest_args=(-q)
  # The interpreter itself is not instrumented: the sanitizer runtime must be
  # loaded first, and its leak report would list the interpreter's own arenas.
  # Captured at the sys level only, so that a sanitizer report written to the
  # process's standard error is not swallowed when it stops the run.
  if [ "$mode" = "--sanitize" ]; then
    python_env+=(LD_PRELOAD="$(g++ -print-file-name=libasan.so) $(g++ -print-file-name=libubsan.so)"
      ASAN_OPTIONS=detect_leaks=0)
    pytest_args+=(--capture=sys)
  fi
  env "${python_env[@]}" /usr/bin/python3 -m pytest "${pytest_args[@]}" python/tests
fi
