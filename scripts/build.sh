#!/usr/bin/env bash
# Configures and builds one configuration.
#   scripts/build.sh [release|asan|tsan|rtsan|fuzz] [target...]   (default: release, all targets)
# Build trees: build/release, build/asan, build/tsan, build/rtsan, build/fuzz.
# With RQ5_TIMING_FILE set, the configure and build seconds are appended to that file as
# "<config> configure|build <seconds>" lines (scripts/test.sh prints them as a table).
set -euo pipefail
cd "$(dirname "$0")/.."

config="${1:-release}"
shift || true
jobs="${RQ5_JOBS:-$(nproc)}"

# The phase that runs, recorded when it ends (a failed build is recorded too).
phase=configure
phase_started=$SECONDS
record_phase() {
  if [ -n "${RQ5_TIMING_FILE:-}" ] && [ -n "$phase" ]; then
    echo "$config $phase $((SECONDS - phase_started))" >> "$RQ5_TIMING_FILE"
  fi
  phase=""
}
trap record_phase EXIT

case "$config" in
  release)
    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release ;;
  asan)
    # -O1 keeps JUCE's assertions and ASan's reports exact but runs the DSP-heavy tests
    # several times faster than -O0. Line tables only (-g1): reports keep file and line, and
    # the build takes about a third less time than with full debug information.
    cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRQ5_SANITIZER=address \
          -DCMAKE_C_FLAGS_DEBUG="-g1 -O1" -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" \
          -DRQ5_PLUGIN_FORMATS=OFF -DRQ5_HOST_TESTS=OFF -DRQ5_BENCHMARKS=OFF ;;
  tsan)
    cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRQ5_SANITIZER=thread \
          -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
          -DRQ5_PLUGIN_FORMATS=OFF -DRQ5_HOST_TESTS=OFF -DRQ5_BENCHMARKS=OFF ;;
  rtsan)
    cmake -S . -B build/rtsan -G Ninja -DCMAKE_BUILD_TYPE=Release -DRQ5_SANITIZER=realtime \
          -DCMAKE_C_COMPILER=clang-22 -DCMAKE_CXX_COMPILER=clang++-22 \
          -DRQ5_PLUGIN_FORMATS=OFF -DRQ5_HOST_TESTS=OFF -DRQ5_BENCHMARKS=OFF ;;
  fuzz)
    # libFuzzer (clang 22) with ASan + UBSan: the fuzz targets of tests/fuzz and the code they
    # reach, instrumented for coverage. No test suite: scripts/fuzz.sh runs the targets.
    cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRQ5_SANITIZER=fuzzer \
          -DCMAKE_C_COMPILER=clang-22 -DCMAKE_CXX_COMPILER=clang++-22 \
          -DCMAKE_C_FLAGS_DEBUG="-g1 -O1" -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" \
          -DRQ5_PLUGIN_FORMATS=OFF -DRQ5_HOST_TESTS=OFF -DRQ5_BENCHMARKS=OFF -DRQ5_TESTS=OFF ;;
  *)
    phase=""; echo "usage: $0 [release|asan|tsan|rtsan|fuzz]" >&2; exit 2 ;;
esac

record_phase
phase=build
phase_started=$SECONDS
cmake --build "build/$config" --parallel "$jobs" ${1:+--target "$@"}
