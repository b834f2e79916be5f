#!/usr/bin/env bash
# Installs what is missing, builds Tarnix and runs a script: the first
# example unless a script (and its arguments) is given.
#   bash scripts/run.sh [script.kem [arguments...]]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
bash scripts/build.sh release
(($#)) || set -- examples/hello.kem
exec ./build/release/src/core/tarnix "$@"
