#!/bin/sh
# Staging throughput on loopback: a signed package of about 300 MiB, staged by the updater and fetched
# by curl from the same server; the updater's in-memory SHA-256 against `openssl dgst -sha256`.
# Usage: bench/staging/run.sh [BUILD_DIR]   (default: build)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
make -C "$build" -j3 bench_staging >/dev/null
bench="$build/bench/staging/bench_staging"
work=$(mktemp -d)
server=
cleanup() { [ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT INT TERM

# A bundle with an incompressible payload, so the package stays just below the limit.
app="$work/source/Quillora.app"
mkdir -p "$app/Contents/MacOS" "$app/Contents/Resources"
printf '#!/bin/sh\n' > "$app/Contents/MacOS/Quillora"
printf '#!/bin/sh\n' > "$app/Contents/Resources/quillora-server"
chmod 755 "$app/Contents/MacOS/Quillora" "$app/Contents/Resources/quillora-server"
cat > "$app/Contents/Info.plist" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>CFBundleIdentifier</key><string>de.orvik.quillora</string>
<key>CFBundleShortVersionString</key><string>1.0.0</string><key>CFBundleVersion</key><string>0</string></dict></plist>
PLIST
head -c $((299 * 1024 * 1024)) /dev/urandom > "$app/Contents/Resources/payload.bin"
openssl genpkey -algorithm ed25519 -out "$work/key.pem" 2>/dev/null

# The running copy: signed with the same key and carrying the signing tool.
running="$work/running/Quillora.app"
mkdir -p "$work/running"
cp -a "$app" "$running"
rm "$running/Contents/Resources/payload.bin"
cp "$build/tools/bin/quillora-codesign" "$running/Contents/Resources/"
"$build/tools/bin/quillora-codesign" --sign --key "$work/key.pem" "$running"

"$build/tools/bin/quillora-release" --bundle "$app" --key "$work/key.pem" --url http://127.0.0.1/p.zip \
    --out "$work/out" --version 9.0.0 >/dev/null
zip="$work/out/Quillora-9.0.0.zip"
sha=$(sed -n 's/.*"sha256": "\([0-9a-f]*\)".*/\1/p' "$work/out/versions.json")
size=$(stat -c %s "$zip")
mib=$(awk -v s="$size" 'BEGIN { printf "%.1f", s / 1048576 }')

"$bench" serve "$zip" /package.zip > "$work/port" &
server=$!
i=0
while [ ! -s "$work/port" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
url="http://127.0.0.1:$(cat "$work/port")/package.zip"

curl_speed=$(curl -s -o /dev/null -w '%{speed_download}' "$url")
curl_mib_s=$(awk -v b="$curl_speed" 'BEGIN { printf "%.1f", b / 1048576 }')
start=$(date +%s.%N)
openssl dgst -sha256 "$zip" >/dev/null
end=$(date +%s.%N)
openssl_mib_s=$(awk -v m="$mib" -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", m / (b - a) }')

XDG_CACHE_HOME="$work/cache" "$bench" stage "$url" "$sha" "$running" > "$work/figures"
get() { sed -n "s/^$1=//p" "$work/figures"; }

echo "package:                 $mib MiB"
echo "stage (whole):           $(get stage_seconds) s"
echo "download, updater:       $(get download_mib_s) MiB/s"
echo "download, curl:          $curl_mib_s MiB/s"
echo "memory copy (context):   $(get memory_copy_mib_s) MiB/s (a plain copy into fresh memory; the updater must hold the package)"
echo "download ratio:          $(awk -v a="$(get download_mib_s)" -v b="$curl_mib_s" 'BEGIN { printf "%.2f", a / b }') (target >= 0.6)"
echo "sha256, updater:         $(get hash_mib_s) MiB/s"
echo "sha256, openssl dgst:    $openssl_mib_s MiB/s"
echo "hash ratio:              $(awk -v a="$(get hash_mib_s)" -v b="$openssl_mib_s" 'BEGIN { printf "%.2f", a / b }') (target >= 0.9)"
echo "peak RSS during stage:   $(get stage_peak_rss_mib) MiB (target <= $(awk -v m="$mib" 'BEGIN { printf "%.1f", m + 64 }') MiB)"
