#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine and passes the whole test suite:
#   0. the sources follow .clang-format
#   1. release build: unit, processor, renderer, editor, dialog kit, online services, VST3 and
#      LV2 host-level tests (with Debian's lv2ls/lv2info, and a render through jalv under a
#      private JACK server), the Debian package built and inspected, benchmark smoke run
#   2. ASan + UBSan build of the shared code and every headless test: engine, processor, renderer,
#      editor, dialog kit, online services
#   3. ThreadSanitizer build: the engine and processor tests, whose engines run worker threads
#   4. RealtimeSanitizer build (clang 22): the engine and processor tests; the audio path aborts
#      on any allocation or lock
# ctest runs the release and ASan tests on a virtual X display (xvfb-run), so the tests that open
# windows run too; the ASan, ThreadSanitizer and RealtimeSanitizer stages run the engine and
# processor test programs directly, in shards side by side. Tests run as many at a time as the
# machine has cores (RQ5_TEST_JOBS overrides; at least 2).
# A skipped test fails the run unless scripts/allowed-skips.txt names it for that
# configuration. Each configuration builds JUCE once, in its own build directory (the release
# host tests, a separate host, add their own copy with plug-in hosting on). The run
# ends with a table of the seconds each step took, also when it fails.
set -euo pipefail
cd "$(dirname "$0")/.."

mkdir -p build
export RQ5_TIMING_FILE="$PWD/build/timing.txt"
: > "$RQ5_TIMING_FILE"
run_started=$SECONDS

print_timing() {
  local status=$?
  echo
  echo "== CI time (seconds) =="
  awk -v total="$((SECONDS - run_started))" '
    { if (!($1 in seen)) { seen[$1] = 1; order[++n] = $1 } secs[$1, $2] += $3 }
    END {
      printf "%-10s %9s %7s %7s %7s\n", "config", "configure", "build", "test", "sum"
      for (i = 1; i <= n; i++) {
        c = order[i]
        s = secs[c, "configure"] + secs[c, "build"] + secs[c, "test"]
        printf "%-10s %9d %7d %7d %7d\n", c, secs[c, "configure"], secs[c, "build"], secs[c, "test"], s
      }
      printf "%-10s %33d\n", "total", total
    }' "$RQ5_TIMING_FILE"
  exit "$status"
}
trap print_timing EXIT

# How many tests (ctest) or shards run at once.
test_jobs="${RQ5_TEST_JOBS:-$(nproc)}"
[ "$test_jobs" -ge 2 ] 2>/dev/null || test_jobs=2

# timed CONFIG PHASE COMMAND...: runs COMMAND and adds its seconds to the table.
timed() {
  local config="$1" phase="$2"; shift 2
  local started=$SECONDS status=0
  "$@" || status=$?
  echo "$config $phase $((SECONDS - started))" >> "$RQ5_TIMING_FILE"
  return "$status"
}

timed setup configure bash scripts/install-deps.sh

# The sources follow .clang-format (cheap, so it goes first).
timed format test bash -c 'git ls-files -z "*.cpp" "*.h" | xargs -0 clang-format --dry-run -Werror'

# skipped_tests FILE...: the names of the tests a ctest JUnit file or a GoogleTest XML file
# records as skipped, one per line, without the parameter note ctest adds ("  # GetParam() = ...").
skipped_tests() {
  sed -n -E '/<testcase /{
      /status="(skipped|notrun)"|result="skipped"/!d
      s/.*<testcase ([^>]* )?name="([^"]*)".*classname="([^"]*)".*/\3\t\2/p
    }' "$@" |
    awk -F '\t' '{ name = ($1 == $2) ? $2 : $1 "." $2; sub(/  # .*$/, "", name); print name }'
}

