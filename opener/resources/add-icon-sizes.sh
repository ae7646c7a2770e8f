#!/usr/bin/env bash
# Adds the larger sizes of the window icon to opener.ico, for scaled displays: 20, 24, 40, 48
# and 64 pixels as PNG images (Windows Vista and later read them), drawn antialiased from the
# same design as the 16 and 32 pixel bitmaps, which stay as they are. Run once by hand when the
# design changes (needs ImageMagick and python3); the result is committed.
#   add-icon-sizes.sh [opener.ico]
set -euo pipefail
ico=$(realpath "${1:-$(dirname "$0")/opener.ico}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The design on a 32-unit grid: a circle, the camera's body and its lens.
draw() { # size
  python3 - "$1" <<'PY'
import sys
n = int(sys.argv[1]); k = n * 8 / 32
p = lambda *v: " ".join(f"{v[i] * k:.2f},{v[i + 1] * k:.2f}" for i in range(0, len(v), 2))
print(f"circle {p(16, 16, 16, 1)}")
print(f"rectangle {p(8, 11, 20, 22)}")
print(f"polygon {p(20, 15, 24, 11, 26, 11, 26, 22, 24, 22, 20, 18)}")
PY
}
for n in 20 24 40 48 64; do
  mapfile -t shape < <(draw "$n")
  convert -size $((n * 8))x$((n * 8)) xc:none -fill '#0E71EB' -draw "${shape[0]}" -fill white \
    -draw "${shape[1]}" -draw "${shape[2]}" -filter box -resize ${n}x${n} -strip \
    -define png:compression-level=9 "PNG32:$work/$n.png"
done
python3 - "$ico" "$work" <<'PY'
import struct, sys
path, work = sys.argv[1], sys.argv[2]
data = open(path, "rb").read()
count = struct.unpack("<HHH", data[:6])[2]
images = []
for i in range(count):
    w, h, colors, _, planes, bits, size, offset = struct.unpack("<BBBBHHII", data[6 + 16 * i:22 + 16 * i])
    if data[offset:offset + 8] != b"\x89PNG\r\n\x1a\n":  # keep the bitmaps, replace earlier PNGs
        images.append((w, h, colors, planes, bits, data[offset:offset + size]))
for n in (20, 24, 40, 48, 64):
    images.append((n, n, 0, 1, 32, open(f"{work}/{n}.png", "rb").read()))
out = struct.pack("<HHH", 0, 1, len(images))
offset = 6 + 16 * len(images)
body = b""
for w, h, colors, planes, bits, image in images:
    out += struct.pack("<BBBBHHII", w, h, colors, 0, planes, bits, len(image), offset + len(body))
    body += image
open(path, "wb").write(out + body)
PY
echo "add-icon-sizes: $ico now holds 16, 20, 24, 32, 40, 48 and 64 pixel images"
