#!/usr/bin/env bash
# Download benchmark (not part of make test): 200 MiB from the loopback test server through
# process_requst (x86_64 build under Wine) against curl fetching the same URL in the same run,
# and against the minimal synchronous WinINet program (download_floor) in the same prefix.
# Prints the throughput ratios opener/curl (goal >= 0.8) and opener/floor (goal >= 0.95, for
# where Wine's WinINet itself cannot reach curl), and the size of the i686 QuonOpener.exe
# (goal under 128 KiB with its signature, which deliverable_signature_check enforces). Run
# scripts/test-opener once first so that both build folders exist.
#   opener/bench/run-download-bench.sh [SIZE_BYTES]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
size=${1:-209715200}
x64="${OPENER_BUILD_DIR:-$root/build/opener-x64}"
i686="$root/build/opener-i686"
cmake --build "$x64" -j"${JOBS:-2}" --target download_bench download_floor >/dev/null

work=$(mktemp -d)
state="$work/wine"
trap '"$root/opener/tests/wine-run.sh" "$state" cleanup >/dev/null 2>&1 || true; kill "$(cat "$work/pid" 2>/dev/null)" 2>/dev/null || true; rm -rf "$work"' EXIT

/usr/bin/python3 "$root/tools/opener-doubles/http_server/http_server.py" \
  --port-file "$work/port" --pid-file "$work/pid" >/dev/null 2>&1 &
for _ in $(seq 100); do [[ -s $work/port ]] && break; sleep 0.1; done
url="http://127.0.0.1:$(cat "$work/port")/bench?size=$size&chunk=1048576"

"$root/opener/tests/wine-run.sh" "$state" setup >/dev/null
out=$("$root/opener/tests/wine-run.sh" "$state" run "$x64/download_bench.exe" "$url" "Z:${work//\//\\}\\opener.bin")
floor=$("$root/opener/tests/wine-run.sh" "$state" run "$x64/download_floor.exe" "$url" "Z:${work//\//\\}\\floor.bin")
curl_seconds=$(curl -s -o "$work/curl.bin" -w '%{time_total}' "$url")
opener_seconds=$(sed -n 's/.*opener_seconds=\([0-9.]*\).*/\1/p' <<<"$out")
floor_seconds=$(sed -n 's/.*floor_seconds=\([0-9.]*\).*/\1/p' <<<"$floor")

echo "download of $size bytes: $out"
echo "synchronous WinINet floor: $floor"
echo "curl_seconds=$curl_seconds"
cmp -s "$work/curl.bin" "$work/opener.bin" && echo "files identical" || echo "FILES DIFFER"
awk -v o="$opener_seconds" -v c="$curl_seconds" -v n="$size" 'BEGIN {
  printf "opener %.1f MiB/s, curl %.1f MiB/s, ratio opener/curl = %.2f (goal >= 0.8)\n",
         n / 1048576 / o, n / 1048576 / c, c / o }'
awk -v o="$opener_seconds" -v f="$floor_seconds" -v n="$size" 'BEGIN {
  printf "floor %.1f MiB/s, ratio opener/floor = %.2f (goal >= 0.95)\n", n / 1048576 / f, f / o }'
if [[ -f $i686/QuonOpener.exe ]]; then
  bytes=$(stat -c %s "$i686/QuonOpener.exe")
  echo "QuonOpener.exe (i686): $bytes bytes = $((bytes / 1024)) KiB (goal: under 128 KiB with its signature)"
fi
