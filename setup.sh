#!/usr/bin/env bash
# Installs what is missing, builds velorin and runs the demo.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
scripts/build.sh
./build/demo/velorin-demo
