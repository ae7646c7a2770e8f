#!/usr/bin/env bash
# Checks a program signed by its build: its Authenticode signature verifies (the file's hash,
# the chain up to the given CA and the time stamp), and, when a limit is given, its size with
# the signature is at most MAX_BYTES.
#   signed_program_check.sh PROGRAM CA_FILE [MAX_BYTES]
set -uo pipefail
exe=${1:?program}; ca=${2:?CA certificate file}; max=${3:-}
fail=0
[[ -f $exe ]] || { echo "no such program: $exe"; exit 1; }
[[ -f $ca ]] || { echo "no CA file $ca: was $exe built with OPENER_SIGN_THROWAWAY=ON?"; exit 1; }
if out=$(osslsigncode verify -in "$exe" -CAfile "$ca" -TSA-CAfile "$ca" 2>&1); then
  signer=$(sed -n 's/^[[:space:]]*Subject: //p' <<<"$out" | head -n1)
  echo "signature verifies; signer: $signer"
else
  echo "$out"
  echo "the signature of $exe does not verify"
  fail=1
fi
grep -q 'Timestamp Server Signature verification: ok' <<<"$out" || { echo "no verified time stamp"; fail=1; }
size=$(stat -c %s "$exe")
if [[ -n $max ]]; then
  echo "size with the signature: $size bytes (at most $max)"
  [[ $size -le $max ]] || { echo "$exe is larger than $max bytes"; fail=1; }
fi
exit $fail
