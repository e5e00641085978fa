#!/bin/sh
# Staging on loopback, on one signed package of about 300 MiB made by the release tool: the updater's
# whole staging and each of its steps (download, hash, unpack, signature) against one pipeline of
# `curl -o file` + `sha256sum` + `unzip` on the same machine; medians of several samples per side,
# with their spread, and the updater's peak RSS above its idle RSS.
# Usage: bench/staging/run.sh [BUILD_DIR] [SAMPLES]   (default: build, 5)
# The build tree is only read: build it first (cmake --build BUILD_DIR --target bench_staging).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
samples=${2:-5}
bench="$build/bench/staging/bench_staging"
for tool in "$bench" "$build/tools/bin/quillora-codesign" "$build/tools/bin/quillora-release"; do
  [ -x "$tool" ] || { echo "missing $tool: build it first" >&2; exit 1; }
done
for tool in curl sha256sum unzip openssl; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done
work=$(mktemp -d)
server=
cleanup() { [ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT INT TERM

# A bundle with an incompressible payload, so the package stays just below the size limit.
app="$work/source/Quillora.app"
mkdir -p "$app/Contents/MacOS" "$app/Contents/Resources"
printf '#!/bin/sh\n' > "$app/Contents/MacOS/Quillora"
printf '#!/bin/sh\n' > "$app/Contents/Resources/quillora-server"
chmod 755 "$app/Contents/MacOS/Quillora" "$app/Contents/Resources/quillora-server"
plist() {
  cat <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>CFBundleIdentifier</key><string>de.orvik.quillora</string>
<key>CFBundleShortVersionString</key><string>$1</string><key>CFBundleVersion</key><string>0</string></dict></plist>
PLIST
}
plist 1.0.0 > "$app/Contents/Info.plist"
head -c $((299 * 1024 * 1024)) /dev/urandom > "$app/Contents/Resources/payload.bin"
openssl genpkey -algorithm ed25519 -out "$work/key.pem" 2>/dev/null

# The running copy: version 1.0.0, signed with the same key and carrying the signing tool.
running="$work/running/Quillora.app"
mkdir -p "$running/Contents/MacOS" "$running/Contents/Resources"
cp "$app/Contents/MacOS/Quillora" "$running/Contents/MacOS/"
cp "$app/Contents/Resources/quillora-server" "$build/tools/bin/quillora-codesign" "$running/Contents/Resources/"
plist 1.0.0 > "$running/Contents/Info.plist"
"$build/tools/bin/quillora-codesign" --sign --key "$work/key.pem" "$running"

"$build/tools/bin/quillora-release" --bundle "$app" --key "$work/key.pem" --url http://127.0.0.1/p.zip \
    --out "$work/out" --version 9.0.0 --no-deb >/dev/null
rm -rf "$work/source"
zip="$work/out/Quillora-9.0.0.zip"
sha=$(sed -n 's/.*"sha256": "\([0-9a-f]*\)".*/\1/p' "$work/out/versions.json")
mib=$(awk -v s="$(stat -c %s "$zip")" 'BEGIN { printf "%.1f", s / 1048576 }')

"$bench" serve "$zip" /package.zip > "$work/port" &
server=$!
i=0
while [ ! -s "$work/port" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
url="http://127.0.0.1:$(cat "$work/port")/package.zip"

now() { date +%s.%N; }
record() { echo "$2" >> "$work/$1"; }
# Sides alternate within each sample, so drift of the machine hits both alike.
n=1
while [ $n -le "$samples" ]; do
  rm -rf "$work/cache" "$work/pipe" "$work/steps"
  # Each side starts with no dirty pages of the one before, so write-back throttling hits none.
  sync
  XDG_CACHE_HOME="$work/cache" "$bench" stage "$url" "$sha" "$running" > "$work/figures"
  for key in stage_seconds stage_download_seconds stage_rest_seconds idle_rss_mib peak_rss_mib tool_peak_rss_mib; do
    record "$key" "$(sed -n "s/^$key=//p" "$work/figures")"
  done
  rm -rf "$work/cache"

  mkdir -p "$work/pipe"
  sync
  a=$(now)
  curl -sf -o "$work/pipe/p.zip" "$url"
  b=$(now)
  sum=$(sha256sum "$work/pipe/p.zip" | cut -d' ' -f1)
  c=$(now)
  unzip -q "$work/pipe/p.zip" -d "$work/pipe/out"
  d=$(now)
  [ "$sum" = "$sha" ] || { echo "the pipeline's checksum differs" >&2; exit 1; }
  record pipe_seconds "$(awk -v a="$a" -v d="$d" 'BEGIN { print d - a }')"
  record curl_seconds "$(awk -v a="$a" -v b="$b" 'BEGIN { print b - a }')"
  record sha256sum_seconds "$(awk -v b="$b" -v c="$c" 'BEGIN { print c - b }')"
  record unzip_seconds "$(awk -v c="$c" -v d="$d" 'BEGIN { print d - c }')"
  # For context: a hash from the same file that uses the processor's SHA instructions as ours does.
  e=$(now)
  openssl dgst -sha256 "$work/pipe/p.zip" >/dev/null
  record openssl_seconds "$(awk -v e="$e" -v f="$(now)" 'BEGIN { print f - e }')"
  rm -rf "$work/pipe"

  mkdir -p "$work/steps"
  sync
  XDG_CACHE_HOME="$work/cache" "$bench" steps "$url" "$sha" "$running" "$work/steps" > "$work/figures"
  for key in download_seconds hash_seconds unpack_seconds signature_seconds; do
    record "$key" "$(sed -n "s/^$key=//p" "$work/figures")"
  done
  rm -rf "$work/steps"
  n=$((n + 1))
done

# median (min-max) of a figure's samples
stat_of() { sort -g "$work/$1" | awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
  printf "%.2f (%.2f-%.2f)", m, v[1], v[NR] }'; }
median() { sort -g "$work/$1" | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "package:                      $mib MiB, $samples samples per side; median (min-max)"
echo "whole staging:                $(stat_of stage_seconds) s"
echo "  of which download and hash: $(stat_of stage_download_seconds) s"
echo "  of which listing, unpacking and signature: $(stat_of stage_rest_seconds) s"
echo "curl + sha256sum + unzip:     $(stat_of pipe_seconds) s"
echo "ratio staging / pipeline:     $(awk -v a="$(median stage_seconds)" -v b="$(median pipe_seconds)" 'BEGIN { printf "%.2f", a / b }') (goal <= 1.0)"
echo "download to file, updater:    $(stat_of download_seconds) s"
echo "download to file, curl:       $(stat_of curl_seconds) s"
echo "sha256 of the file, updater:  $(stat_of hash_seconds) s"
echo "sha256 of the file, sha256sum: $(stat_of sha256sum_seconds) s"
echo "sha256 of the file, openssl:  $(stat_of openssl_seconds) s"
echo "unpack, updater:              $(stat_of unpack_seconds) s"
echo "unpack, unzip:                $(stat_of unzip_seconds) s"
echo "signature check:              $(stat_of signature_seconds) s (the pipeline has no counterpart)"
echo "RSS idle before staging:      $(stat_of idle_rss_mib) MiB"
echo "peak RSS of staging:          $(stat_of peak_rss_mib) MiB (goal <= idle + 64)"
echo "peak RSS of the signing tool: $(stat_of tool_peak_rss_mib) MiB (a process of its own)"
