#!/usr/bin/env bash
# Builds the Debian package from a release build tree and inspects it as a user's machine
# would see it: its files and where they go, its declared dependencies against the libraries
# the binaries really load, and the packaged rq5 and LV2 bundle run from a temporary root.
#   tests/package/check-deb.sh BUILD_DIR VERSION
set -euo pipefail

build="$1"
version="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "check-deb: $*" >&2; exit 1; }

for tool in cpack dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" > /dev/null || fail "$tool is missing; scripts/install-deps.sh installs it"
done

(cd "$build" && cpack -G DEB -B "$work/out" > "$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack failed"; }
deb="$(ls "$work"/out/rq5_"$version"_*.deb 2> /dev/null | head -n 1)"
[ -n "$deb" ] || { ls -R "$work/out"; fail "no rq5_${version}_*.deb was built"; }
echo "package: $(basename "$deb") ($(du -h "$deb" | cut -f1))"

# Where everything goes.
dpkg-deb -c "$deb" | awk '{ print $6 }' > "$work/files"
for path in ./usr/bin/rq5 ./usr/bin/RQ-5 \
            ./usr/lib/vst3/RQ-5.vst3/Contents/x86_64-linux/RQ-5.so \
            ./usr/lib/lv2/RQ-5.lv2/manifest.ttl ./usr/lib/lv2/RQ-5.lv2/dsp.ttl ./usr/lib/lv2/RQ-5.lv2/libRQ-5.so \
            ./usr/share/doc/rq5/LICENSE ./usr/share/doc/rq5/THIRD_PARTY_NOTICES.md; do
  grep -qx "$path" "$work/files" || { cat "$work/files"; fail "the package lacks $path"; }
done
# Outputs are read whole before they are searched: with pipefail, a `grep -q` or `head` that stops
# reading early kills the writer with SIGPIPE and fails a check that matched.
outside="$(grep -v '^\./usr/' "$work/files" | grep -v '^\./$' || true)"
[ -z "$outside" ] || fail "the package installs outside /usr: $(echo "$outside" | sed -n 1,3p)"

# Every library the binaries load comes from a package the .deb depends on.
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
dpkg -x "$deb" "$work/root"
binaries="usr/bin/rq5 usr/bin/RQ-5 usr/lib/vst3/RQ-5.vst3/Contents/x86_64-linux/RQ-5.so usr/lib/lv2/RQ-5.lv2/libRQ-5.so"
: > "$work/needed"
for binary in $binaries; do
  ldd "$work/root/$binary" > "$work/ldd" || fail "ldd cannot read $binary"
  if grep -q "not found" "$work/ldd"; then fail "$binary needs a library this machine lacks: $(grep 'not found' "$work/ldd")"; fi
  # Only the libraries a binary names itself; those pulled in by them come with their packages.
  for name in $(objdump -p "$work/root/$binary" | awk '/NEEDED/ { print $2 }'); do
    awk -v name="$name" '$1 == name && $3 ~ /^\// { print $3 }' "$work/ldd" >> "$work/needed"
  done
done
# One dpkg query for all of them; dpkg knows a file under the name its package used (/lib or
# /usr/lib on a merged /usr).
sort -u "$work/needed" > "$work/libraries"
while read -r library; do
  echo "$library"; echo "/usr$library"; echo "${library#/usr}"; readlink -f "$library"
done < "$work/libraries" | sort -u > "$work/names"
xargs dpkg -S < "$work/names" 2> /dev/null > "$work/owners" || true
while read -r library; do
  owner=""
  for name in "$library" "/usr$library" "${library#/usr}" "$(readlink -f "$library")"; do
    [ -n "$owner" ] || owner="$(awk -F': ' -v f="$name" '$2 == f { print $1; exit }' "$work/owners" | cut -d: -f1)"
  done
  [ -n "$owner" ] || fail "no Debian package owns $library"
  [[ ", $depends," == *", $owner "* || ", $depends," == *", $owner,"* ]] \
    || fail "the binaries link $(basename "$library") from $owner, which Depends does not name"
done < "$work/libraries"
# Those the binaries link (a check of the check above) and those JUCE opens at run time.
for required in libfftw3-single3 libcurl4 libfreetype6 libc6 libx11-6 libxext6 libxcursor1 libxinerama1 libxrender1 libxrandr2; do
  [[ ", $depends," == *", $required "* || ", $depends," == *", $required,"* ]] || fail "Depends lacks $required"
done

# The packaged programs run from the unpacked tree.
reported="$("$work/root/usr/bin/rq5" --version)"
reported="${reported%%$'\n'*}"
[ "$reported" = "rq5 (RQ-5) $version" ] || fail "packaged rq5 --version says '$reported'"
help="$("$work/root/usr/bin/rq5" render --help)"
grep -q -- "--out-dir DIR" <<< "$help" || fail "packaged rq5 render --help lacks --out-dir"
if command -v lv2info > /dev/null; then
  info="$(LV2_PATH="$work/root/usr/lib/lv2" lv2info https://orvo.audio/plugins/rq5)" \
    || fail "lv2info does not read the packaged LV2 bundle"
  grep -q "Has latency: *yes" <<< "$info" || fail "lv2info reports no latency for the packaged LV2 bundle"
fi
echo "check-deb: ok"
