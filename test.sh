#!/usr/bin/env bash
# Builds and runs every test: ctest, then pytest when the Python module is built.
# ./test.sh --sanitize runs the same in the address/undefined-behaviour sanitizer build.
set -euo pipefail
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
if [ -n "$python_module" ] && [ "$mode" != "--sanitize" ]; then
  PYTHONPATH="$(dirname "$python_module")" /usr/bin/python3 -m pytest -q python/tests
fi
