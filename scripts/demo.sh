#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds rq5 and runs its demo: a test recording that it
# synthesises itself, rendered through the plug-in, written to ./rq5-demo.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release --target rq5 --parallel "$(nproc)"
build/release/app/rq5 demo --out-dir "${1:-rq5-demo}"
