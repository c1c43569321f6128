#!/usr/bin/env bash
# What an LV2 host shows for the plug-in's parameters: Debian's jalv.gtk3 (its generic controls,
# under the test's X display) reads them from the patch:Set messages on the plug-in's notify
# port, with -d printing every message. Right after instantiation the host must be told every
# parameter's value, each equal to the default the bundle declares; after a project state is
# loaded (jalv -l), every value the project holds, also those equal to their defaults.
#   tests/jack/check-jalv-values.sh RQ5 RQ5_JACK_LOOPBACK LV2_BUNDLE
# Exit status 77 (skipped) when jalv.gtk3 or jackd is not installed.
set -euo pipefail

rq5="$1"
loopback="$2"
bundle="$3"
uri="https://orvo.audio/plugins/rq5"
client="rq5-jalv-values"

for tool in jalv.gtk3 jackd xvfb-run; do
  command -v "$tool" > /dev/null || { echo "SKIP: $tool is not installed; scripts/install-deps.sh installs it"; exit 77; }
done

export LV2_PATH="$(cd "$(dirname "$bundle")" && pwd)"
# shellcheck source=jack-session.sh
source "$(dirname "$0")/jack-session.sh"
fail() { echo "check-jalv-values: $*" >&2; exit 1; }

start_jackd 48000 1024

# Every parameter the bundle declares, with its declared default: "id value" lines.
awk '/^plug:[A-Za-z0-9]+$/ { id = substr($1, 6) }
     id != "" && $1 == "lv2:default" { print id, $2 + 0; id = "" }' "$bundle/dsp.ttl" | sort > "$work/defaults.txt"
[ "$(wc -l < "$work/defaults.txt")" = 47 ] || fail "the bundle declares $(wc -l < "$work/defaults.txt") parameter defaults, not 47"

# told NAME [JALV OPTIONS...]: runs jalv.gtk3 until it has been told all 47 values (at most 30 s)
# and writes the last value it was told for each parameter to $work/NAME.told ("id value").
told() {
  local name="$1"
  shift
  local display=()
  [ -n "${DISPLAY:-}" ] || display=(xvfb-run -a)
  "${display[@]}" timeout 60 jalv.gtk3 -d -g -x --jack-name "$client" "$@" "$uri" > "$work/$name.log" 2>&1 &
  jalv_pid=$!
  local parse='/patch:property/ { match ($0, /:[A-Za-z0-9]+>/); id = substr ($0, RSTART + 1, RLENGTH - 2) }
               /patch:value/ && id != "" { match ($0, /"[^"]*"/); value[id] = substr ($0, RSTART + 1, RLENGTH - 2) + 0; id = "" }
               END { for (id in value) print id, value[id] }'
  for _ in $(seq 300); do
    [ "$(awk "$parse" "$work/$name.log" | wc -l)" -ge 47 ] && break
    kill -0 "$jalv_pid" 2> /dev/null || break
    sleep 0.1
  done
  sleep 0.3 # a change told after the first block still lands
  stop "$jalv_pid"
  jalv_pid=""
  awk "$parse" "$work/$name.log" | sort > "$work/$name.told"
}

# compare NAME EXPECTED: every parameter told, each within 1e-4 of its expected value.
compare() {
  local name="$1" expected="$2"
  if ! join -a 1 -e missing -o 0,1.2,2.2 "$expected" "$work/$name.told" |
    awk -v name="$name" '{ if ($3 == "missing" || ($2 - $3) > 1e-4 || ($3 - $2) > 1e-4) {
                             printf "  %s: expected %s, the host was told %s\n", $1, $2, $3; bad = 1 } }
                         END { exit bad }' >&2; then
    echo "--- jalv:"
    tail -n 40 "$work/$name.log"
    fail "$name: the host was not told every parameter's value"
  fi
  echo "$name: the host was told all $(wc -l < "$expected") values"
}

told instantiated
compare instantiated "$work/defaults.txt"

# A project with some values changed (and the rest at their defaults), loaded as a host does.
"$loopback" signal "$work/take.wav" 1 0.2
"$rq5" render --in "$work/take.wav" --out "$work/take-out.wav" --set calmoAmount=0.4 --set outputGain=-6 \
  --set eq2En=1 --set eq2Freq=1200 --set rsOn=1 --set quality="Low Latency" --save-state "$work/project.state" \
  > "$work/render.log" 2>&1 || { cat "$work/render.log"; fail "rq5 render --save-state failed"; }
"$loopback" lv2-state "$work/project.state" "$uri" "$work/project.lv2state"
printf '%s\n' "calmoAmount 0.4" "outputGain -6" "eq2En 1" "eq2Freq 1200" "rsOn 1" "quality 0" | sort > "$work/changes.txt"
join -a 1 -e NONE -o 0,2.2,1.2 "$work/defaults.txt" "$work/changes.txt" | awk '{ print $1, ($2 != "NONE" ? $2 : $3) }' |
  sort > "$work/project.txt"
told restored -l "$work/project.lv2state"
compare restored "$work/project.txt"

echo "check-jalv-values: ok"
