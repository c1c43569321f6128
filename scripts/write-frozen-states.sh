#!/usr/bin/env bash
# Writes this release's project states into tests/data/states/<version>/, once per release.
#   scripts/write-frozen-states.sh
# The state tests load every folder there as users' old projects: the files are never
# regenerated or edited, so this refuses to run when the release's folder exists. A release
# that changes the state format runs it after bumping the version in CMakeLists.txt.
set -euo pipefail
cd "$(dirname "$0")/.."

version="$(sed -n 's/^project(RQ5 VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
[ -n "$version" ] || { echo "no version in CMakeLists.txt" >&2; exit 1; }
folder="tests/data/states/$version"
if [ -e "$folder" ]; then
  echo "$folder exists: frozen states are never rewritten" >&2
  exit 1
fi

bash scripts/build.sh release rq5_write_frozen_states

# Written aside and moved into place whole, so a failed run leaves no partial folder behind.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
build/release/tests/rq5_write_frozen_states "$scratch/states"
cat > "$scratch/states/README.md" <<NOTE
# Project states written by RQ-5 $version

Written once on $(date -u +%Y-%m-%d) by \`scripts/write-frozen-states.sh\` (commit
$(git rev-parse --short HEAD)), as RQ-5 $version saves them: the bytes a host stores in its
project. They stand for users' projects and are never regenerated or edited; the state tests
(\`tests/unit/FrozenStatesTest.cpp\`) load them in every later release.

| file | project |
|---|---|
| \`defaults.rq5state\` | a fresh instance |
| \`learned-hum.rq5state\` | a noise profile learned from hiss with 50 Hz mains hum (both channels, with their hum lines), noise reduction on |
| \`resonance-marks.rq5state\` | resonance on (depth 18 dB, threshold 15 dB), pins at 1 kHz (12 dB, 0.5 oct) and 5 kHz (6 dB, 1 oct), an exclusion at 250 Hz (1 oct) |
| \`ab-slot-b.rq5state\` | A: output -6 dB, EQ band 2 on at +4 dB; B (active): output +6 dB, stereo M-S, floor -30 dB |
| \`high-quality-eq.rq5state\` | High Quality, band 1 high-pass at 200 Hz, band 2 +6 dB at 1 kHz |
| \`low-latency-eq.rq5state\` | Low Latency, band 3 -9 dB at 2 kHz, Q 2 |
| \`legacy-engine.rq5state\` | first-generation engine ("dspVersion" 1) with profiles learned by it, legacy resonance on at 0.25 |
| \`newer-version.rq5state\` | a learned project with marks and B active, edited as a later release might write it: "dspVersion" 3, an unknown parameter, unknown elements and attributes at every level, a third slot |
| \`newer-state-version.rq5state\` | the same edits on a project with output -3 dB and marks, with "stateVersion" 2: a format this release refuses |
NOTE
mkdir -p "$(dirname "$folder")"
mv "$scratch/states" "$folder"
echo "wrote $folder"
