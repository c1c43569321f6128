#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine and passes the whole test suite:
#   1. release build: unit, processor, renderer, VST3 and LV2 host-level tests (with Debian's
#      lv2ls/lv2info, and a render through jalv under a private JACK server), the Debian package
#      built and inspected, benchmark smoke run
#   2. ASan + UBSan build of the shared code and every headless test: engine, processor, renderer,
#      editor, dialog kit, online services
#   3. ThreadSanitizer build: the engine and processor tests, whose engines run worker threads
#   4. RealtimeSanitizer build (clang 22): the engine and processor tests; the audio path aborts
#      on any allocation or lock
# Each configuration builds JUCE once, in its own build directory.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

run_ctest() {
  local dir="$1"; shift
  ctest --test-dir "$dir" --output-on-failure --parallel 2 --timeout 900 "$@"
}

# The randomised state corruption runs thousands of restores; it runs in full in the release
# build. The sanitizer builds run its regression cases and the deep/huge documents only.
sanitizer_exclude='PluginStateFuzz\.(ByteLevel|StructureAware)'
# The hum analysis' accuracy tables (a dozen 12-14 s analyses) take minutes in the unoptimised
# ASan build; it runs the same code through the shorter analyses of the other hum tests.
asan_exclude="$sanitizer_exclude|HumAnalysis\.(FindsTheFundamentalAndEveryProminentHarmonic|CancellationOfTheFoundLinesRemovesTheHumAndOnlyTheHum)"

# Under ThreadSanitizer the same exclusions (as gtest filters), and the single-threaded hum
# command tests, which run long analyses through the same engine code the others cover.
tsan_engine_exclude='HumAnalysis.FindsTheFundamentalAndEveryProminentHarmonic*:HumAnalysis.CancellationOfTheFoundLinesRemovesTheHumAndOnlyTheHum*'
tsan_unit_exclude='PluginStateFuzz.ByteLevel*:PluginStateFuzz.StructureAware*:HumCommandTest.*'
rtsan_exclude='PluginStateFuzz.ByteLevel*:PluginStateFuzz.StructureAware*'

bash scripts/build.sh release
run_ctest build/release
build/release/bench/rq5_bench --benchmark_min_time=0.05 >/dev/null

if [ "${RQ5_SKIP_SANITIZERS:-0}" != "1" ]; then
  bash scripts/build.sh asan
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_ctest build/asan -E "$asan_exclude"

  # ThreadSanitizer: the engine tests and the processor/renderer tests, whose engines all run
  # background workers; the two binaries run side by side, one per core. Without address-space
  # randomisation, since some kernels map memory where TSan's shadow goes.
  bash scripts/build.sh tsan rq5_engine_tests rq5_tests
  tsan_run() {
    TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp" \
      setarch "$(uname -m)" -R "$@" --gtest_brief=1
  }
  tsan_run build/tsan/tests/rq5_engine_tests --gtest_filter="-$tsan_engine_exclude" > build/tsan/engine.log 2>&1 &
  engine_pid=$!
  unit_status=0
  tsan_run build/tsan/tests/rq5_tests --gtest_filter="-$tsan_unit_exclude" > build/tsan/unit.log 2>&1 || unit_status=$?
  engine_status=0
  wait "$engine_pid" || engine_status=$?
  tail -n 5 build/tsan/engine.log build/tsan/unit.log
  if [ "$engine_status" != 0 ] || [ "$unit_status" != 0 ]; then
    cat build/tsan/engine.log build/tsan/unit.log
    exit 1
  fi

  # RealtimeSanitizer: the binaries whose tests run the audio path (the editor, dialog and network
  # code has none of it), one after the other.
  bash scripts/build.sh rtsan rq5_engine_tests rq5_tests
  for binary in rq5_engine_tests rq5_tests; do
    RTSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
      "build/rtsan/tests/$binary" --gtest_brief=1 --gtest_filter="-$rtsan_exclude" \
      > "build/rtsan/$binary.log" 2>&1 || { cat "build/rtsan/$binary.log"; exit 1; }
    tail -n 3 "build/rtsan/$binary.log"
  done
fi
