#!/usr/bin/env bash
# Runs one fuzz target of tests/fuzz under libFuzzer (the fuzz configuration, clang 22, with
# ASan + UBSan), building it first if needed.
#   scripts/fuzz.sh TARGET [SECONDS] [libFuzzer option...]   (default: 60 seconds)
#   scripts/fuzz.sh --list
# The run starts from the checked-in corpus tests/fuzz/corpus/TARGET and the dictionary
# tests/fuzz/TARGET.dict when there is one; new inputs go to build/fuzz/corpus/TARGET, crashes
# to build/fuzz/findings/TARGET, the run's log to build/fuzz/logs/TARGET/fuzz-0.log. The
# checked-in corpus is never written.
set -euo pipefail
cd "$(dirname "$0")/.."

targets() {
  ls tests/fuzz/corpus
}

if [ "${1:-}" = "--list" ]; then
  targets
  exit 0
fi
if [ $# -lt 1 ] || ! targets | grep -qx -- "$1"; then
  echo "usage: $0 TARGET [SECONDS] [libFuzzer option...]   or   $0 --list" >&2
  echo "targets: $(targets | tr '\n' ' ')" >&2
  exit 2
fi
target="$1"
seconds="${2:-60}"
shift $(( $# >= 2 ? 2 : 1 ))

# Several runs may start at once; one build at a time.
mkdir -p build
flock build/.fuzz-build.lock bash scripts/build.sh fuzz "rq5_fuzz_$target"

root="$PWD"
scratch="$root/build/fuzz/corpus/$target"
findings="$root/build/fuzz/findings/$target"
logs="$root/build/fuzz/logs/$target"
mkdir -p "$scratch" "$findings" "$logs"
options=(-max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$findings/" -jobs=1 -workers=1 -timeout=10)
[ -f "tests/fuzz/$target.dict" ] && options+=(-dict="$root/tests/fuzz/$target.dict")
# Reports name functions and lines (clang 22 ships no symbolizer of its own on Debian 12).
export ASAN_SYMBOLIZER_PATH="${ASAN_SYMBOLIZER_PATH:-$(command -v llvm-symbolizer || true)}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"

# With -jobs, libFuzzer writes the job's output to fuzz-0.log in the working folder and prints
# it when the job ends. The first corpus folder receives what it finds; the checked-in one is
# only read.
cd "$logs"
"$root/build/fuzz/tests/fuzz/rq5_fuzz_$target" "${options[@]}" "$@" "$scratch" "$root/tests/fuzz/corpus/$target"
