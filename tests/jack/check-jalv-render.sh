#!/usr/bin/env bash
# Renders through the LV2 bundle in Debian's command-line LV2 host, jalv, and compares the result
# with rq5 render of the same file with the same settings: the latency-aligned outputs agree to
# float rounding (below -120 dB). jalv runs under a JACK server of its own (dummy backend, a
# private server name: no sound device, nobody else's JACK); rq5_jack_loopback plays the file
# into jalv and records it in the same JACK cycles.
#
# The settings reach jalv as a host project's do: a plug-in state loaded through the LV2 state
# interface (jalv -l), the one rq5 render saved and renders with. (The plug-in's parameters are
# LV2 patch parameters; jalv 1.6's -c queues patch:Set messages for them, which its console host,
# having no plug-in UI, drops unsent: the render would be unchanged.) Two states: the equaliser,
# output gain and resonance module in Low Latency, and a learned noise profile in High Quality.
#
# jalv runs the plug-in on silence from its start until the file plays, while rq5 render starts
# the file on a fresh engine; the two differ at the start in Low Latency (a fresh engine has no
# frame before its first input, so its first N - hop output samples fade in, and the resonance
# stage's trackers carry that start for seconds). rq5 render therefore renders the file after as
# much silence as jalv has at least had (a whole number of periods, so the file starts on the
# same STFT frame grid), and that lead is left out of the comparison.
#   tests/jack/check-jalv-render.sh RQ5 RQ5_JACK_LOOPBACK LV2_BUNDLE
# Exit status 77 (skipped) when jalv or jackd is not installed.
set -euo pipefail

rq5="$1"
loopback="$2"
bundle="$3"
uri="https://orvo.audio/plugins/rq5"
rate=48000
period=1024 # a multiple of both Qualities' hop, so the input starts on the STFT grid as in rq5
client="rq5-jalv"
lead=$((48 * period)) # about 1 s: far more than a fresh start takes to fade in and settle

for tool in jalv jackd; do
  command -v "$tool" > /dev/null || { echo "SKIP: $tool is not installed; scripts/install-deps.sh installs jalv and jackd2"; exit 77; }
done

export LV2_PATH="$(cd "$(dirname "$bundle")" && pwd)"
# shellcheck source=jack-session.sh
source "$(dirname "$0")/jack-session.sh"
fail() { echo "check-jalv-render: $*" >&2; exit 1; }

start_jackd "$rate" "$period"

"$loopback" signal "$work/take.wav" 3 0.2
"$loopback" signal "$work/take-after-silence.wav" 3 0.2 "$lead"
"$loopback" signal "$work/noise.wav" 10 0

# render NAME STATE LATENCY: rq5 render and jalv, both from the plug-in state STATE, compared.
render() {
  local name="$1" state="$2" latency="$3"
  "$rq5" render --float --block "$period" --state "$state" --in "$work/take-after-silence.wav" --out "$work/$name-rq5.wav" \
    > "$work/$name-rq5.log" 2>&1 || { cat "$work/$name-rq5.log"; fail "$name: rq5 render failed"; }
  "$loopback" lv2-state "$state" "$uri" "$work/$name.lv2state"

  local status=1
  for attempt in 1 2 3; do
    timeout 120 jalv -i -x -n "$client" -l "$work/$name.lv2state" "$uri" > "$work/$name-jalv.log" 2>&1 &
    jalv_pid=$!
    status=0
    timeout 100 "$loopback" play --target "$client" --in "$work/take.wav" --out "$work/$name-jalv.wav" \
      --tail $((latency + 4 * period)) --latency "$latency" --settle 1.5 --timeout 60 || status=$?
    stop "$jalv_pid"
    jalv_pid=""
    [ "$status" = 75 ] || break
    echo "$name: JACK lost cycles (attempt $attempt), recording again"
  done
  if [ "$status" != 0 ]; then
    echo "--- jalv:"; cat "$work/$name-jalv.log"; echo "--- jackd:"; cat "$work/jackd.log"
    fail "$name: the recording through jalv failed"
  fi

  echo "$name:"
  "$loopback" compare --input "$work/take.wav" --reference "$work/$name-rq5.wav" --skip "$lead" --recorded "$work/$name-jalv.wav" \
    --latency "$latency" --window $((2 * period)) --limit -120 || fail "$name: jalv and rq5 render disagree"
}

# The equaliser's peaking band on the tone, the output gain and the resonance module, no learned
# profile; Low Latency: N + N/4 at 48 kHz.
"$rq5" render --in "$work/take.wav" --out "$work/settings-first.wav" --quality low \
  --set outputGain=-6 --set eq2En=1 --set eq2Gain=6 --set rsOn=1 --set rsDepth=18 \
  --save-state "$work/settings.state" > "$work/settings-state.log" 2>&1 || { cat "$work/settings-state.log"; fail "rq5 render --save-state failed"; }
render settings "$work/settings.state" 2560

# A noise profile learned from a noise-only recording; High Quality: 1.25 x 2N.
"$rq5" learn --in "$work/noise.wav" --save-profile "$work/profile.xml" > "$work/learn.log" 2>&1 \
  || { cat "$work/learn.log"; fail "rq5 learn failed"; }
"$rq5" render --in "$work/take.wav" --out "$work/learned-first.wav" --profile "$work/profile.xml" \
  --save-state "$work/learned.state" > "$work/learned-state.log" 2>&1 || { cat "$work/learned-state.log"; fail "rq5 render --save-state failed"; }
render learned "$work/learned.state" 5120

echo "check-jalv-render: ok"
