#!/usr/bin/env bash
# Every test tier: unit tests, host end to end and Wine end to end on the
# regular build; the unit tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer; the unit tests again in the stub's configuration
# (32-bit: the narrow bit buffer and the table CRC); the fuzz targets (decoder,
# whole run, builder input) for a bounded time each.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
passed=0
failed=0
skipped=0
status=0

count() {  # adds a ctest log's totals to ours
  local line
  line=$(grep -E "tests passed, [0-9]+ tests failed out of [0-9]+" "$1" | tail -1)
  if [ -z "$line" ]; then failed=$((failed + 1)); return; fi
  local total bad
  total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
  bad=$(sed -E 's/.*passed, ([0-9]+) tests failed.*/\1/' <<<"$line")
  local not_run
  not_run=$(grep -cE '\*\*\*(Skipped|Not Run)' "$1")
  passed=$((passed + total - bad - not_run))
  failed=$((failed + bad))
  skipped=$((skipped + not_run))
}

step() { echo; echo "=== $*"; }

step "build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null &&
  cmake --build build -j"$jobs" || { echo "build failed"; exit 1; }

step "unit and end-to-end tests"
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 900 2>&1 | tee build/ctest.log
[ "${PIPESTATUS[0]}" -eq 0 ] || status=1
count build/ctest.log

step "unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DARKIVO_SANITIZE=ON -DARKIVO_BENCH=OFF >/dev/null &&
  cmake --build build/asan -j"$jobs" || { echo "sanitizer build failed"; exit 1; }
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan -L unit --output-on-failure -j"$jobs" --timeout 900 2>&1 | tee build/asan/ctest.log
[ "${PIPESTATUS[0]}" -eq 0 ] || status=1
count build/asan/ctest.log

step "unit tests in the stub's configuration (32-bit)"
m32="-m32 -D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64"  # times past 2038 as on Windows
CFLAGS="$m32" CXXFLAGS="$m32" LDFLAGS=-m32 cmake -S . -B build/m32 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DARKIVO_WIN32=OFF -DARKIVO_BENCH=OFF -DARKIVO_TOOLS_DIR="$PWD/build/bin" >/dev/null &&
  cmake --build build/m32 -j"$jobs" --target arkivo-unit-tests || { echo "32-bit build failed"; exit 1; }
ctest --test-dir build/m32 -L unit --output-on-failure -j"$jobs" --timeout 900 2>&1 | tee build/m32/ctest.log
[ "${PIPESTATUS[0]}" -eq 0 ] || status=1
count build/m32/ctest.log

if [ -x fuzz/run.sh ]; then
  step "fuzzing: decoder, whole run, builder input"
  if bash fuzz/run.sh "${ARKIVO_FUZZ_SECONDS:-60}" >build/fuzz.log 2>&1; then
    grep -E "^Done [0-9]+ runs|^stat::number_of_executed_units" build/fuzz.log || true
    passed=$((passed + 1))
  else
    tail -40 build/fuzz.log
    failed=$((failed + 1))
    status=1
  fi
fi

echo
echo "total: $passed passed, $failed failed, $skipped skipped"
exit $status
