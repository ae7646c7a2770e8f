#!/usr/bin/env bash
# Signs a Windows executable with one leaf of the code-signing fixture.
#   sign-file.sh FIXTURE_DIR LEAF IN OUT      (LEAF: maker, maker-longer, other, microsoft)
# The signed file appears at OUT only when signing succeeded (written aside, then renamed).
set -euo pipefail
dir=${1:?fixture dir}; leaf=${2:?leaf}; in=${3:?input}; out=${4:?output}
tmp="$out.signing.$$"
rm -f "$tmp"
osslsigncode sign -certs "$dir/$leaf.crt" -ac "$dir/ca.crt" -key "$dir/$leaf.key" -h sha256 \
  -n "Opener test program" -in "$in" -out "$tmp" >/dev/null
mv -f "$tmp" "$out"
