#!/usr/bin/env bash
# Signs a Windows program in place with Authenticode (osslsigncode, SHA-256).
#   sign-program.sh FILE DESCRIPTION CERTS KEY [options]
#     CERTS  PEM file: the signing certificate, then the intermediate certificates to carry
#     KEY    PEM private key file, or the PKCS#11 URI of a key on a token (with --pkcs11-module)
#   --pkcs11-module M     PKCS#11 module of the token that holds KEY
#   --pass-file F         file holding the key's password or the token's PIN
#   --timestamp-url U     RFC 3161 time-stamping authority to countersign the signature
#   --tsa-certs C --tsa-key K   a local time-stamping authority instead (throwaway test builds)
# FILE is replaced only when signing succeeded.
set -euo pipefail
file=${1:?file}; description=${2:?description}; certs=${3:?certificates}; key=${4:?key}
shift 4
args=(sign -h sha256 -n "$description" -certs "$certs" -key "$key")
while [[ $# -gt 0 ]]; do
  case $1 in
    --pkcs11-module) args+=(-pkcs11module "$2"); shift 2 ;;
    --pass-file) args+=(-readpass "$2"); shift 2 ;;
    --timestamp-url) args+=(-ts "$2"); shift 2 ;;
    --tsa-certs) args+=(-TSA-certs "$2"); shift 2 ;;
    --tsa-key) args+=(-TSA-key "$2"); shift 2 ;;
    *) echo "sign-program: unknown option $1" >&2; exit 2 ;;
  esac
done
signed="$file.signing.$$"
trap 'rm -f "$signed"' EXIT
if ! osslsigncode "${args[@]}" -in "$file" -out "$signed" >"$signed.log" 2>&1; then
  cat "$signed.log" >&2; rm -f "$signed.log"
  echo "sign-program: could not sign $file" >&2
  exit 1
fi
rm -f "$signed.log"
chmod --reference="$file" "$signed"
mv -f "$signed" "$file"
