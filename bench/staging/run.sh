#!/bin/sh
# Staging on loopback, on signed packages made by the release tool: one of 10 MiB (the fixed costs of
# staging), one of about 300 MiB in one large file, and one of many small files (per-file costs of
# unpacking and of the signature). The updater's
# whole staging and each of its steps (download, hash, unpack, signature) against one pipeline of
# `curl -o file` + `sha256sum` + `unzip` on the same machine, and the hashes also against
# `openssl dgst`; medians of several samples per side with their spread, ratios run by run, and the
# updater's peak RSS above its idle RSS, with the peaks of the processes it starts named one by one.
# Usage: bench/staging/run.sh [BUILD_DIR] [SAMPLES] [SHAPES]   (default: build, 5, "small large many")
# EARLIER_BUILD_DIR: the build folder of another version (e.g. before a change); its whole staging
# runs in every sample too, in turns with this one's, and both are printed with their ratios.
# The build tree is only read: build it first (cmake --build BUILD_DIR --target bench_staging).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
samples=${2:-5}
shapes=${3:-small large many}
bench="$build/bench/staging/bench_staging"
earlier=
[ -n "${EARLIER_BUILD_DIR:-}" ] && earlier=$(cd "$EARLIER_BUILD_DIR" && pwd)
for tool in "$bench" "$build/tools/bin/quillora-codesign" "$build/tools/bin/quillora-release" \
    ${earlier:+"$earlier/bench/staging/bench_staging" "$earlier/tools/bin/quillora-codesign"}; do
  [ -x "$tool" ] || { echo "missing $tool: build it first" >&2; exit 1; }
