#!/usr/bin/env bash
# Installs what is missing, builds Tarnix and runs every test: the whole
# suite on the release build, then the unit tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

echo "== release build"
bash scripts/build.sh release
echo "== release tests"
ctest --test-dir build/release --output-on-failure -j "$(nproc)"

echo "== sanitizer build"
bash scripts/build.sh sanitize
echo "== sanitizer unit tests"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Each binary runs whole (one process per binary rather than per test, which
# the sanitizers' start-up makes slow); the release run above isolates tests.
passed=0
failed=0
for t in build/sanitize/tests/*_tests; do
  log="$(mktemp)"
  if "$t" --gtest_brief=1 > "$log" 2>&1; then status=ok; else status=failed; fi
  n_pass=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\?\.$/\1/p' "$log" | tail -1)
  n_fail=$(sed -n 's/^\[  FAILED  \] \([0-9]*\) tests\?, listed below:$/\1/p' "$log" | tail -1)
  passed=$((passed + ${n_pass:-0}))
  failed=$((failed + ${n_fail:-0}))
  if [ "$status" = failed ]; then
    cat "$log"
    [ -n "$n_fail" ] || failed=$((failed + 1))  # a crash or sanitizer report
  fi
  echo "$(basename "$t"): ${n_pass:-0} passed, ${n_fail:-0} failed ($status)"
  rm -f "$log"
done
echo "sanitizer: $passed passed, $failed failed"
echo "== sanitizer script cases (the whole program)"
scripts_ok=0
ctest --test-dir build/sanitize -L scripts --output-on-failure -j "$(nproc)" || scripts_ok=1
[ "$failed" -eq 0 ] && [ "$scripts_ok" -eq 0 ]
