#!/usr/bin/env bash
# A throwaway code-signing identity for builds that are signed for testing: a CA, a code-signing
# leaf issued by it (CN and O = the signer name) and a time-stamping authority (TSA) issued by
# it, all RSA-3072 like a real signing chain, so the signature of a test build is as large as a
# release's with its intermediate certificate and time stamp.
#   make-throwaway-signer.sh DIR SIGNER_NAME
# Leaves in DIR: ca.crt, leaf.key, chain.pem (leaf then CA, what the signature carries),
# tsa.key and tsa-chain.pem. Kept when DIR already holds them for the same signer name.
# They live in the build tree only: nothing here is a secret worth keeping.
set -euo pipefail
dir=${1:?dir}; signer=${2:?signer name}
mkdir -p "$dir"
if [[ -f $dir/signer-name && "$(cat "$dir/signer-name")" == "$signer" && -f $dir/tsa-chain.pem ]]; then
  exit 0
fi
rm -f "$dir"/*.crt "$dir"/*.key "$dir"/*.pem "$dir"/*.csr "$dir"/*.srl "$dir"/*.ext "$dir/signer-name"

escaped=$(printf '%s' "$signer" | sed 's#/#\\/#g')
openssl req -x509 -newkey rsa:3072 -nodes -sha256 -days 3650 -keyout "$dir/ca.key" -out "$dir/ca.crt" \
  -subj "/CN=Opener Throwaway Test CA (not trusted)" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null

issue() { # name subject extended-key-usage
  printf 'basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=critical,%s\n' \
    "$3" >"$dir/$1.ext"
  openssl req -newkey rsa:3072 -nodes -sha256 -keyout "$dir/$1.key" -out "$dir/$1.csr" -subj "$2" 2>/dev/null
  openssl x509 -req -in "$dir/$1.csr" -CA "$dir/ca.crt" -CAkey "$dir/ca.key" -CAcreateserial -days 3650 \
    -sha256 -extfile "$dir/$1.ext" -out "$dir/$1.crt" 2>/dev/null
  rm -f "$dir/$1.csr" "$dir/$1.ext"
}
issue leaf "/CN=$escaped/O=$escaped" codeSigning
issue tsa "/CN=Opener Throwaway Test Time Stamps" timeStamping
cat "$dir/leaf.crt" "$dir/ca.crt" >"$dir/chain.pem"
cat "$dir/tsa.crt" "$dir/ca.crt" >"$dir/tsa-chain.pem"
rm -f "$dir/ca.key" "$dir/ca.srl"
printf '%s' "$signer" >"$dir/signer-name"
