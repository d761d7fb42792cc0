#!/usr/bin/env bash
# A self-extractor signed by osslsigncode, run by the real stub under Wine:
# it passes its own image check and unzips exactly; built with the image CRC
# over the headers, the signature's changes make it header corrupt. Each
# transcript equals arkivo-sfx-host's.
set -uo pipefail
source "$ARKIVO_SOURCE/tests/wine/lib.sh"

work=${ARKIVO_WORK:-$(mktemp -d)}/wine-sign
rm -rf "$work" && mkdir -p "$work/tree/docs"
work=$(cd "$work" && pwd)
cd "$work" || exit 1
T=$'\t'
winpath() { printf 'Z:%s' "${1//\//\\}"; }
seq 1 30000 > tree/docs/numbers.txt
echo "read me" > tree/readme.txt

openssl req -x509 -newkey rsa:2048 -keyout key.pem -out cert.pem -days 2 -nodes \
  -subj "/CN=Arkivo test signer" 2>/dev/null &&
  openssl pkcs12 -export -out signer.pfx -inkey key.pem -in cert.pem -passout pass: ||
  { echo "FAIL: making the certificate"; exit 1; }
for covers in "" --crc-covers-headers; do
  "$ARKIVO_BIN/arkivo-sfx-build" tree -o "signed$covers.exe" --sign signer.pfx $covers \
    --folder "$(winpath "$work/out")" 2>/dev/null || { echo "FAIL: building signed$covers.exe"; exit 1; }
  rm -rf out
  host=$("$ARKIVO_BIN/arkivo-sfx-host" "$work/signed$covers.exe")
  rm -rf out
  wine=$(run_driver "$work/signed$covers.exe")
  check "signed${covers:+, $covers}: as on the host" "$host" "$wine"
  if [ -z "$covers" ]; then
    check "signed: unzipped exactly under Wine" "" "$(diff -r tree out 2>&1)"
  else
    check "covered headers: header corrupt" "exit${T}2" "$(tail -n1 <<<"$wine")"
  fi
done
finish
