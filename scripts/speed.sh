#!/usr/bin/env bash
# Builds the benchmarks and prints the speed report: CPU per second of 48 kHz audio for the
# whole chain (stereo, both qualities, noise reduction on with a learned profile, against the
# FFT-only floor with it off), the engine stages on their own, and the worst single block.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release --target rq5_bench --parallel "$(nproc)"
build/release/bench/rq5_bench --benchmark_filter='stereoChain|worstBlock|noiseReducer|learning|blockThatEnds|profileBuild' "$@"
