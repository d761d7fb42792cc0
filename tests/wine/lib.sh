# Shared by the Wine end-to-end tests (tests/e2e/test_wine_*.sh): sourced.
# Needs ARKIVO_BIN and ARKIVO_SOURCE (set by ctest).

# Without Wine or Xvfb the test is skipped (ctest's skip code, 77), never
# passed; in CI, where the set-up installs both, a skip is a failure.
for tool in wine wineserver Xvfb; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    if [ -n "${CI:-}" ]; then
      echo "FAIL: $tool is not installed, and CI must run the Wine tests"
      exit 1
    fi
    echo "SKIP: $tool is not installed (tools/setup-debian.sh installs it)"
    exit 77
  fi
done
: "${ARKIVO_BIN:?ARKIVO_BIN must name the folder with the built programs}"
: "${ARKIVO_SOURCE:?ARKIVO_SOURCE must name the source tree}"
export ARKIVO_BIN
for program in arkivo-sfx-stub.exe arkivo-e2e-driver.exe arkivo-e2e-hook.dll; do
  if [ ! -f "$ARKIVO_BIN/$program" ]; then
    echo "FAIL: $ARKIVO_BIN/$program is not built (configure with -DARKIVO_WIN32=ON)"
    exit 1
  fi
done

failures=0

run_driver() { "$ARKIVO_SOURCE/tests/wine/run-driver.sh" "$@"; }

# check NAME EXPECTED ACTUAL: transcripts compared line by line.
check() {
  if [ "$2" == "$3" ]; then
    echo "ok: $1"
  else
    echo "FAIL: $1"
    diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | sed 's/^/    /'
    failures=$((failures + 1))
  fi
}

finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
  fi
  exit 0
}
