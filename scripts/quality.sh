#!/usr/bin/env bash
# Quality harness: installs the peer denoisers (SoX, FFmpeg) from Debian, builds rq5 and
# rq5_quality in the release tree and runs the harness. Extra arguments go to rq5_quality
# (--jobs N, --quick for a 30-item run, --keep DIR to keep the audio).
#   scripts/quality.sh [rq5_quality options]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/install-peers.sh

jobs="${RQ5_JOBS:-$(nproc)}"
if [ ! -f build/release/CMakeCache.txt ]; then
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
else
  cmake build/release > /dev/null
fi
cmake --build build/release --target rq5 rq5_quality --parallel "$jobs"

exec build/release/bench/quality/rq5_quality --rq5 build/release/app/rq5 "$@"