done
for tool in curl sha256sum unzip openssl; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done
work=$(mktemp -d)
server=
cleanup() { [ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT INT TERM

measure() {
shape=$1
rm -rf "$work/source" "$work/running" "$work/out" "$work"/*_seconds "$work"/*_mib "$work"/*_ratio
# small: 10 MiB of incompressible payload, where staging's fixed costs show.
# large: an incompressible payload, so the package stays just below the size limit.
# many: 8000 files of 4 KiB in 80 folders, as a bundle of many small resources would hold.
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
if [ "$shape" = small ]; then
  head -c $((10 * 1024 * 1024)) /dev/urandom > "$app/Contents/Resources/payload.bin"
elif [ "$shape" = large ]; then
  head -c $((299 * 1024 * 1024)) /dev/urandom > "$app/Contents/Resources/payload.bin"
else
  # 100 files of 4 KiB in each folder; split names them itself.
  i=0
  while [ $i -lt 80 ]; do
    mkdir -p "$app/Contents/Resources/r$i"
    head -c $((100 * 4096)) /dev/urandom | split -b 4096 -a 3 -d - "$app/Contents/Resources/r$i/piece."
    i=$((i + 1))
  done
fi
files=$(find "$app" -type f | wc -l)

# The running copy: version 1.0.0, signed with the same key and carrying the signing tool (each
# side its own build's).
running_copy() {
  mkdir -p "$1/Contents/MacOS" "$1/Contents/Resources"
  cp "$app/Contents/MacOS/Quillora" "$1/Contents/MacOS/"
  cp "$app/Contents/Resources/quillora-server" "$2/tools/bin/quillora-codesign" "$1/Contents/Resources/"
  plist 1.0.0 > "$1/Contents/Info.plist"
  "$2/tools/bin/quillora-codesign" --sign --key "$work/key.pem" "$1"
}
running="$work/running/Quillora.app"
running_copy "$running" "$build"
[ -n "$earlier" ] && running_copy "$work/running/earlier/Quillora.app" "$earlier"

"$build/tools/bin/quillora-release" --bundle "$app" --key "$work/key.pem" --url http://127.0.0.1/p.zip \
    --out "$work/out" --version 9.0.0 --no-deb >/dev/null
rm -rf "$work/source"
zip="$work/out/Quillora-9.0.0.zip"
sha=$(sed -n 's/.*"sha256": "\([0-9a-f]*\)".*/\1/p' "$work/out/versions.json")
mib=$(awk -v s="$(stat -c %s "$zip")" 'BEGIN { printf "%.1f", s / 1048576 }')

rm -f "$work/port"
"$bench" serve "$zip" /package.zip > "$work/port" &
server=$!
i=0
while [ ! -s "$work/port" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
url="http://127.0.0.1:$(cat "$work/port")/package.zip"

now() { date +%s.%N; }
stage_earlier() {
  XDG_CACHE_HOME="$work/cache" "$earlier/bench/staging/bench_staging" stage "$url" "$sha" \
    "$work/running/earlier/Quillora.app" > "$work/figures"
  record earlier_stage_seconds "$(sed -n "s/^stage_seconds=//p" "$work/figures")"
  rm -rf "$work/cache"
}
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
record() { echo "$2" >> "$work/$1"; }
# Sides alternate within each sample, so drift of the machine hits both alike.
n=1
while [ $n -le "$samples" ]; do
  rm -rf "$work/cache" "$work/pipe" "$work/steps"
  # Each side starts with no dirty pages of the one before, so write-back throttling hits none.
  sync
  # With an earlier build, the two whole stagings take turns at going first.
  if [ -n "$earlier" ] && [ $((n % 2)) -eq 0 ]; then stage_earlier; fi
  XDG_CACHE_HOME="$work/cache" "$bench" stage "$url" "$sha" "$running" > "$work/figures"
  for key in stage_seconds stage_download_seconds stage_rest_seconds idle_rss_mib peak_rss_mib child_peak_rss_mib; do
    record "$key" "$(sed -n "s/^$key=//p" "$work/figures")"
  done
  rm -rf "$work/cache"
  if [ -n "$earlier" ] && [ $((n % 2)) -eq 1 ]; then stage_earlier; fi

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
  # The signature check hashes every unpacked file: the same with the two tools, file by file.
  g=$(now)
  (cd "$work/pipe/out" && find . -type f -print0 | xargs -0 sha256sum >/dev/null)
  h=$(now)
  (cd "$work/pipe/out" && find . -type f -print0 | xargs -0 openssl dgst -sha256 >/dev/null)
  record files_sha256sum_seconds "$(awk -v g="$g" -v h="$h" 'BEGIN { print h - g }')"
  record files_openssl_seconds "$(awk -v h="$h" -v i="$(now)" 'BEGIN { print i - h }')"
  rm -rf "$work/pipe"

  mkdir -p "$work/steps"
  sync
  XDG_CACHE_HOME="$work/cache" "$bench" steps "$url" "$sha" "$running" "$work/steps" > "$work/figures"
  for key in download_seconds hash_seconds unpack_seconds signature_seconds; do
    record "$key" "$(sed -n "s/^$key=//p" "$work/figures")"
  done
  # The processes staging starts, each on its own: dpkg asked who owns the running copy, and the
  # signing tool checking the unpacked bundle.
  record dpkg_query_peak_mib "$("$bench" peak /usr/bin/dpkg-query -S "$running/Contents/MacOS/Quillora" | sed -n 's/^peak_rss_mib=//p')"
  record codesign_peak_mib "$("$bench" peak "$running/Contents/Resources/quillora-codesign" --verify --deep --strict \
    "$work/steps/unpacked/Quillora.app" | sed -n 's/^peak_rss_mib=//p')"
  # Run by run: each side against the other in the same sample.
  last() { tail -n 1 "$work/$1"; }
  record stage_ratio "$(awk -v a="$(last stage_seconds)" -v b="$(last pipe_seconds)" 'BEGIN { print a / b }')"
  if [ -n "$earlier" ]; then
    record earlier_ratio "$(awk -v a="$(last earlier_stage_seconds)" -v b="$(last pipe_seconds)" 'BEGIN { print a / b }')"
    record against_earlier_ratio "$(awk -v a="$(last stage_seconds)" -v b="$(last earlier_stage_seconds)" 'BEGIN { print a / b }')"
  fi
  record unpack_ratio "$(awk -v a="$(last unpack_seconds)" -v b="$(last unzip_seconds)" 'BEGIN { print a / b }')"
  record hash_ratio "$(awk -v a="$(last hash_seconds)" -v b="$(last openssl_seconds)" 'BEGIN { print a / b }')"
  record signature_ratio "$(awk -v a="$(last signature_seconds)" -v b="$(last files_openssl_seconds)" 'BEGIN { print a / b }')"
  rm -rf "$work/steps"
  n=$((n + 1))
done

# median (min-max) of a figure's samples
stat_of() { sort -g "$work/$1" | awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
  printf "%.3f (%.3f-%.3f)", m, v[1], v[NR] }'; }
median() { sort -g "$work/$1" | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "package ($shape):              $mib MiB in $files files, $samples samples per side; median (min-max)"
echo "load average (1, 5, 15 min):  $load_before before, $(cut -d' ' -f1-3 /proc/loadavg) after"
echo "whole staging:                $(stat_of stage_seconds) s"
echo "  of which download and hash: $(stat_of stage_download_seconds) s"
echo "  of which listing, unpacking and signature: $(stat_of stage_rest_seconds) s"
echo "curl + sha256sum + unzip:     $(stat_of pipe_seconds) s"
goal=1.0
[ "$shape" = many ] && goal=0.8
echo "ratio staging / pipeline:     $(stat_of stage_ratio) run by run (goal <= $goal)"
if [ -n "$earlier" ]; then
  echo "whole staging, earlier build: $(stat_of earlier_stage_seconds) s ($earlier)"
  echo "ratio earlier / pipeline:     $(stat_of earlier_ratio) run by run"
  echo "ratio staging / earlier:      $(stat_of against_earlier_ratio) run by run"
fi
echo "download to file, updater:    $(stat_of download_seconds) s"
echo "download to file, curl:       $(stat_of curl_seconds) s"
echo "sha256 of the file, updater:  $(stat_of hash_seconds) s"
echo "sha256 of the file, sha256sum: $(stat_of sha256sum_seconds) s"
echo "sha256 of the file, openssl:  $(stat_of openssl_seconds) s"
echo "ratio hash updater / openssl: $(stat_of hash_ratio) run by run"
echo "unpack, updater:              $(stat_of unpack_seconds) s"
echo "unpack, unzip:                $(stat_of unzip_seconds) s"
echo "ratio unpack updater / unzip: $(stat_of unpack_ratio) run by run"
echo "  per file, updater:          $(awk -v s="$(median unpack_seconds)" -v n="$files" 'BEGIN { printf "%.1f", s * 1e6 / n }') us"
echo "  per file, unzip:            $(awk -v s="$(median unzip_seconds)" -v n="$files" 'BEGIN { printf "%.1f", s * 1e6 / n }') us"
echo "signature check:              $(stat_of signature_seconds) s"
echo "every file hashed, sha256sum: $(stat_of files_sha256sum_seconds) s"
echo "every file hashed, openssl:   $(stat_of files_openssl_seconds) s"
echo "ratio signature / openssl:    $(stat_of signature_ratio) run by run (the check also reads the manifest and verifies one signature)"
echo "  per file, signature check:  $(awk -v s="$(median signature_seconds)" -v n="$files" 'BEGIN { printf "%.1f", s * 1e6 / n }') us"
echo "RSS idle before staging:      $(stat_of idle_rss_mib) MiB"
echo "peak RSS of staging:          $(stat_of peak_rss_mib) MiB (goal <= idle + 64)"
echo "peak RSS of any one process staging started: $(stat_of child_peak_rss_mib) MiB (the largest of them)"
echo "  dpkg-query -S, on its own:  $(stat_of dpkg_query_peak_mib) MiB"
echo "  the signing tool's check:   $(stat_of codesign_peak_mib) MiB"
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null || true
server=
}

openssl genpkey -algorithm ed25519 -out "$work/key.pem" 2>/dev/null
for shape in $shapes; do
  measure "$shape"
  echo
done
