#!/bin/bash
# The builder on its own (the stub built in, --stub still taken) and signed
# self-extractors: osslsigncode accepts the signature, ZIP readers still read
# the archive behind it, and the stub still passes its own image check unless
# the image CRC was asked to cover the headers that signing rewrites.
set -u
: "${ARKIVO_BIN:?}" "${ARKIVO_WORK:?}"
work="$ARKIVO_WORK/host_sign"
rm -rf "$work" && mkdir -p "$work/tree/docs" "$work/alone" || exit 1
cd "$work" || exit 1
seq 1 3000 > tree/docs/numbers.txt
echo "read me" > tree/readme.txt

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
ok() { echo "ok: $*"; }
tab=$'\t'
corrupt="Arkivo Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error"

# The builder copied where no stub lies beside it.
cp "$ARKIVO_BIN/arkivo-sfx-build" alone/
build=alone/arkivo-sfx-build
$build tree -o embedded.exe && ok "built with the stub inside" || fail "build without a stub beside"
# --stub wins: a stub with one changed byte of padding makes another image.
python3 - "$ARKIVO_BIN/arkivo-sfx-stub.exe" other-stub.exe <<'PY'
import sys
data = bytearray(open(sys.argv[1], 'rb').read())
data[0x30] ^= 0x55  # a reserved byte of the DOS header
open(sys.argv[2], 'wb').write(data)
PY
$build --stub other-stub.exe tree -o other.exe || fail "build with --stub"
cmp -s embedded.exe other.exe && fail "--stub was not used"
cmp -s <(head -c 64 other.exe) <(head -c 64 other-stub.exe) && ok "--stub overrides" ||
  fail "--stub image does not start with that stub"

for tool in osslsigncode openssl unzip 7z; do
  command -v $tool > /dev/null || { echo "FAIL: $tool is missing (tools/setup-debian.sh installs it)"; exit 1; }
done

# A throwaway code-signing certificate with a password kept in a file.
openssl req -x509 -newkey rsa:2048 -keyout key.pem -out cert.pem -days 2 -nodes \
  -subj "/CN=Arkivo test signer" 2>/dev/null || fail "making the certificate"
umask 077
printf 'test pass phrase\nnot part of it\n' > password.txt
openssl pkcs12 -export -out signer.pfx -inkey key.pem -in cert.pem -passout file:password.txt ||
  fail "making the PKCS#12 file"

$build tree -o signed.exe --sign signer.pfx --sign-password-file password.txt 2> sign.err ||
  fail "signing: $(cat sign.err)"
grep -q "test pass phrase" sign.err && fail "the password shows in the builder's output"
osslsigncode verify -in signed.exe -CAfile cert.pem > verify.out 2>&1 && ok "signature verifies" ||
  fail "osslsigncode verify: $(tail -3 verify.out)"
unzip -tq signed.exe > unzip.out 2>&1 && ok "unzip -t reads it" || fail "unzip -t: $(cat unzip.out)"
7z t signed.exe > 7z.out 2>&1 && ok "7z t reads it" || fail "7z t: $(tail -5 7z.out)"

mkdir out
"$ARKIVO_BIN/arkivo-sfx-host" --folder "$work/out" signed.exe > run.out
diff -r tree out > /dev/null && ok "signed image unzips exactly" || fail "signed image's tree: $(cat run.out)"

# The old check over the headers fails once the signer has changed them.
$build tree -o covered.exe --crc-covers-headers --sign signer.pfx --sign-password-file password.txt 2> /dev/null ||
  fail "signing the covering image"
"$ARKIVO_BIN/arkivo-sfx-host" --no-unzip covered.exe > covered.out
expected="box${tab}none${tab}Arkivo Self-Extractor${tab}${corrupt}${tab}OK${tab}error${tab}ok
exit${tab}2"
[ "$(cat covered.out)" = "$expected" ] && ok "covered headers: header corrupt" ||
  fail "covered headers transcript: $(cat covered.out)"

# A wrong password: a message, no output.
printf 'wrong\n' > wrong.txt
$build tree -o wrong.exe --sign signer.pfx --sign-password-file wrong.txt 2> wrong.err && fail "wrong password signed"
[ -e wrong.exe ] && fail "a failed signing left wrong.exe"
ls wrong.exe.* > /dev/null 2>&1 && fail "a failed signing left a temporary file"
grep -q "could not sign" wrong.err && ok "wrong password refused" || fail "wrong password message: $(cat wrong.err)"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