# check_skips CONFIG FILE...: fails when a test was skipped that scripts/allowed-skips.txt does
# not allow in CONFIG.
check_skips() {
  local config="$1"; shift
  local unexpected=() name configs pattern allowed
  while IFS= read -r name; do
    allowed=0
    while read -r configs pattern; do
      [[ -z "$configs" || "$configs" == \#* ]] && continue
      [[ ",$configs," == *",$config,"* && "$name" == $pattern ]] && { allowed=1; break; }
    done < scripts/allowed-skips.txt
    [ "$allowed" = 1 ] || unexpected+=("$name")
  done < <(skipped_tests "$@" | sort -u)
  if [ ${#unexpected[@]} -gt 0 ]; then
    echo "test.sh: tests skipped in $config that scripts/allowed-skips.txt does not allow:" >&2
    printf '  %s\n' "${unexpected[@]}" >&2
    return 1
  fi
}

# run_ctest DIR [ctest options...]: the whole ctest suite on a virtual display of its own.
# -noreset: by default the X server resets when its last client leaves and drops a client that
# connects meanwhile, whose next write then dies of SIGPIPE; tests come and go by the hundred.
run_ctest() {
  local dir="$1"; shift
  xvfb-run -a -s "-screen 0 1920x1200x24 -noreset" \
    ctest --test-dir "$dir" --output-on-failure --parallel "$test_jobs" --timeout 900 \
          --output-junit "$PWD/$dir/ctest-junit.xml" "$@"
}

# The randomised state corruption runs thousands of restores; it runs in full in the release
# build. The sanitizer builds run its regression cases and the deep/huge documents only. The hum
# analysis' accuracy tables (a dozen 12-14 s analyses) take minutes under the sanitizers, which
# run the same code through the shorter analyses of the other hum tests. (gtest filters)
sanitizer_exclude='PluginStateFuzz.ByteLevel*:PluginStateFuzz.StructureAware*'
hum_table_exclude='HumAnalysis.FindsTheFundamentalAndEveryProminentHarmonic*:HumAnalysis.CancellationOfTheFoundLinesRemovesTheHumAndOnlyTheHum*:Recordings/HumCancellerLock.*'
# Under ThreadSanitizer also the single-threaded hum command tests, which run long analyses
# through the same engine code the others cover.
tsan_engine_exclude="$hum_table_exclude"
tsan_unit_exclude="$sanitizer_exclude:HumCommandTest.*"
rtsan_exclude="$sanitizer_exclude"

# run_shards DIR SHARDS BINARY FILTER [BINARY FILTER]...: each test program in SHARDS shards,
# every shard of every program side by side, one process each, with the tests FILTER names left
# out. ctest runs a process per test, which costs a quarter to half a second each under ASan.
# Shard K of BINARY writes DIR/BINARY.K.xml and DIR/BINARY.K.log.
run_shards() {
  local dir="$1" shards="$2" shard pids=() names=() status=0 i
  shift 2
  while [ $# -gt 0 ]; do
    local binary="$1" filter="$2"
    shift 2
    rm -f "$dir/$binary".*.xml "$dir/$binary".*.log
    for ((shard = 0; shard < shards; shard++)); do
      GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$shard \
        ${RQ5_SHARD_PREFIX:-} "$dir/tests/$binary" --gtest_brief=1 --gtest_filter="-$filter" \
          --gtest_output="xml:$dir/$binary.$shard.xml" > "$dir/$binary.$shard.log" 2>&1 &
      pids+=($!)
      names+=("$dir/$binary.$shard.log")
    done
  done
  for i in "${!pids[@]}"; do
    if ! wait "${pids[$i]}"; then
      cat "${names[$i]}"
      status=1
    fi
  done
  tail -n 3 "${names[@]}"
  return "$status"
}

bash scripts/build.sh release
timed release test run_ctest build/release
RQ5_IDLE_SECONDS=1 timed release test build/release/bench/rq5_bench --benchmark_min_time=0.05 >/dev/null
check_skips release build/release/ctest-junit.xml

if [ "${RQ5_SKIP_SANITIZERS:-0}" != "1" ]; then
  bash scripts/build.sh asan
  asan_tests() {
    run_ctest build/asan -LE '^rq5_(engine_)?tests$' &&
      run_shards build/asan "$((test_jobs / 2))" rq5_engine_tests "$hum_table_exclude" \
        rq5_tests "$sanitizer_exclude"
  }
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0" \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    timed asan test asan_tests
  check_skips asan build/asan/ctest-junit.xml build/asan/rq5_engine_tests.*.xml build/asan/rq5_tests.*.xml

  # ThreadSanitizer: the engine tests and the processor/renderer tests, whose engines all run
  # background workers, in shards side by side. Without address-space randomisation, since some
  # kernels map memory where TSan's shadow goes.
  bash scripts/build.sh tsan rq5_engine_tests rq5_tests
  tsan_tests() {
    RQ5_SHARD_PREFIX="setarch $(uname -m) -R" \
      run_shards build/tsan "$((test_jobs / 2))" rq5_engine_tests "$tsan_engine_exclude" \
        rq5_tests "$tsan_unit_exclude"
  }
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp" \
    timed tsan test tsan_tests
  check_skips tsan build/tsan/rq5_engine_tests.*.xml build/tsan/rq5_tests.*.xml

  # RealtimeSanitizer: the binaries whose tests run the audio path (the editor, dialog and network
  # code has none of it).
  bash scripts/build.sh rtsan rq5_engine_tests rq5_tests
  rtsan_tests() {
    run_shards build/rtsan "$((test_jobs / 2))" rq5_engine_tests "$rtsan_exclude" \
      rq5_tests "$rtsan_exclude"
  }
  RTSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 timed rtsan test rtsan_tests
  check_skips rtsan build/rtsan/rq5_engine_tests.*.xml build/rtsan/rq5_tests.*.xml
fi
