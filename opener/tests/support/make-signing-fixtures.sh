#!/usr/bin/env bash
# Code-signing fixture: a test CA and one code-signing leaf per test signer, made with openssl.
#   make-signing-fixtures.sh DIR SIGNER_NAME
# Leaves DIR/ca.{crt,key} and DIR/<leaf>.{crt,key} for the leaves maker (CN = SIGNER_NAME),
# maker-longer (SIGNER_NAME + " Extra"), other ("Other Software Vendor Ltd") and microsoft
# ("Microsoft Corporation"). Existing files made for the same signer name are kept.
set -euo pipefail
dir=${1:?dir}; signer=${2:?signer name}
mkdir -p "$dir"
if [[ -f $dir/signer-name && "$(cat "$dir/signer-name")" == "$signer" && -f $dir/microsoft.crt ]]; then
  exit 0
fi
rm -f "$dir"/*.crt "$dir"/*.key "$dir"/*.csr "$dir"/*.srl

subj() { # CN -> subject with slashes escaped for -subj
  printf '/CN=%s/O=%s' "$(printf '%s' "$1" | sed 's#/#\\/#g')" "$(printf '%s' "$1" | sed 's#/#\\/#g')"
}

openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 3650 -keyout "$dir/ca.key" -out "$dir/ca.crt" \
  -subj "/CN=Opener Test Code Signing CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null

cat >"$dir/leaf.ext" <<EXT
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=codeSigning
EXT

make_leaf() { # name CN
  openssl req -newkey rsa:2048 -nodes -sha256 -keyout "$dir/$1.key" -out "$dir/$1.csr" -subj "$(subj "$2")" 2>/dev/null
  openssl x509 -req -in "$dir/$1.csr" -CA "$dir/ca.crt" -CAkey "$dir/ca.key" -CAcreateserial -days 3650 \
    -sha256 -extfile "$dir/leaf.ext" -out "$dir/$1.crt" 2>/dev/null
  rm -f "$dir/$1.csr"
}
make_leaf maker "$signer"
make_leaf maker-longer "$signer Extra"
make_leaf other "Other Software Vendor Ltd"
make_leaf microsoft "Microsoft Corporation"
printf '%s' "$signer" >"$dir/signer-name"
echo "signing fixtures ready in $dir"
