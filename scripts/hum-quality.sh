#!/usr/bin/env bash
# Hum quality harness: builds rq5_hum_quality in the release tree and runs it. The engine renders
# in-process, so no peers and no renderer are needed. Arguments go to rq5_hum_quality
# (--quick, --seeds N, --jobs N, --filter TEXT, --per-seed, --strict).
#   scripts/hum-quality.sh [rq5_hum_quality options]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build.sh release rq5_hum_quality
exec build/release/bench/quality/rq5_hum_quality "$@"
