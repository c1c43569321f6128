#!/usr/bin/env bash
# Builds the benchmarks and prints the speed report: CPU per second of 48 kHz audio for the
# whole chain (stereo, both qualities, noise reduction on with a learned profile, against the
# FFT-only floor with it off, and with all four EQ bands on), the engine stages and the
# equaliser on their own, the worst single block, the CPU of 32 idle instances over 10 s, and
# the peer denoisers (SoX noisered, FFmpeg afftdn) next to rq5 on the same take.
# Extra arguments go to the benchmark binary.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/install-peers.sh

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release --target rq5_bench rq5 --parallel "$(nproc)"
build/release/bench/rq5_bench --benchmark_filter='stereoChain|worstBlock|noiseReducer|equaliser|learning|blockThatEnds|profileBuild|HumCanceller|HumAnalysis|HumJob|idleInstances' "$@"

# Whole processes on the demo's noisy take (18 s, 48 kHz stereo, a 10 s noise-only lead), each
# learning its noise from the lead: user + system CPU, start-up and file input/output included.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
build/release/app/rq5 demo --out-dir "$work" > /dev/null
noisy="$work/noisy.wav"
seconds="$(soxi -D "$noisy")"

cpuSeconds() {
  local TIMEFORMAT='%U %S'
  { time "$@" > /dev/null 2>&1; } 2> "$work/time"
  awk '{ print $1 + $2 }' "$work/time"
}
report() {
  awk -v name="$1" -v cpu="$2" -v audio="$seconds" \
      'BEGIN { printf "  %-40s %8.3f s CPU  %7.1f x real time\n", name, cpu, (cpu > 0 ? audio / cpu : 0) }'
}

echo
echo "whole processes on ${seconds} s of 48 kHz stereo (learn from the 10 s lead, then process all):"
report "rq5 render (High Quality)" "$(cpuSeconds build/release/app/rq5 render --in "$noisy" --out "$work/rq5.wav" \
          --learn-range 0:10 --set nrEnabled=1 --quality high)"
report "rq5 render (Low Latency)" "$(cpuSeconds build/release/app/rq5 render --in "$noisy" --out "$work/rq5.wav" \
          --learn-range 0:10 --set nrEnabled=1 --quality low)"
report "SoX noiseprof + noisered 0.21" "$(cpuSeconds sh -c "sox '$noisy' -n trim 0 10 noiseprof '$work/sox.prof' \
          && sox '$noisy' '$work/sox.wav' noisered '$work/sox.prof' 0.21")"
report "FFmpeg afftdn (noise sampled from the lead)" "$(cpuSeconds ffmpeg -nostdin -y -i "$noisy" -af \
          "asendcmd=c='0.0 afftdn sample_noise start;10.0 afftdn sample_noise stop',afftdn=nr=24" "$work/ffmpeg.wav")"
