#!/usr/bin/env bash
# Installs what is missing, builds velorin and runs the Python example.
set -euo pipefail
case "${1:-}" in
  -h | --help)
    echo "usage: ./setup.sh"
    echo "Installs what is missing, builds velorin (build/) and runs python/examples/step_batch.py."
    exit 0 ;;
esac
cd "$(dirname "$0")"
scripts/install-deps.sh
scripts/build.sh
PYTHONPATH=build/src/velorin-python /usr/bin/python3 python/examples/step_batch.py
